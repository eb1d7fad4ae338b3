#pragma once
// Column helpers shared by the column, ray and solid queries.
#include <cmath>
#include <optional>
#include <span>

#include "core/num.hpp"
#include "sim/map/detail/num.hpp"
#include "sim/map/detail/small_vec.hpp"
#include "sim/map/glacier_buttress.hpp"
#include "sim/map/glacier_diagonal.hpp"
#include "sim/map/terrain_surface.hpp"

namespace brindlemar::sim::map_detail {

// max(floor - y, y - top, 0); NaN parts are ignored, so the answer is never NaN.
inline float vertical_distance(const Surface& s, float y) {
  return core::max_num(core::max_num(s.floor - y, y - s.top), 0.0f);
}

// Nearest to y, the first one on a tie; null for an empty list.
inline const Surface* nearest_surface(std::span<const Surface> list, float y) {
  const Surface* best = nullptr;
  float best_d = 0.0f;
  for (const Surface& s : list) {
    const float d = vertical_distance(s, y);
    if (!best || d < best_d) {
      best = &s;
      best_d = d;
    }
  }
  return best;
}

class NearestSurface {
 public:
  explicit NearestSurface(float y) : y_(y) {}
  void offer(Surface s) {
    const float d = vertical_distance(s, y_);
    if (!best_ || d < best_d_) {
      best_ = s;
      best_d_ = d;
    }
  }
  std::optional<Surface> result() const { return best_; }

 private:
  float y_;
  std::optional<Surface> best_;
  float best_d_ = 0.0f;
};

// The vertical spans of the given solids over a footprint, buttresses first, in list order.
template <std::size_t N>
void collect_solids(SmallVec<SolidInterval, N>& out, std::span<const PlacedGlacierButtress> buttresses,
                    std::span<const PlacedGlacierDiagonal> diagonals, Vec3 centre, float radius) {
  for (const auto& b : buttresses)
    if (auto s = b.solid_interval(centre, radius)) out.push_back(*s);
  for (const auto& d : diagonals)
    if (auto s = d.solid_interval(centre, radius)) out.push_back(*s);
}

// Walks the free parts of (floor, top) upwards. Every solid is taken at most once, so this
// ends after at most one step per solid.
struct SubtractCursor {
  std::span<const SolidInterval> solids;
  float cursor;
  float top;
  bool degenerate;  // floor >= top: the interval itself, once, when no solid meets it
  bool done;

  std::optional<Surface> next() {
    if (done) return std::nullopt;
    if (degenerate) {
      done = true;
      for (const auto& s : solids)
        if (s.lo < top && s.hi > cursor) return std::nullopt;
      return Surface{cursor, top};
    }
    while (cursor < top) {
      const SolidInterval* lowest = nullptr;
      for (const auto& s : solids)
        if (s.lo < top && s.hi > cursor && (!lowest || s.lo < lowest->lo)) lowest = &s;
      if (!lowest) {
        const Surface out{cursor, top};
        cursor = top;
        done = true;
        return out;
      }
      const float next_cursor = core::min_num(core::max_num(cursor, lowest->hi), top);
      if (cursor < lowest->lo) {
        const Surface out{cursor, core::min_num(lowest->lo, top)};
        cursor = next_cursor;
        return out;
      }
      cursor = next_cursor;
    }
    done = true;
    return std::nullopt;
  }
};

}  // namespace brindlemar::sim::map_detail
