/*
 * Builds the tactical map's floor layer out of the arena's tile grid. probe_tiles marks the tiles
 * to draw, outline_segments turns the marks into merged edges in grid units, and rebuild_floor
 * projects those onto the panel and spawns them as strokes. The layer and its bounds are kept in
 * the MapCache, which is how the next rebuild finds the old layer to remove.
 */
#include "client/hud/tactical_map/floor.hpp"

#include <spdlog/spdlog.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include "client/hud/tactical_map/strokes.hpp"
#include "engine/ui/interaction.hpp"

namespace brindlemar::client::tactical_map {

namespace eui = engine::ui;

namespace {

constexpr Color kAllLevels = Color::srgba(0.68f, 0.76f, 0.80f, 0.18f);
constexpr Color kCurrentLevel = Color::srgba(0.88f, 0.91f, 0.88f, 0.65f);

eui::Node full_layer() {
  eui::Node n;
  n.position_type = eui::PositionType::Absolute;
  n.width = eui::percent(100);
  n.height = eui::percent(100);
  return n;
}

}  // namespace

// Without a level height, `on_level` stays all zero and only the faint outline is drawn.
TileBitmaps probe_tiles(const sim::TileGrid& grid, std::optional<float> h) {
  const std::size_t cols = grid.width(), rows = grid.height();
  TileBitmaps out{std::vector<std::uint8_t>(cols * rows, 0), std::vector<std::uint8_t>(cols * rows, 0)};
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t col = 0; col < cols; ++col) {
      const engine::Vec3 c = grid.tile_center(static_cast<std::int32_t>(col), static_cast<std::int32_t>(row));
      const std::size_t i = row * cols + col;
      for (const sim::Surface& span : grid.column_intervals(c)) {
        // Written as a negated comparison so that a NaN height is skipped too. A column can hold
        // several spans, and one that is tall enough marks the tile.
        if (!(span.top - span.floor >= 2.0f)) continue;
        out.open[i] = 1;
        // The floor is included and the top is not: a span from 4 to 8 holds height 4 but not 8.
        if (h && span.floor <= *h && *h < span.top) out.on_level[i] = 1;
      }
    }
  }
  return out;
}

std::vector<Segment> outline_segments(std::span<const std::uint8_t> bits, std::int32_t cols, std::int32_t rows) {
  // Takes signed coordinates because the neighbour checks below ask for column or row -1 at the
  // border.
  const auto set = [&](std::int64_t col, std::int64_t row) {
    return col >= 0 && row >= 0 && col < cols && row < rows &&
           bits[static_cast<std::size_t>(row) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col)] != 0;
  };
  // (horizontal, line) -> positions along it; vertical lines first.
  std::map<std::pair<bool, std::int32_t>, std::set<std::int32_t>> edges;
  for (std::int32_t row = 0; row < rows; ++row) {
    for (std::int32_t col = 0; col < cols; ++col) {
      if (!set(col, row)) continue;
      if (!set(col, row - 1)) edges[{true, row}].insert(col);
      if (!set(col, row + 1)) edges[{true, row + 1}].insert(col);
      if (!set(col - 1, row)) edges[{false, col}].insert(row);
      if (!set(col + 1, row)) edges[{false, col + 1}].insert(row);
    }
  }
  std::vector<Segment> out;
  for (const auto& [key, positions] : edges) {
    const auto [horizontal, line] = key;
    const auto emit = [&, horizontal = horizontal, line = line](std::int32_t p, std::int32_t q) {
      // `q` is the last tile of the run, and its far edge is one further: tiles 2 to 4 give a line
      // from 2 to 5.
      const float l = static_cast<float>(line), a = static_cast<float>(p), b = static_cast<float>(q + 1);
      out.push_back(horizontal ? Segment{Vec2(a, l), Vec2(b, l)} : Segment{Vec2(l, a), Vec2(l, b)});
    };
    // Reading the first position is valid because a line enters the map only together with an
    // insert. The set is sorted, so a gap shows as a step of more than 1 and ends the run.
    auto it = positions.begin();
    std::int32_t start = *it, last = *it;
    for (++it; it != positions.end(); ++it) {
      if (*it != last + 1) {
        emit(start, last);
        start = *it;
      }
      last = *it;
    }
    emit(start, last);
  }
  return out;
}

void rebuild_floor(engine::ecs::Commands& commands, engine::ecs::Entity overlay, MapCache& cache,
                   const sim::MapDef& map, const Projection& projection, std::optional<float> h) {
  if (const auto old = std::exchange(cache.floor_layer, std::nullopt)) commands.entity(*old).despawn();
  const engine::ecs::Entity layer =
      commands.spawn(FloorStrokes{}, full_layer(), eui::ZIndex{0}, eui::Pickable::ignore()).id();

  std::vector<Vec2> bounds_points;
  const sim::TileGrid* grid = map.grid ? &*map.grid : nullptr;
  if (grid && grid->width() > 0 && grid->height() > 0) {
    const TileBitmaps bits = probe_tiles(*grid, h);
    const Vec2 origin = grid->origin();
    // A tile is 2 world units wide, so grid point (3, 1) lies at the origin plus (6, 2).
    const auto to_panel = [&](Vec2 g) { return projection.project(origin + 2.0f * g); };
    struct OutlineLayer {
      const std::vector<std::uint8_t>& bits;
      Color color;
      bool shadow;
    };
    // The faint outline goes first and the current level after it. Only the faint one feeds the
    // bounds, which suffices because every on-level tile is also open.
    for (const OutlineLayer& l : {OutlineLayer{bits.open, kAllLevels, false}, OutlineLayer{bits.on_level, kCurrentLevel, true}}) {
      for (const Segment& g : outline_segments(l.bits, grid->width(), grid->height())) {
        const Segment s{to_panel(g.a), to_panel(g.b)};
        if (l.shadow) {
          spawn_stroke(commands, layer, s, 3.0f, kUnderLine);
        } else {
          bounds_points.push_back(s.a);
          bounds_points.push_back(s.b);
        }
        spawn_stroke(commands, layer, s, 1.0f, l.color);
      }
    }
  }

  std::optional<std::pair<Vec2, Vec2>> bounds;
  if (!bounds_points.empty()) {
    Vec2 lo(std::numeric_limits<float>::max()), hi(std::numeric_limits<float>::lowest());
    // Tracked apart from the minimum and maximum, as a NaN may not survive those. One non-finite
    // point leaves the floor without bounds.
    bool finite = true;
    for (const Vec2 p : bounds_points) {
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
      lo = glm::min(lo, p);
      hi = glm::max(hi, p);
    }
    if (finite) bounds = std::pair{lo, hi};
  }
  // The layer is attached and cached even when the map has no grid and it holds no strokes, so the
  // next rebuild still despawns it.
  commands.entity(overlay).add_child(layer);
  cache.floor_layer = layer;
  cache.floor_bounds = bounds;
}

}  // namespace brindlemar::client::tactical_map
