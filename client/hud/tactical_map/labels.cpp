/*
 * Fits the site labels and the header line into the panel as plain geometry, drawing nothing.
 * `place_labels` gives each label a rectangle, `content_box` wraps these with the markers and the
 * floor outline, and `header_position` sets the header against that box, so they run in this
 * order. Placement is greedy: a settled label does not move for a later one, so the input order
 * matters.
 */
#include "client/hud/tactical_map/labels.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindlemar::client::tactical_map {

namespace {

Box grown(const Box& b, float by) { return {b.min - by, b.max + by}; }

// ceil(q), with a negative quotient counting as 0.
std::int64_t steps(float q) {
  const float c = std::ceil(q);
  // The negated test also sends NaN to 0, and the cap keeps the cast in range even for an infinite
  // quotient.
  if (!(c > 0.0f)) return 0;
  return static_cast<std::int64_t>(std::min(c, 1.0e6f));
}

}  // namespace

float overlap_area(const Box& a, const Box& b) {
  const float w = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
  const float h = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
  // Both signs are tested because two negative extents would multiply to a positive area.
  return w > 0.0f && h > 0.0f ? w * h : 0.0f;
}

float text_width(std::string_view text) { return static_cast<float>(text.size()) * 11.0f * 0.7f + 2.0f; }

Box marker_box(const Site& s, Vec2 p) {
  const float r = marker_half(s);
  return {p - r, p + r};
}

std::map<Site, LabelPlacement> place_labels(const std::vector<SiteLabelText>& labels, Vec2 panel) {
  // A 320 x 320 panel allows labels x 2..318 and y 25..287. Taking min and max of the same pair
  // keeps the limits ordered in a panel smaller than its margins.
  const float min_x = std::min(panel.x - 2.0f, 2.0f), max_x = std::max(panel.x - 2.0f, 2.0f);
  const float min_y = std::min(panel.y - 33.0f, 25.0f), max_y = std::max(panel.y - 33.0f, 25.0f);
  std::vector<Box> obstacles;
  // Every marker is an obstacle from the start, so the first label already avoids the sites that
  // come later.
  for (const SiteLabelText& l : labels) obstacles.push_back(marker_box(l.site, l.marker));
  std::vector<Box> placed;

  std::map<Site, LabelPlacement> out;
  for (const SiteLabelText& l : labels) {
    const float w = text_width(l.text), r = marker_half(l.site);
    const float x = l.marker.x, y = l.marker.y;
    std::vector<Vec2> candidates;
    for (const float d : {2.0f, 21.0f, 40.0f, 59.0f}) {
      candidates.insert(candidates.end(), {
                                              Vec2(x + r + d, y - 8.5f),                    // right
                                              Vec2(x - r - d - w, y - 8.5f),                // left
                                              Vec2(x - w / 2.0f, y - r - d - kLabelHeight),  // above
                                              Vec2(x - w / 2.0f, y + r + d),                // below
                                              Vec2(x + r + d, y + r + d),                   // below right
                                              Vec2(x - r - d - w, y - r - d - kLabelHeight),  // above left
                                              Vec2(x + r + d, y - r - d - kLabelHeight),    // above right
                                              Vec2(x - r - d - w, y + r + d),               // below left
                                          });
    }
    // A grid over the whole allowed area adds spots for when those near the marker are crowded. At
    // 320 px of height, 245 / 19 rounds up to 13; the last row overshoots and is clamped back
    // below.
    const std::int64_t rows = steps((max_y - kLabelHeight - min_y) / 19.0f);
    const std::int64_t cols = steps((max_x - w - min_x) / 4.0f);
    for (std::int64_t j = 0; j <= rows; ++j)
      for (std::int64_t i = 0; i <= cols; ++i)
        candidates.emplace_back(min_x + 4.0f * static_cast<float>(i), min_y + 19.0f * static_cast<float>(j));

    std::optional<Box> best;
    float best_score = 0.0f, best_distance = 0.0f;
    for (Vec2 c : candidates) {
      // The upper limit is applied last, so a label wider than the area ends at `max_x` and sticks
      // out on the left; `std::clamp` is undefined for such crossed limits.
      c.x = std::min(std::max(c.x, min_x), max_x - w);
      c.y = std::min(std::max(c.y, min_y), max_y - kLabelHeight);
      const Box rect{c, c + Vec2(w, kLabelHeight)};
      float score = 0.0f;
      for (const Box& b : obstacles) score += overlap_area(rect, b);
      for (const Box& b : placed) score += overlap_area(rect, b);
      const Vec2 centre = (rect.min + rect.max) * 0.5f - l.marker;
      const float distance = centre.x * centre.x + centre.y * centre.y;
      // A full tie keeps the earlier candidate. For a node labelled "R100" (32.8 px wide) the
      // first spot above has its centre 18.5 px away and the first on the right 26.4 px, so above
      // beats right when both are free and unclamped.
      if (!best || score < best_score || (score == best_score && distance < best_distance)) {
        best = rect;
        best_score = score;
        best_distance = distance;
      }
    }
    const Vec2 anchor = glm::clamp(l.marker, best->min, best->max);
    out[l.site] = LabelPlacement{*best, l.marker, anchor};
    // The margin leaves 2 px between this label and later ones where there is room.
    placed.push_back(grown(*best, 2.0f));
  }
  return out;
}

std::optional<Box> content_box(const std::optional<std::pair<Vec2, Vec2>>& floor_bounds,
                               const std::map<Site, LabelPlacement>& placements) {
  std::vector<Vec2> points;
  if (floor_bounds) {
    points.push_back(floor_bounds->first);
    points.push_back(floor_bounds->second);
  }
  for (const auto& [site, p] : placements) {
    const Box m = marker_box(site, p.marker);
    points.insert(points.end(), {p.marker, m.min, m.max, p.rect.min, p.rect.max});
  }
  if (points.empty()) return std::nullopt;
  Box b{Vec2(std::numeric_limits<float>::max()), Vec2(std::numeric_limits<float>::lowest())};
  for (const Vec2 p : points) {
    // One NaN or infinite point voids the whole box, and the header then takes its fixed fallback
    // place.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    b.min = glm::min(b.min, p);
    b.max = glm::max(b.max, p);
  }
  return b;
}

std::string header_text(bool has_grid, std::optional<float> h) {
  if (!has_grid) return "N^ | sites (no grid)";
  if (h) return fmt::format("N^ | slice {:.1f}m", *h);
  return "N^ | floor unknown";
}

Vec2 header_position(const HeaderInputs& in) {
  const float tw = text_width(in.text);
  const float w = in.panel.x, h = in.panel.y;
  // The header stays put while its old box, grown by 2 px, overlaps nothing, so it does not jump
  // each time a label moves.
  if (in.previous && in.content && !in.floor_rebuilt && in.previous->x + tw <= w - 12.0f) {
    const Box old{*in.previous - 2.0f, *in.previous + Vec2(tw + 2.0f, kLabelHeight + 2.0f)};
    bool clear = !in.floor_bounds || overlap_area(old, Box{in.floor_bounds->first, in.floor_bounds->second}) == 0.0f;
    for (const Box& b : in.labels) clear = clear && overlap_area(old, b) == 0.0f;
    for (const Box& b : in.markers) clear = clear && overlap_area(old, b) == 0.0f;
    if (clear) return *in.previous;
  }
  if (!in.content || w <= 24.0f || h <= 56.0f) return Vec2(12.0f, 0.0f);
  // Content starting at (100, 80) puts the header at (98, 57) if the text fits. The height check
  // above keeps `h - 49` over 7, so the upper limit never drops below 0.
  return Vec2(std::min(std::max(in.content->min.x - 2.0f, 12.0f), std::max(w - 12.0f - tw, 12.0f)),
              std::min(std::max(in.content->min.y - 23.0f, 0.0f), h - 49.0f));
}

}  // namespace brindlemar::client::tactical_map
