// Glacier solid contacts and the grid-level overlap, ray and motion checks.
#include <gtest/gtest.h>

#include <cmath>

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
