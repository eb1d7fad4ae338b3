#pragma once
// What a candidate run shows, as the spell motion review records it every observed frame: the
// candidate's settings and where each of its camera-facing cards stands in the world. Keys are
// written in byte order; entities as their 64-bit form.
#include <optional>

#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::vfx {

// None without a SunfiresCandidate, whatever billboards exist.
std::optional<core::json::Value> sunfires_candidate_observation(engine::ecs::World& world);
// None without a FirestreakCandidate, whatever cards exist.
std::optional<core::json::Value> firestreak_candidate_observation(engine::ecs::World& world);

}  // namespace brindlemar::client::vfx
