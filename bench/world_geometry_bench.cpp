// Terrain queries on a glacier-sized grid: rays, clearances and the glacier solid tests.
// Run by hand: build/default/bench/world_geometry_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sim/map/tile_grid.hpp"

namespace {

using brindlemar::sim::ButtressPlacement;
using brindlemar::sim::DiagonalCell;
using brindlemar::sim::HeightRecord;
using brindlemar::sim::IntervalList;
using brindlemar::sim::kOpenTop;
using brindlemar::sim::OpenColumn;
using brindlemar::sim::Profile;
using brindlemar::sim::ProfileEntry;
using brindlemar::sim::SubCell;
using brindlemar::sim::TileGrid;
using brindlemar::sim::Vec3;

constexpr int kSize = 128;

// 128 x 128 tiles at (-128, -128): scattered walls, uneven floors, some low ceilings, ramps,
// bridges, and about as many buttresses and diagonals as the glacier carries.
TileGrid make_grid(bool with_solids) {
  std::mt19937 rng(12345);
  std::vector<std::string> rows(kSize, std::string(kSize, '.'));
  for (int r = 0; r < kSize; ++r)
    for (int c = 0; c < kSize; ++c)
      if (r == 0 || c == 0 || r == kSize - 1 || c == kSize - 1 || rng() % 100 < 8) rows[r][c] = '#';
  std::vector<std::string_view> views(rows.begin(), rows.end());

  Profile ramp{};
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) ramp[r * 8 + k] = static_cast<std::int16_t>(k * 4);
  const std::vector<ProfileEntry> profiles{{0, {}}, {1, ramp}};
  std::vector<HeightRecord> heights;
  for (int i = 0; i < kSize * kSize; ++i) {
    const auto floor = static_cast<std::int16_t>(8 * (rng() % 16));
    const bool low = rng() % 10 == 0;
    const auto ceiling = low ? static_cast<std::int16_t>(floor + 96 + 8 * (rng() % 12)) : kOpenTop;
    heights.push_back({floor, ceiling, static_cast<std::int16_t>(rng() % 4 == 0 ? 1 : 0)});
  }
  TileGrid grid = TileGrid::from_rows(views, -128.0f, -128.0f).with_heights(heights, profiles);

  std::vector<std::pair<int, int>> open;
  for (int r = 1; r < kSize - 1; ++r)
    for (int c = 1; c < kSize - 1; ++c)
      if (rows[r][c] == '.') open.emplace_back(c, r);
  std::shuffle(open.begin(), open.end(), rng);

  std::vector<OpenColumn> columns;
  auto tile = [&](int col, int row, auto&& list_at) {
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) columns.push_back({SubCell{8 * col + k, 8 * row + r}, list_at(r, k)});
  };
  std::size_t next = 0;
  for (int i = 0; i < 300; ++i, ++next)  // bridges
    tile(open[next].first, open[next].second, [](int, int) { return IntervalList{{0, 64}, {128, kOpenTop}}; });
  if (!with_solids) return std::move(grid).with_open_columns(std::move(columns));

  const IntervalList sampled{{160, kOpenTop}};
  const IntervalList restored{{0, kOpenTop}};
  std::vector<ButtressPlacement> buttresses;
  for (int i = 0; i < 174; ++i, ++next) {
    const auto [col, row] = open[next];
    tile(col, row, [&](int, int) { return sampled; });
    ButtressPlacement p;
    p.cell = {col, row};
    for (int j = 0; j < 64; ++j) {
      p.columns[j] = sampled;
      p.columns[64 + j] = restored;
    }
    buttresses.push_back(p);
  }
  std::vector<DiagonalCell> diagonals;
  for (int i = 0; i < 197; ++i, ++next) {
    const auto [col, row] = open[next];
    const auto kind = static_cast<std::uint8_t>(9 + i % 4);
    tile(col, row, [&](int r, int k) {
      const bool is_open = kind == 9 ? r + k > 7 : kind == 10 ? k < r : kind == 11 ? r + k < 8 : k >= r;
      return is_open ? IntervalList{{416, 576}} : IntervalList{};
    });
    diagonals.push_back({col, row, kind});
  }
  auto by_row = [](const auto& a, const auto& b) { return std::pair(a.cell[1], a.cell[0]) < std::pair(b.cell[1], b.cell[0]); };
  std::sort(buttresses.begin(), buttresses.end(), by_row);
  std::sort(diagonals.begin(), diagonals.end(),
            [](const auto& a, const auto& b) { return std::pair(a.row, a.col) < std::pair(b.row, b.col); });
  grid = std::move(grid).with_open_columns(std::move(columns));
  for (std::uint8_t q = 0; q < 4; ++q) {
    std::vector<ButtressPlacement> batch;
    for (std::size_t i = q; i < buttresses.size(); i += 4) batch.push_back(buttresses[i]);
    grid = std::move(grid).with_buttress_batch(batch, q);
  }
  return std::move(grid).with_diagonal_batch(diagonals);
}

const TileGrid& grid(bool with_solids) {
  static const TileGrid solid = [] {
    TileGrid g = make_grid(true);
    g.prepare();
    return g;
  }();
  static const TileGrid plain = [] {
    TileGrid g = make_grid(false);
    g.prepare();
    return g;
  }();
  return with_solids ? solid : plain;
}

struct Ray {
  Vec3 origin;
  Vec3 dir;
};

// Eye-height rays from standing points in random directions, mostly level.
std::vector<Ray> random_rays(const TileGrid& g, std::size_t n) {
  std::mt19937 rng(777);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<Ray> rays;
  while (rays.size() < n) {
    const int col = 1 + static_cast<int>(rng() % (kSize - 2));
    const int row = 1 + static_cast<int>(rng() % (kSize - 2));
    if (!g.passable(col, row)) continue;
    const Vec3 c = g.tile_center(col, row);
    const float yaw = unit(rng) * 6.2831853f;
    const float pitch = (unit(rng) - 0.5f) * 0.6f;
    const Vec3 d{std::cos(pitch) * std::sin(yaw), std::sin(pitch), std::cos(pitch) * std::cos(yaw)};
    rays.push_back({Vec3{c.x + unit(rng) - 0.5f, c.y + 0.5f, c.z + unit(rng) - 0.5f}, d});
  }
  return rays;
}

void BM_RayImpact(benchmark::State& state) {
  const TileGrid& g = grid(state.range(0) != 0);
  const float reach = static_cast<float>(state.range(1));
  const auto rays = random_rays(g, 4096);
  std::size_t i = 0;
  for (auto _ : state) {
    const Ray& r = rays[i++ & 4095];
    benchmark::DoNotOptimize(g.ray_impact(r.origin, r.dir, reach));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RayImpact)->ArgNames({"solids", "reach"})->Args({1, 10})->Args({1, 40})->Args({0, 40});

void BM_FlatArenaRayImpact(benchmark::State& state) {
  const auto rays = random_rays(grid(false), 4096);
  std::size_t i = 0;
  for (auto _ : state) {
    const Ray& r = rays[i++ & 4095];
    benchmark::DoNotOptimize(brindlemar::sim::flat_arena_ray_impact(Vec3{0.0f, 1.5f, 0.0f}, r.dir, 40.0f));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FlatArenaRayImpact);

void BM_ClearanceAt(benchmark::State& state) {
  const TileGrid& g = grid(state.range(0) != 0);
  const auto rays = random_rays(g, 4096);
  std::size_t i = 0;
  for (auto _ : state) {
    const Ray& r = rays[i++ & 4095];
    benchmark::DoNotOptimize(g.clearance_at(r.origin, 0.45f));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClearanceAt)->ArgName("solids")->Arg(1)->Arg(0);

void BM_AnalyticRayImpact(benchmark::State& state) {
  const TileGrid& g = grid(true);
  const auto rays = random_rays(g, 4096);
  std::size_t i = 0;
  for (auto _ : state) {
    const Ray& r = rays[i++ & 4095];
    benchmark::DoNotOptimize(g.analytic_ray_impact(r.origin, r.dir, 40.0f));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyticRayImpact);

// Actor-sized probes next to solids: one per solid, offset a little, so most tests do real work.
std::vector<Ray> probes_near_solids(const TileGrid& g) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> off(-1.5f, 1.5f);
  std::vector<Ray> out;
  auto add = [&](Vec3 o) {
    const Vec3 p{o.x + off(rng), o.y + 1.0f + off(rng), o.z + off(rng)};
    out.push_back({p, Vec3{off(rng) * 0.2f, 0.0f, off(rng) * 0.2f}});
  };
  for (const auto& b : g.glacier_buttresses()) add(b.shape.origin);
  for (const auto& d : g.glacier_diagonals()) add(d.shape.origin);
  return out;
}

void BM_AnalyticOverlap(benchmark::State& state) {
  const TileGrid& g = grid(true);
  const auto probes = probes_near_solids(g);
  std::size_t i = 0;
  for (auto _ : state) {
    const Ray& p = probes[i++ % probes.size()];
    benchmark::DoNotOptimize(g.analytic_overlap(p.origin, 0.45f, 1.0f));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyticOverlap);

void BM_AnalyticMotionClear(benchmark::State& state) {
  const TileGrid& g = grid(true);
  const auto probes = probes_near_solids(g);
  std::size_t i = 0;
  for (auto _ : state) {
    const Ray& p = probes[i++ % probes.size()];
    benchmark::DoNotOptimize(g.analytic_motion_clear(p.origin, p.origin + p.dir, 0.45f, 1.0f));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyticMotionClear);

void BM_AnalyticActorMotionClear(benchmark::State& state) {
  const TileGrid& g = grid(true);
  const auto probes = probes_near_solids(g);
  std::size_t i = 0;
  for (auto _ : state) {
    const Ray& p = probes[i++ % probes.size()];
    benchmark::DoNotOptimize(g.analytic_actor_motion_clear(p.origin, p.origin + p.dir));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnalyticActorMotionClear);

// What match set-up pays: both caches of a fresh 128 x 128 grid.
void BM_Prepare(benchmark::State& state) {
  const TileGrid cold = make_grid(true);
  for (auto _ : state) {
    state.PauseTiming();
    const TileGrid g = cold;
    state.ResumeTiming();
    g.prepare();
    benchmark::DoNotOptimize(g.prepared());
  }
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
