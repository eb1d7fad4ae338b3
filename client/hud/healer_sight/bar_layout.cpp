/*
 * Computes how large an ally's bar must be for its badges and whether it fits on screen at the
 * projected point. bar_size reads the buff amounts, and its result is what place_bar expects as
 * `size`. Both are pure calculations, and their constants must agree with the nodes that
 * bar_tree.cpp builds.
 */
#include "client/hud/healer_sight/bar_layout.hpp"

namespace brindlemar::client::healer_sight {

namespace {

constexpr float kMinWidth = 88.0f;
constexpr float kBaseHeight = 24.0f;
// One badge row: the 14 px badge plus the 2 px row gap used in bar_tree.cpp.
constexpr float kRowHeight = 16.0f;
constexpr float kSideMargin = 8.0f;
constexpr float kTopBand = 88.0f;
constexpr float kBottomBand = 48.0f;
constexpr engine::Vec2 kReferenceSize{640.0f, 480.0f};
constexpr float kSmallestLayoutScale = 1.1920929e-7f;

float larger(float a, float b) { return b > a ? b : a; }

}  // namespace

BarSize bar_size(const BuffValues& buffs) {
  int resistances = 0, capacities = 0;
  for (std::size_t k = 0; k < kBadgeKinds; ++k) {
    if (!(buffs[k] > 0.0f)) continue;
    (kBadges[k].row == BadgeRow::Resistance ? resistances : capacities) += 1;
  }
  float width = kMinWidth;
  // Each badge is 44 wide with a gap of 4, and the last needs no gap: two take 92, three take 140.
  // Capacity badges are 52 wide, so two take 108.
  if (resistances > 0) width = larger(width, 48.0f * static_cast<float>(resistances) - 4.0f);
  if (capacities > 0) width = larger(width, 56.0f * static_cast<float>(capacities) - 4.0f);
  const int rows = (resistances > 0 ? 1 : 0) + (capacities > 0 ? 1 : 0);
  return BarSize{width, kBaseHeight + kRowHeight * static_cast<float>(rows)};
}

std::optional<Rect> place_bar(engine::Vec2 projected, const ViewportSpace& viewport, BarSize size) {
  const float s = viewport.scale;
  const float centre = (projected.x - viewport.min.x) / s;
  const float bottom = (projected.y - viewport.min.y) / s;
  const Rect bar{centre - size.width / 2.0f, bottom - size.height, centre + size.width / 2.0f, bottom};
  const engine::Vec2 room = viewport.size();
  // The tighter axis decides, capped at 1 so that large windows do not widen the bands. A room of
  // 320 by 480 gives 0.5, hence bands of 44 and 24; the side margins do not shrink.
  float layout_scale = room.x / kReferenceSize.x;
  if (room.y / kReferenceSize.y < layout_scale) layout_scale = room.y / kReferenceSize.y;
  layout_scale = layout_scale < kSmallestLayoutScale ? kSmallestLayoutScale : (layout_scale > 1.0f ? 1.0f : layout_scale);
  // Written as a test for being inside, so a NaN coordinate fails it and the bar is hidden.
  const bool inside = bar.left >= kSideMargin && bar.right <= room.x - kSideMargin &&
                      bar.top >= kTopBand * layout_scale && bar.bottom <= room.y - kBottomBand * layout_scale;
  if (!inside) return std::nullopt;
  return bar;
}

}  // namespace brindlemar::client::healer_sight
