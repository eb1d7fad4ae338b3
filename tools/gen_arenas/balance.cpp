// Brings an arena to its exact count of plain floor tiles: surplus floor becomes lone pillars in
// flat open ground (cover that never cuts a path), a shortfall is carved as niches into walls.
#include "tools/gen_arenas/balance.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace gen {

namespace {

// The tile is floor with one flat, open-topped interval over all its sub-cells.
std::optional<std::int16_t> flat_floor(const Canvas& c, int col, int row) {
  if (!c.inside(col, row) || c.tile(col, row) != '.') return std::nullopt;
  const Column& first = c.col(8 * col, 8 * row);
  if (first.n != 1 || first.iv[0].top != kOpen) return std::nullopt;
  for (int i = 1; i < 64; ++i)
    if (!(c.col(8 * col + i % 8, 8 * row + i / 8) == first)) return std::nullopt;
  return first.iv[0].floor;
}

}  // namespace

int balance_floor(Canvas& c, int target, const std::function<bool(int, int)>& frozen, std::uint64_t seed) {
  const int start = c.count('.');
  int diff = start - target;
  if (diff == 0) return 0;

  int min_c = c.w, max_c = -1, min_r = c.h, max_r = -1;
  for (int r = 0; r < c.h; ++r)
    for (int k = 0; k < c.w; ++k)
      if (c.open(k, r)) {
        min_c = std::min(min_c, k), max_c = std::max(max_c, k);
        min_r = std::min(min_r, r), max_r = std::max(max_r, r);
      }

  // Candidates in a fixed shuffled order, so changes spread over the whole arena.
  std::vector<std::pair<std::uint64_t, int>> order;
  Rng rng(seed);
  for (int i = 0; i < c.w * c.h; ++i) order.emplace_back(rng.next(), i);
  std::sort(order.begin(), order.end());

  std::vector<std::array<int, 2>> placed;
  auto far_from_placed = [&](int k, int r) {
    for (const auto& p : placed)
      if (std::max(std::abs(p[0] - k), std::abs(p[1] - r)) < 3) return false;
    return true;
  };

  for (const auto& [key, i] : order) {
    if (diff == 0) break;
    const int k = i % c.w, r = i / c.w;
    if (frozen(k, r) || !far_from_placed(k, r)) continue;
    if (diff > 0) {
      const auto f = flat_floor(c, k, r);
      if (!f) continue;
      bool ok = true;
      for (int dr = -1; dr <= 1 && ok; ++dr)
        for (int dk = -1; dk <= 1 && ok; ++dk) ok = flat_floor(c, k + dk, r + dr) == f;
      if (!ok) continue;
      c.tile(k, r) = '#';
      --diff;
    } else {
      if (c.tile(k, r) != '#' || k <= min_c || k >= max_c || r <= min_r || r >= max_r) continue;
      std::optional<std::int16_t> f;
      bool ok = true;
      for (auto [dk, dr] : {std::pair{1, 0}, std::pair{-1, 0}, std::pair{0, 1}, std::pair{0, -1}}) {
        if (!c.open(k + dk, r + dr)) continue;
        const auto g = flat_floor(c, k + dk, r + dr);
        if (!g || (f && *f != *g)) ok = false;
        f = g;
      }
      if (!ok || !f) continue;
      c.tile(k, r) = '.';
      for (int s = 0; s < 64; ++s) c.col(8 * k + s % 8, 8 * r + s / 8).set(std::vector<Iv>{Iv{*f, kOpen}});
      ++diff;
    }
    placed.push_back({k, r});
  }
  check(diff == 0, fmt::format("could not balance the floor count from {} to {}: {} tiles left over", start, target, diff));
  return start - target;
}

}  // namespace gen
