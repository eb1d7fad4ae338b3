/*
 * Fits a canvas laid out for a design size into the window: the logical size is divided by the
 * interface scale, turned into a shrink factor and a shift, then written to a node.
 */
#include "client/ui/fit.hpp"

#include <algorithm>
#include <limits>

namespace brindlemar::client::ui {

using engine::Vec2;
namespace eui = engine::ui;

std::optional<Vec2> primary_logical_size(PrimaryWindows& windows) {
  const engine::window::Window* window = windows.single();
  if (!window) return std::nullopt;
  return window->resolution.size();
}

Vec2 interface_size(Vec2 logical, const eui::UiScale* scale) {
  return logical / (scale ? scale->effective() : 1.0f);
}

UiFit fit_canvas(Vec2 size, Vec2 design) {
  // The factor never exceeds 1, so large windows get a larger canvas, not larger content. The
  // lower bound keeps the division below from dividing by zero.
  const float s = std::clamp(std::min(size.x / design.x, size.y / design.y), std::numeric_limits<float>::epsilon(), 1.0f);
  const Vec2 canvas = size / s;
  // Undoes the offset of shrinking about the centre: 640 wide with a factor of 0.5 gives a canvas
  // of 1280 and a shift of -320.
  const Vec2 shift = 0.5f * (size - canvas);
  return UiFit{eui::UiTransform{eui::Val2{eui::px(shift.x), eui::px(shift.y)}, Vec2(s), eui::Rot2{}}, canvas.x,
               canvas.y};
}

UiFit overlay_fit(PrimaryWindows& windows, const eui::UiScale* scale) {
  constexpr Vec2 kFallbackWindow{1280.0f, 720.0f};
  const Vec2 logical = primary_logical_size(windows).value_or(kFallbackWindow);
  return fit_canvas(interface_size(logical, scale), kCanvasDesign);
}

void apply_ui_fit(const UiFit& fit, engine::ecs::Mut<eui::Node>& node, engine::ecs::Mut<eui::UiTransform>& transform) {
  const eui::Node& now = node.read();
  if (!(now.width == eui::px(fit.width)) || !(now.height == eui::px(fit.height))) {
    node->width = eui::px(fit.width);
    node->height = eui::px(fit.height);
  }
  transform.set_if_neq(fit.transform);
}

}  // namespace brindlemar::client::ui
