#include "tools/gen_art/arena_terrain.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace brindlemar::gen_art::terrain {

namespace {

std::int32_t units32(float v) { return static_cast<std::int32_t>(std::lround(static_cast<double>(v) * kUnit)); }

std::int32_t ceil_unit(std::int32_t h) {
  return static_cast<std::int32_t>(std::ceil(static_cast<double>(h) / kUnit)) * kUnit;
}

// Floors a step of at most this much from a neighbour's belong to a ramp or a stair.
constexpr std::int32_t kRampStep = 10;

}  // namespace

ArenaField::ArenaField(const sim::MapDef& map, const ArenaFieldOptions& options, const Adjust& adjust)
    : grid_(*map.grid),
      sw_(map.grid->width() * 8),
      sh_(map.grid->height() * 8),
      field_(map.grid->width() * 8 + 2 * kRing, map.grid->height() * 8 + 2 * kRing,
             map.grid->origin() - glm::vec2(2.0f)) {
  const int tw = grid_.width(), th = grid_.height();
  cells_.resize(static_cast<std::size_t>(sw_) * static_cast<std::size_t>(sh_));
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  std::vector<std::int32_t> tile_high(static_cast<std::size_t>(tw * th), std::numeric_limits<std::int32_t>::min());
  for (int sz = 0; sz < sh_; ++sz)
    for (int sx = 0; sx < sw_; ++sx) {
      auto& list = cells_[static_cast<std::size_t>(sz) * static_cast<std::size_t>(sw_) + static_cast<std::size_t>(sx)];
      const auto surfaces = grid_.cached_surfaces(sx, sz);
      for (const sim::Surface& s : *surfaces) {
        list.push_back({units32(s.floor), std::isinf(s.top) ? kSky : units32(s.top)});
        lowest = std::min(lowest, list.back().floor);
        auto& high = tile_high[static_cast<std::size_t>((sz / 8) * tw + sx / 8)];
        high = std::max(high, list.back().floor);
      }
    }
  field_.set_base(ceil_unit(lowest) - 3 * kUnit);

  // Caps: the highest floor within two tiles plus the margin.
  caps_.assign(tile_high.size(), std::numeric_limits<std::int32_t>::min());
  for (int r = 0; r < th; ++r)
    for (int c = 0; c < tw; ++c) {
      std::int32_t high = std::numeric_limits<std::int32_t>::min();
      for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
          if (c + dc >= 0 && r + dr >= 0 && c + dc < tw && r + dr < th)
            high = std::max(high, tile_high[static_cast<std::size_t>((r + dr) * tw + c + dc)]);
      if (high != std::numeric_limits<std::int32_t>::min())
        caps_[static_cast<std::size_t>(r * tw + c)] = ceil_unit(high) + options.margin_units * kUnit;
    }
  // Everything farther out is one level backdrop at the highest cap, so plan views show no
  // seams where the heights of different walls would meet.
  std::int32_t backdrop = std::numeric_limits<std::int32_t>::min();
  for (std::int32_t c : caps_) backdrop = std::max(backdrop, c);
  for (std::int32_t& c : caps_)
    if (c == std::numeric_limits<std::int32_t>::min()) c = backdrop;

  // Floor roles from the sites and the tiles around each floor.
  auto role_of = [&](int sx, int sz, std::int32_t h) {
    const float x = grid_.origin().x + (static_cast<float>(sx) + 0.5f) * kCell;
    const float z = grid_.origin().y + (static_cast<float>(sz) + 0.5f) * kCell;
    const float y = static_cast<float>(h) / kUnit;
    for (int t = 0; t < 3; ++t) {
      const auto& n = map.nodes[static_cast<std::size_t>(t)];
      const float d = std::max(std::fabs(x - n.x), std::fabs(z - n.z));
      if (std::fabs(y - (n.y - 1.0f)) > 0.5f || d > 2.25f) continue;
      if (d > 1.5f) return Role::ShrineRing;
      return t == 0 ? Role::ShrineRed : t == 1 ? Role::ShrineBlue : Role::ShrineYellow;
    }
    for (const auto& p : map.pools)
      if (std::fabs(x - p.position.x) <= 3.0f && std::fabs(z - p.position.z) <= 3.0f &&
          std::fabs(y - (p.position.y - 1.0f)) <= 0.5f)
        return Role::Pool;
    if (grid_.tiles()[static_cast<std::size_t>((sz / 8) * tw + sx / 8)] & sim::kTileMarkTilde) return Role::Water;
    const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& [dx, dz] : d)
      for (const Interval& n : intervals(sx + dx, sz + dz))
        if (n.floor != h && std::abs(n.floor - h) <= kRampStep) return Role::Ramp;
    return Role::Floor;
  };

  std::vector<Segment> column;
  const std::int32_t base = field_.base();
  for (int j = 0; j < field_.nz(); ++j)
    for (int i = 0; i < field_.nx(); ++i) {
      const int sx = i - kRing, sz = j - kRing;
      const std::int32_t cap = tile_cap(static_cast<int>(std::floor(sx / 8.0)), static_cast<int>(std::floor(sz / 8.0)));
      column.clear();
      const auto& list = intervals(sx, sz);
      std::int32_t below = base;
      for (const Interval& iv : list) {
        column.push_back({below, iv.floor, 0, role_of(sx, sz, iv.floor), false});
        below = iv.top;
      }
      if (below != kSky) column.push_back({below, std::max(cap, below + kUnit), 0, Role::Roof, true});
      if (sx >= 0 && sz >= 0 && sx < sw_ && sz < sh_ && adjust) adjust(sx, sz, column);
      field_.push(column);
    }
}

std::int32_t ArenaField::tile_cap(int col, int row) const {
  col = std::clamp(col, 0, static_cast<int>(grid_.width()) - 1);
  row = std::clamp(row, 0, static_cast<int>(grid_.height()) - 1);
  return caps_[static_cast<std::size_t>(row * grid_.width() + col)];
}

const std::vector<Interval>& ArenaField::intervals(int sx, int sz) const {
  static const std::vector<Interval> kNone;
  if (sx < 0 || sz < 0 || sx >= sw_ || sz >= sh_) return kNone;
  return cells_[static_cast<std::size_t>(sz) * static_cast<std::size_t>(sw_) + static_cast<std::size_t>(sx)];
}

}  // namespace brindlemar::gen_art::terrain
