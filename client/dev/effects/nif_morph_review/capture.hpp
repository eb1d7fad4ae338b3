#pragma once
// The review's screenshots: the checks before a capture, the "capture-request" line, the saved
// PNG and the callback that checks and records the delivered image.
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/dev/effects/nif_morph_review/review.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_morph_review {

// Requests the next screenshot and records it, or sets the failure and requests nothing.
void request(engine::ecs::World& world, Review& review, std::string_view phase, std::optional<double> age,
             core::json::Value cue);

// One delivered image, as the callback sees it.
struct Delivery {
  std::uint64_t index = 0;
  bool live = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool paused = false;
  std::uint32_t frame = 0;
  std::uint64_t screenshot_entity = 0;
  std::optional<bool> window_focused;  // none unless exactly one primary window
};
// Records the delivery; each failing check replaces the failure, so the last one stays.
void note_delivery(Review& review, const Delivery& delivery);

}  // namespace brindlemar::client::nif_morph_review
