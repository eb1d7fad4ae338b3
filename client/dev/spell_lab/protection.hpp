#pragma once
// The protection review (BRINDLEMAR_LAB_PROTECTION=1, Healer): four real protection casts on a friendly
// swaying avatar, then a lethal health fixture, the ordinary death and respawn, eight optional
// captures, a verdict at 24 s (25 s at most while captures are still being written) and the exit.
#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_lab {

struct ProtectionSequence {
  std::optional<std::filesystem::path> shot_dir;
  std::array<std::size_t, 4> slots{};  // resist_heat, resist_cold, resist_light, heat_shield
  std::size_t captures_requested = 0;
  std::array<bool, 4> requested{};
  std::array<bool, 4> applied{};
  bool death_cleared = false;
  bool revived_clear = false;
  bool revived = false;
  bool finished = false;
};

inline constexpr std::array<std::string_view, 4> kProtectionStageNames{"resist_heat", "resist_cold", "resist_light",
                                                                       "heat_shield"};
inline constexpr std::array<float, 4> kProtectionCastTimes{2.3f, 6.3f, 10.3f, 14.3f};
inline constexpr float kProtectionLethalAt = 19.0f;
inline constexpr float kProtectionVerdictAt = 24.0f;
inline constexpr float kProtectionLastChance = 25.0f;

void auto_protection_cast(engine::ecs::World& world);
void move_protection_target(engine::ecs::World& world);
void log_protection_review(engine::ecs::World& world);
void capture_protection_review(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab
