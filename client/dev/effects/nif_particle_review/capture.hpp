#pragma once
// The review's four screenshots: the viewport check, the request line, the saved file and the
// callback that records the arrival.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/dev/effects/nif_particle_review/review.hpp"
#include "client/dev/evidence/window_facts.hpp"
#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_particle_review {

using review::WindowFacts;
using review::window_object;
using review::viewport_settled;

// One screenshot arrival; true when it fails the checks. The index is added to the review either way.
struct Arrival {
  std::size_t index = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool paused = false;
  bool flight = false;
  bool projectile_and_effect_alive = false;
};
bool arrival_failed(Review& review, const Arrival& arrival);

// Requests the next screenshot, or sets the failure and requests nothing.
void request(engine::ecs::World& world, Review& review, std::string_view phase, std::optional<double> age,
             core::json::Value row);

}  // namespace brindlemar::client::nif_particle_review
