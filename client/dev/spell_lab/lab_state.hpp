#pragma once
// What the lab's systems remember between frames: message cursors, last logged seconds, the last
// selection the support staging saw and the tracked projectile's end point. One resource, created
// at plugin build and reset by the teardown.
#include <cstdint>
#include <optional>

#include "engine/base/math.hpp"
#include "engine/ecs/messages.hpp"

namespace brindlemar::client::spell_lab {

struct LabMemory {
  struct Healing {
    engine::ecs::MessageCursor bounce, ended, hit, rune, twist, buff, cast, healing;
  } log;
  engine::ecs::MessageCursor mirror_cast, protection_buff, bleeding_cast, bleeding_buff, track_death, track_ended;
  std::optional<std::size_t> staged_selection;
  std::uint32_t lifecycle_second = 0;
  std::optional<std::int64_t> wall_second;
  std::optional<std::int64_t> protection_second;
  std::optional<engine::Vec3> track_end;
};

}  // namespace brindlemar::client::spell_lab
