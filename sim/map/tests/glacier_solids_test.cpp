// Glacier solid contacts and the grid-level overlap, ray and motion checks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "sim/map/tests/grid_fixtures.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {
namespace {

using namespace test;

const PlacedGlacierDiagonal kDiagonal{GlacierDiagonal{Vec3{0.0f}}, 0};

TEST(GlacierContact, DiagonalFacesAndGrazing) {
  struct Case {
    Vec3 from, to;
    std::optional<float> t;
    Vec3 normal;
  };
  const float s = 1.0f / std::sqrt(2.0f);
  const Case cases[] = {
      // Straight at the diagonal face from the open side.
      {{1.0f, 2.0f, 1.0f}, {-1.0f, 2.0f, -1.0f}, 0.5f, {s, 0.0f, s}},
      // Along the outer face u = 1: parallel, grazing, no contact.
      {{1.0f, 2.0f, -3.0f}, {1.0f, 2.0f, 3.0f}, std::nullopt, {}},
      // Along the top face y = 5.
      {{-3.0f, 5.0f, -0.5f}, {3.0f, 5.0f, -0.5f}, std::nullopt, {}},
      // Down onto the top.
      {{-0.5f, 7.0f, -0.5f}, {-0.5f, 3.0f, -0.5f}, 0.5f, {0.0f, 1.0f, 0.0f}},
      // Into the outer face from -u.
      {{-3.0f, 2.0f, -0.5f}, {-1.0f, 2.0f, -0.5f}, 1.0f, {-1.0f, 0.0f, 0.0f}},
      // Starting inside: t = 0, zero normal.
      {{-0.5f, 2.0f, -0.5f}, {3.0f, 2.0f, 3.0f}, 0.0f, {0.0f, 0.0f, 0.0f}},
      // Broad test: both ends far on one side.
      {{5.0f, 2.0f, -3.0f}, {5.0f, 2.0f, 3.0f}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto got = kDiagonal.segment_contact(c.from, c.to, 0.0f, 0.0f);
    ASSERT_EQ(got.has_value(), c.t.has_value()) << c.from.x << "," << c.from.z;
    if (!got) continue;
    EXPECT_FLOAT_EQ(got->t, *c.t);
    EXPECT_NEAR(got->normal.x, c.normal.x, 1e-6f);
    EXPECT_NEAR(got->normal.y, c.normal.y, 1e-6f);
    EXPECT_NEAR(got->normal.z, c.normal.z, 1e-6f);
  }
}

TEST(GlacierContact, ButtressNormalsTurnWithTheSolid) {
  // A ray into the buttress's left flank at local v = 0 meets the plane -u + 0.375 v <= 0.625.
  const float len = std::sqrt(1.0f + 0.375f * 0.375f);
  const Vec3 local{-1.0f / len, 0.0f, 0.375f / len};
  struct Case {
    std::uint8_t q;
    Vec3 from, to, normal;
  };
  const Case cases[] = {
      {0, {-3.0f, 4.0f, 0.0f}, {0.0f, 4.0f, 0.0f}, {local.x, 0.0f, local.z}},
      {1, {0.0f, 4.0f, 3.0f}, {0.0f, 4.0f, 0.0f}, {local.z, 0.0f, -local.x}},
      {2, {3.0f, 4.0f, 0.0f}, {0.0f, 4.0f, 0.0f}, {-local.x, 0.0f, -local.z}},
      {3, {0.0f, 4.0f, -3.0f}, {0.0f, 4.0f, 0.0f}, {-local.z, 0.0f, local.x}},
  };
  for (const auto& c : cases) {
    const PlacedGlacierButtress b{GlacierButtress{Vec3{0.0f}}, c.q};
    const auto got = profile_segment_contact(b, c.from, c.to, 0.0f, 0.0f);
    ASSERT_TRUE(got) << int(c.q);
    EXPECT_NEAR(got->t, (3.0f - 0.625f) / 3.0f, 1e-6f);
    EXPECT_NEAR(got->normal.x, c.normal.x, 1e-6f) << int(c.q);
    EXPECT_NEAR(got->normal.z, c.normal.z, 1e-6f) << int(c.q);
  }
}

TEST(GlacierContact, ButtressSlabBoundariesAndUnderside) {
  const PlacedGlacierButtress b{GlacierButtress{Vec3{0.0f}}, 0};
  // Lying exactly on the inner boundary between the steep and the long rise still hits.
  const auto on_inner = profile_segment_contact(b, Vec3{-3.0f, 3.0f, -0.75f}, Vec3{3.0f, 3.0f, -0.75f}, 0.0f, 0.0f);
  ASSERT_TRUE(on_inner);
  EXPECT_LT(on_inner->t, 0.5f);
  // Lying on the outermost face v = 1 grazes it.
  EXPECT_FALSE(profile_segment_contact(b, Vec3{-3.0f, 4.9f, 1.0f}, Vec3{3.0f, 4.9f, 1.0f}, 0.0f, 0.0f));
  // Straight up under the long rise: meets the underside (15 v + 20) / 7.
  const auto up = profile_segment_contact(b, Vec3{0.0f, 0.0f, 0.3f}, Vec3{0.0f, 10.0f, 0.3f}, 0.0f, 0.0f);
  ASSERT_TRUE(up);
  EXPECT_NEAR(up->t * 10.0f, (15.0f * 0.3f + 20.0f) / 7.0f, 1e-5f);
  EXPECT_LT(up->normal.y, 0.0f);
  // An actor box touches the underside earlier by its half height.
  const auto box = profile_segment_contact(b, Vec3{0.0f, 0.0f, 0.3f}, Vec3{0.0f, 10.0f, 0.3f}, 0.45f, 1.0f);
  ASSERT_TRUE(box);
  EXPECT_LT(box->t, up->t);
}

TEST(GlacierSolids, InputOutsideTheContractCountsAsBlocked) {
  const PlacedGlacierButtress b{GlacierButtress{Vec3{0.0f}}, 0};
  const Vec3 far{50.0f, 2.0f, 50.0f};
  struct Case {
    Vec3 p;
    float r, h;
  };
  const Case cases[] = {
      {{kNaN, 2.0f, 50.0f}, 0.45f, 1.0f}, {{50.0f, kInf, 50.0f}, 0.45f, 1.0f},
      {{50.0f, 2.0f, -kInf}, 0.45f, 1.0f}, {far, kNaN, 1.0f},
      {far, -0.1f, 1.0f},                  {far, kInf, 1.0f},
      {far, 0.45f, kNaN},                  {far, 0.45f, -1.0f},
  };
  const SolidInterval all{-kInf, kInf};
  for (const auto& c : cases) {
    if (std::isfinite(c.p.x) && std::isfinite(c.p.z) && std::isfinite(c.p.y) && std::isfinite(c.r) && c.r >= 0.0f) {
      // Only the half height is bad; the interval tests do not take one.
    } else {
      EXPECT_EQ(b.solid_interval(c.p, c.r), all);
      EXPECT_EQ(kDiagonal.solid_interval(c.p, c.r), all);
    }
    EXPECT_TRUE(b.overlaps_box(c.p, c.r, c.h));
    EXPECT_TRUE(kDiagonal.overlaps_box(c.p, c.r, c.h));
    const auto cb = profile_segment_contact(b, c.p, far, c.r, c.h);
    const auto cd = kDiagonal.segment_contact(far, c.p, c.r, c.h);
    ASSERT_TRUE(cb && cd);
    EXPECT_EQ(cb->t, 0.0f);
    EXPECT_EQ(cd->t, 0.0f);
  }
}

// A glacier frame with one diagonal (kind 9, unturned) at tile (20, 30), centred at (d, 13, e).
class GridSolids : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { grid_ = new TileGrid(glacier_with_diagonals({{20, 30, 9}})); }
  static void TearDownTestSuite() { delete grid_; }
  static const TileGrid& g() { return *grid_; }
  static Vec3 at(float du, float y, float dv) { return {glacier_centre(20) + du, y, glacier_centre(30) + dv}; }
  static inline TileGrid* grid_ = nullptr;
};

TEST_F(GridSolids, MotionClearTreatsATouchAtTheEndAsArrival) {
  // From the open side straight at the face u + v = 0, which it reaches at t = 1.
  EXPECT_TRUE(g().analytic_motion_clear(at(-0.5f, 15.0f, 2.5f), at(-0.5f, 15.0f, 0.5f), 0.0f, 0.0f));
  EXPECT_FALSE(g().analytic_motion_clear(at(-0.5f, 15.0f, 2.5f), at(-0.5f, 15.0f, 0.3f), 0.0f, 0.0f));
  EXPECT_TRUE(g().analytic_motion_clear(at(-0.5f, 25.0f, 2.5f), at(-0.5f, 25.0f, 0.3f), 0.0f, 0.0f));
  EXPECT_TRUE(g().analytic_overlap(at(-0.5f, 15.0f, -0.5f), 0.0f, 0.0f));
  EXPECT_FALSE(g().analytic_overlap(at(0.5f, 15.0f, 0.5f), 0.0f, 0.0f));
  EXPECT_TRUE(g().analytic_overlap(at(0.4f, 15.0f, 0.4f), 0.45f, 1.0f));  // 0.8 < 2r
}

TEST_F(GridSolids, AnActorInsideMayOnlyStepLevelAndOutwards) {
  const Vec3 inside = at(-0.3f, 14.0f, -0.3f);
  ASSERT_TRUE(g().analytic_overlap(inside, 0.45f, 1.0f));
  struct Case {
    Vec3 step;
    bool clear;
  };
  const Case cases[] = {
      {{0.1f, 0.0f, 0.0f}, true},     // du = 0.1, dv = 0: out, with 2 units of room (13 to 18) there
      {{0.1f, 0.01f, 0.0f}, false},   // any height change
      {{-0.1f, 0.0f, 0.0f}, false},   // inwards
      {{0.0f, 0.0f, 0.0f}, false},    // no motion
      {{0.05f, 0.0f, 0.05f}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(g().analytic_actor_motion_clear(inside, inside + c.step), c.clear) << c.step.x;
  // Outside, a move that strikes the solid is blocked like any box sweep.
  EXPECT_FALSE(g().analytic_actor_motion_clear(at(1.0f, 14.0f, 1.5f), at(-0.5f, 14.0f, 0.0f)));
  EXPECT_TRUE(g().analytic_actor_motion_clear(at(1.0f, 14.0f, 1.5f), at(1.0f, 14.0f, 1.2f)));
}

TEST_F(GridSolids, RayAgainstTheSolidsOnly) {
  const auto hit = g().analytic_ray_impact(at(-0.5f, 20.0f, -0.5f), Vec3{0.0f, -1.0f, 0.0f}, 10.0f);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->surface.kind, TerrainSurface::Kind::Plane);
  EXPECT_TRUE(hit->surface.is_up());
  EXPECT_FLOAT_EQ(hit->distance, 2.0f);
  EXPECT_FALSE(g().analytic_ray_impact(at(-0.5f, 20.0f, -0.5f), Vec3{0.0f, -1.0f, 0.0f}, 1.5f));
  EXPECT_FALSE(g().analytic_ray_impact(at(0.5f, 20.0f, 0.5f), Vec3{0.0f, -1.0f, 0.0f}, 10.0f));
  // An unbounded ray still reports the solid at its real distance.
  const auto far = g().analytic_ray_impact(at(-0.5f, 20.0f, -0.5f), Vec3{0.0f, -1.0f, 0.0f}, kInf);
  ASSERT_TRUE(far);
  EXPECT_NEAR(far->distance, 2.0f, 1e-3f);
}

// The answer when every solid is tried in list order, buttresses first.
std::optional<RayHit> every_solid(const TileGrid& g, Vec3 o, Vec3 d, float reach) {
  const Vec3 end{o.x + reach * d.x, o.y + reach * d.y, o.z + reach * d.z};
  std::optional<RayHit> best;
  auto offer = [&](const std::optional<Contact>& c) {
    if (c && (!best || reach * c->t < best->distance)) best = RayHit{TerrainSurface::plane(c->normal), reach * c->t};
  };
  for (const auto& b : g.glacier_buttresses()) offer(profile_segment_contact(b, o, end, 0.0f, 0.0f));
  for (const auto& s : g.glacier_diagonals()) offer(s.segment_contact(o, end, 0.0f, 0.0f));
  return best;
}

TEST(GlacierRays, LongRaysAgreeWithTryingEverySolid) {
  // A dense block of solids: buttresses (all four turns) and diagonals (all four kinds) on
  // alternating tiles of rows 20 to 29, columns 20 to 29.
  std::vector<OpenColumn> cols;
  std::vector<ButtressPlacement> batches[4];
  std::vector<DiagonalCell> diagonals;
  const IntervalList sampled{{160, kOpenTop}};
  for (int row = 20; row < 30; ++row) {
    for (int col = 20; col < 30; ++col) {
      const int n = row * 10 + col;
      if ((row + col) % 2 == 0) {
        const auto t = tile_columns(col, row, [&](int, int) { return sampled; });
        cols.insert(cols.end(), t.begin(), t.end());
        batches[n % 4].push_back(uniform_buttress(col, row, std::int16_t(32 * (n % 3)), sampled, {{0, kOpenTop}}));
      } else {
        const auto kind = static_cast<std::uint8_t>(9 + n % 4);
        const auto t = diagonal_sample(col, row, kind);
        cols.insert(cols.end(), t.begin(), t.end());
        diagonals.push_back({col, row, kind});
      }
    }
  }
  TileGrid g = glacier_frame().with_open_columns(cols);
  for (std::uint8_t q = 0; q < 4; ++q) g = std::move(g).with_buttress_batch(batches[q], q);
  g = std::move(g).with_diagonal_batch(diagonals);

  std::mt19937 rng(2024);
  std::uniform_real_distribution<float> x(glacier_centre(16), glacier_centre(33));
  std::uniform_real_distribution<float> y(-1.0f, 20.0f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  int hits = 0;
  for (int i = 0; i < 4000; ++i) {
    Vec3 o{x(rng), y(rng), x(rng)};
    Vec3 d{unit(rng), unit(rng) * 0.5f, unit(rng)};
    if (i % 4 == 1) d = Vec3{1.0f, 0.0f, 0.0f};            // along rows
    if (i % 4 == 2) o.x = std::round(o.x) + 1.0f;           // on a tile edge
    if (i % 4 == 3) d = Vec3{0.0f, 0.0f, unit(rng) < 0 ? -1.0f : 1.0f};
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    d = Vec3{d.x / len, d.y / len, d.z / len};
    const float reach = 5.0f + 40.0f * (unit(rng) + 1.0f);
    const auto got = g.analytic_ray_impact(o, d, reach);
    ASSERT_EQ(got, every_solid(g, o, d, reach)) << i;
    hits += got.has_value();
  }
  EXPECT_GT(hits, 500);
}

TEST(GridWithoutSolids, EveryCheckAnswersAtOnce) {
  const TileGrid g = grid_from(open_rows(2, 2));
  for (const Vec3 p : {Vec3{1.0f, 1.0f, 1.0f}, Vec3{kNaN, 1.0f, 1.0f}, Vec3{kInf, -kInf, 0.0f}}) {
    EXPECT_FALSE(g.analytic_overlap(p, 0.45f, 1.0f));
    EXPECT_FALSE(g.analytic_ray_impact(p, Vec3{1.0f, 0.0f, 0.0f}, 10.0f));
    EXPECT_TRUE(g.analytic_motion_clear(p, Vec3{2.0f, 1.0f, 2.0f}, 0.45f, 1.0f));
    EXPECT_TRUE(g.analytic_actor_motion_clear(p, Vec3{2.0f, 1.0f, 2.0f}));
  }
}

}  // namespace
}  // namespace brindlemar::sim
