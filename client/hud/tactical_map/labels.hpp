#pragma once
// Where each site's label goes (around its marker, least overlap first, then nearest), and the header
// line placed just above and left of what is drawn.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/hud/tactical_map/layout.hpp"
#include "client/hud/tactical_map/map_types.hpp"

namespace brindlemar::client::tactical_map {

struct Box {
  Vec2 min{0.0f};
  Vec2 max{0.0f};
  friend bool operator==(const Box&, const Box&) = default;
};
// The area of the overlap when the boxes overlap with positive extent on both axes, else 0.
float overlap_area(const Box& a, const Box& b);

inline constexpr float kLabelHeight = 17.0f;
// An estimate for the 11 px font: 7.7 px a byte and 2 px more.
float text_width(std::string_view text);
// Half the size of a site's marker box: 8 px for a node, 5 px for a pool.
inline float marker_half(const Site& s) { return s.is_pool() ? 5.0f : 8.0f; }
Box marker_box(const Site& s, Vec2 p);

struct LabelPlacement {
  Box rect;
  Vec2 marker{0.0f};
  Vec2 anchor{0.0f};  // the rectangle's point nearest the marker
};
struct SiteLabelText {
  Site site;
  std::string text;
  Vec2 marker{0.0f};  // the projected site
};
// One placement per label, in the given order, in a panel of `panel` pixels.
std::map<Site, LabelPlacement> place_labels(const std::vector<SiteLabelText>& labels, Vec2 panel);

// The box around the floor outline, every marker, marker box and label; none when empty or not finite.
std::optional<Box> content_box(const std::optional<std::pair<Vec2, Vec2>>& floor_bounds,
                               const std::map<Site, LabelPlacement>& placements);

// "N^ | sites (no grid)", "N^ | slice 3.5m" or "N^ | floor unknown".
std::string header_text(bool has_grid, std::optional<float> level_height);

struct HeaderInputs {
  Vec2 panel{0.0f};
  std::string_view text;
  std::optional<Box> content;
  std::optional<Vec2> previous;  // the cache's header position
  bool floor_rebuilt = false;
  std::optional<std::pair<Vec2, Vec2>> floor_bounds;
  std::vector<Box> labels;
  std::vector<Box> markers;
};
// The header's (left, top) in panel pixels.
Vec2 header_position(const HeaderInputs& in);

}  // namespace brindlemar::client::tactical_map
