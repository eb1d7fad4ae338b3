#pragma once
// Where a bar goes on screen: its size from the badges it shows, its place above the projected head,
// the bands it must keep clear of, and the overlap test against what is already there.
#include <optional>

#include "client/hud/healer_sight/components.hpp"

namespace brindlemar::client::healer_sight {

struct BarSize {
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const BarSize&, const BarSize&) = default;
};

// At least 88 wide, wider for three resistance badges (48 each less 4) or two capacity badges (56
// each less 4); 24 high plus 16 per shown badge row.
BarSize bar_size(const BuffValues& buffs);

// The viewport in logical pixels and the interface scale the bar is measured in.
struct ViewportSpace {
  engine::Vec2 min{0.0f};
  engine::Vec2 max{0.0f};
  float scale = 1.0f;
  engine::Vec2 size() const { return (max - min) / scale; }
};

// The bar centred above `projected` (logical window pixels), in the viewport's own interface pixels.
// None when it would cross the 8 px side margins, the top band (88 × layout scale) or the bottom
// band (48 × layout scale): such a bar is hidden, never clamped.
std::optional<Rect> place_bar(engine::Vec2 projected, const ViewportSpace& viewport, BarSize size);

// Strict on all four sides: rectangles that only touch do not overlap.
inline bool overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && a.right > b.left && a.top < b.bottom && a.bottom > b.top;
}

// The room a placed bar keeps around itself.
inline Rect grown(const Rect& r, float by) { return Rect{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

}  // namespace brindlemar::client::healer_sight
