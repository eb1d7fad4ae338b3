#pragma once
// The labels the fixed step is ordered by: the five chained simulation sets and the finer sets that
// name single steps for whoever orders against them.
#include <fmt/format.h>

#include <cstdint>
#include <string_view>

#include "engine/app/label.hpp"

namespace brindlemar::sim {

// Chained in this order in the fixed step (sim/step_order.cpp).
enum class SimSet : std::uint8_t { Ai = 0, Input = 1, Movement = 2, Combat = 3, Cleanup = 4 };

constexpr std::string_view label_name(SimSet s) {
  constexpr std::string_view names[] = {"Ai", "Input", "Movement", "Combat", "Cleanup"};
  return names[static_cast<std::uint8_t>(s)];
}

// Stun enforcement; whatever must see a stunned actor's cleared intents runs after it.
struct EnforceStun : engine::app::SystemSet {};
// Posture is settled here, before casts are admitted.
struct UpdatePosture : engine::app::SystemSet {};
// Cast admission.
struct CastSpells : engine::app::SystemSet {};
// Lifetime expiry of projectiles and spell instances.
struct TickLifetimes : engine::app::SystemSet {};
struct SplashDamage : engine::app::SystemSet {};
struct PeriodicDamage : engine::app::SystemSet {};
struct ApplyDeath : engine::app::SystemSet {};
struct TriggerRunes : engine::app::SystemSet {};
// Wall geometry refreshed for the bots (in Ai) and for movement (in Input, after CastSpells).
struct WallsForAi : engine::app::SystemSet {};
struct WallsForMovement : engine::app::SystemSet {};

}  // namespace brindlemar::sim

template <>
struct fmt::formatter<brindlemar::sim::SimSet> : fmt::formatter<std::string_view> {
  template <typename Ctx>
  auto format(brindlemar::sim::SimSet s, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(label_name(s), ctx);
  }
};
