#pragma once
// What a review capture records about the primary window and the camera drawing into it, and whether
// they draw exactly the requested 1280 x 720 at scale 1 by override.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/render/camera.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::review {

struct WindowFacts {
  engine::UVec2 physical{0, 0};
  float base_scale_factor = 1.0f;
  std::optional<float> scale_factor_override;
  bool focused = false;
  std::optional<engine::UVec2> camera_target;
  std::optional<std::array<std::uint32_t, 4>> camera_viewport;  // left, top, right, bottom
};

WindowFacts window_facts(const engine::window::Window& window, const engine::render::Camera& camera);
core::json::Value window_object(const WindowFacts& w);
bool viewport_settled(const WindowFacts& w);

// "no {what}" or "{n} {what}s, expected one": why a query did not find exactly one.
std::string count_error(std::size_t n, std::string_view what);

// A 4 x 4 matrix as 16 numbers, column by column.
core::json::Value matrix_value(const engine::Mat4& m);

}  // namespace brindlemar::client::review
