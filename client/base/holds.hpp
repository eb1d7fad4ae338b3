#pragma once
// The two holds every match begins with: the render warm-up, then the start countdown. Each is a
// resource that exists exactly while it lasts; while either exists, local input is blocked and,
// without a link to a server, the simulation stands still. The warm-up and the countdown create and
// remove them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client {

struct Warmup {
  enum class Phase : std::uint8_t { Assets = 0, Plain = 1, Fogged = 2, Done = 3 };

  std::optional<engine::ecs::Entity> stage;  // empty until the stage is spawned
  std::size_t last_total = 0;                // pipeline total seen on the previous run of the phase machine
  std::uint32_t stable_frames = 0;           // consecutive quiet runs (in Done: runs without despawning)
  Phase phase = Phase::Assets;
  float started = 0.0f;  // real seconds since app start
};

constexpr std::string_view phase_name(Warmup::Phase p) {
  constexpr std::string_view names[] = {"Assets", "Plain", "Fogged", "Done"};
  return names[static_cast<std::uint8_t>(p)];
}

struct Countdown {};

// Run condition: a hold is on, so local keyboard and mouse input stays out of the match.
inline bool match_held(std::optional<engine::ecs::Res<Warmup>> warmup,
                       std::optional<engine::ecs::Res<Countdown>> countdown) {
  return warmup.has_value() || countdown.has_value();
}

}  // namespace brindlemar::client
