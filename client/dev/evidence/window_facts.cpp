/*
 * Copies window and camera state into a plain record, which can then be written as JSON or tested
 * for the exact capture size. Only window_facts reads the engine objects; window_object and
 * viewport_settled work from the record, so given the same one they describe the same moment.
 * Camera data that is not available stays an empty optional, becomes null in the JSON and keeps
 * the viewport from counting as settled.
 */
#include "client/dev/evidence/window_facts.hpp"

#include <fmt/format.h>

#include <cmath>

namespace brindlemar::client::review {

namespace json = core::json;
using engine::UVec2;

namespace {

constexpr UVec2 kSize{1280, 720};

// JSON has no NaN or infinity, so these become null. A scale of 0, for example, makes the logical
// size 1280 / 0, which is written as null.
json::Value finite_f32(float v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

}  // namespace

WindowFacts window_facts(const engine::window::Window& window, const engine::render::Camera& camera) {
  WindowFacts facts{.physical = window.physical_size(),
                    .base_scale_factor = window.resolution.base_scale_factor,
                    .scale_factor_override = window.resolution.scale_factor_override,
                    .focused = window.focused};
  // Without a valid computed state both camera fields stay empty, so stale or default numbers are
  // not reported as real ones.
  if (const auto& computed = camera.computed; computed.valid) {
    facts.camera_target = computed.target_size;
    const auto& v = computed.viewport;
    // Position and size become edges: position 10 with size 1280 gives left 10 and right 1290.
    facts.camera_viewport = std::array<std::uint32_t, 4>{v.physical_position.x, v.physical_position.y,
                                                         v.physical_position.x + v.physical_size.x,
                                                         v.physical_position.y + v.physical_size.y};
  }
  return facts;
}

json::Value window_object(const WindowFacts& w) {
  // The override wins over the base: base 2 with override 1 gives scale 1.
  const float scale = w.scale_factor_override.value_or(w.base_scale_factor);
  json::Value target = nullptr, viewport = nullptr;
  if (w.camera_target) target = json::Array{w.camera_target->x, w.camera_target->y};
  if (w.camera_viewport)
    viewport = json::Array{(*w.camera_viewport)[0], (*w.camera_viewport)[1], (*w.camera_viewport)[2], (*w.camera_viewport)[3]};
  json::Value override_value = nullptr;
  if (w.scale_factor_override) override_value = finite_f32(*w.scale_factor_override);
  return json::Object{
      {"base_scale_factor", finite_f32(w.base_scale_factor)},
      {"camera_physical_target", std::move(target)},
      {"camera_physical_viewport", std::move(viewport)},
      {"focused", w.focused},
      {"logical", json::Array{finite_f32(static_cast<float>(w.physical.x) / scale),
                              finite_f32(static_cast<float>(w.physical.y) / scale)}},
      {"physical", json::Array{w.physical.x, w.physical.y}},
      {"requested_physical", json::Array{kSize.x, kSize.y}},
      {"scale_factor", finite_f32(scale)},
      {"scale_factor_override", std::move(override_value)},
  };
}

// An empty override compares unequal to 1.0f, so a base scale of 1 is not enough without it. Empty
// camera fields fail in the same way.
bool viewport_settled(const WindowFacts& w) {
  const float scale = w.scale_factor_override.value_or(w.base_scale_factor);
  return w.physical == kSize && static_cast<float>(w.physical.x) / scale == 1280.0f &&
         static_cast<float>(w.physical.y) / scale == 720.0f && w.scale_factor_override == 1.0f && scale == 1.0f &&
         w.camera_viewport == std::array<std::uint32_t, 4>{0, 0, 1280, 720} && w.camera_target == kSize;
}

std::string count_error(std::size_t n, std::string_view what) {
  return n == 0 ? fmt::format("no {}", what) : fmt::format("{} {}s, expected one", n, what);
}

// The column is the outer loop, so the translation of an affine matrix lands at indices 12 to 14.
json::Value matrix_value(const engine::Mat4& m) {
  json::Array out;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) out.push_back(m[c][r]);
  return out;
}

}  // namespace brindlemar::client::review
