/*
 * Turns the window's size into the size and transform of a canvas. The logical size is divided by
 * the interface scale, the design grows if its content is too tall, and fit_canvas works out the
 * result from those two. apply_ui_fit then writes it to the canvas's components.
 */
#include "client/screens/ui/fit.hpp"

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
  // The lower bound keeps the division below finite for an empty window. A 320x480 interface with
  // a 640x480 design gives s = 0.5, a 640x960 canvas and a shift of (-160, -240).
  const float s = std::clamp(std::min(size.x / design.x, size.y / design.y), std::numeric_limits<float>::epsilon(), 1.0f);
  const Vec2 canvas = size / s;
  const Vec2 shift = 0.5f * (size - canvas);
  return UiFit{eui::UiTransform{eui::Val2{eui::px(shift.x), eui::px(shift.y)}, Vec2(s), eui::Rot2{}}, canvas.x,
               canvas.y};
}

Vec2 design_holding(Vec2 design, float content_height) {
  if (content_height <= design.y) return design;
  // Content 500 high in a 480 design gives 500 + 2 * 56 = 612.
  return Vec2(design.x, content_height + 2.0f * kContentMargin);
}

float children_height(engine::ecs::Entity node, LaidOutNodes& nodes) {
  const auto parent = nodes.get(node);
  if (!parent) return 0.0f;
  const auto [children, unused] = *parent;
  if (!children) return 0.0f;
  // The extremes start inverted, so a node with no laid-out child ends with bottom below top and
  // yields 0.
  float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
  float to_logical = 1.0f;
  for (const engine::ecs::Entity c : *children) {
    const auto child = nodes.get(c);
    if (!child) continue;
    const auto [grandchildren, laid] = *child;
    if (laid.is_empty()) continue;  // hidden by display none, or not laid out yet
    top = std::min(top, laid.location.y);
    bottom = std::max(bottom, laid.location.y + laid.size.y);
    to_logical = laid.inverse_scale_factor;
  }
  return bottom > top ? (bottom - top) * to_logical : 0.0f;
}

UiFit overlay_fit(PrimaryWindows& windows, const eui::UiScale* scale, float content_height) {
  constexpr Vec2 kFallbackWindow{1280.0f, 720.0f};
  const Vec2 logical = primary_logical_size(windows).value_or(kFallbackWindow);
  return fit_canvas(interface_size(logical, scale), design_holding(kCanvasDesign, content_height));
}

void apply_ui_fit(const UiFit& fit, engine::ecs::Mut<eui::Node>& node, engine::ecs::Mut<eui::UiTransform>& transform) {
  // Compared through read(), because access through the mutable arrow would mark the node changed.
  const eui::Node& now = node.read();
  if (!(now.width == eui::px(fit.width)) || !(now.height == eui::px(fit.height))) {
    node->width = eui::px(fit.width);
    node->height = eui::px(fit.height);
  }
  transform.set_if_neq(fit.transform);
}

}  // namespace brindlemar::client::ui
