#pragma once
// The named wall recast: with real casts only, a wall spell's cast makes exactly one wall owned by the
// lab caster, a real Dismiss Wall removes it, and a second cast makes exactly one new one. Every step
// waits for a real condition (a saved capture, an admitted cast, a wall appearing or vanishing).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_lab::named_wall_recast {

enum class Phase : std::uint8_t { First = 0, SelectDismiss = 1, WaitDismiss = 2, SelectWall = 3, WaitSecond = 4, Complete = 5 };

std::string_view name_of(Phase phase);

// Resource; set up beside the named capture when the named spell conjures a wall.
struct Sequence {
  std::vector<core::json::Value> notes;  // not yet written to the capture's events file
  std::optional<std::string> failure;    // the latest one
  engine::ecs::Entity caster;
  std::optional<engine::ecs::Entity> first_wall;
  std::optional<engine::ecs::Entity> second_wall;
  std::uint64_t wall_casts = 0;
  std::uint64_t dismiss_casts = 0;
  engine::ecs::MessageCursor cast_cursor;
  bool fire_requested = false;
  bool removed_after_dismiss = false;
  Phase phase = Phase::First;
  std::uint8_t wall_slot = 0;
  std::uint8_t dismiss_slot = 0;

  void fail(std::string_view message) { failure = std::string(message); }
  // Appends a note built from the current fields, the action and the real clock of `world`.
  void note(const engine::ecs::World& world, std::string_view action);
  bool passed() const;
  core::json::Value snapshot() const;
};

// Selects `slot` and, when `fire` and not yet requested, asks the caster for one real cast as soon as
// it is ready for it.
void select_and_request(engine::ecs::World& world, Sequence& sequence, std::uint8_t slot, bool fire);

// The sequence's snapshot, or nothing when no sequence exists.
std::optional<core::json::Value> snapshot(const engine::ecs::World& world);

// The exclusive pre-update system.
void drive(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab::named_wall_recast
