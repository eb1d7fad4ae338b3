// Placement: facing, the child column under a ceiling, the child table lift and attached origins.
#include "client/effects/nif_effect/placement.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/scene/transform.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using engine::Vec3;

// Checks where effects are put and which way they face, calling the placement functions directly.
// authored supplies a definition with chosen axes at one unit per metre, and the facing tests
// rotate those axes and compare where they land in the world. The later tests follow a point
// through the column under a ceiling, the table of child effects and an attached anchor, where
// lengths given in units of 1/32 turn into world distances.
EffectHandle authored(format::Vec3 heading, format::Vec3 up) {
  auto def = std::make_shared<EffectDef>();
  def->heading = heading;
  def->up = up;
  def->units_per_metre = 1;
  return def;
}

// Rotations and normalised headings carry float rounding, so components are compared within a
// millionth.
void expect_near(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-6f);
  EXPECT_NEAR(a.y, b.y, 1e-6f);
  EXPECT_NEAR(a.z, b.z, 1e-6f);
}

TEST(Facing, Cases) {
  struct Case {
    const char* name;
    format::Vec3 heading, up;
    float hx, hz;
    Vec3 authored_heading_to, authored_up_to;
  };
  // The two numbers after the axes are the horizontal heading asked for. A zero or non-finite one
  // cannot be normalised, so both fall back to -Z.
  const Case cases[] = {
      {"no heading faces -Z", {1, 0, 0}, {0, 0, 1}, 0, 0, {0, 0, -1}, {0, 1, 0}},
      {"z heading onto +x", {0, 0, 1}, {0, 1, 0}, 1, 0, {1, 0, 0}, {0, 1, 0}},
      {"non-finite heading faces -Z", {1, 0, 0}, {0, 0, 1}, std::nanf(""), 1, {0, 0, -1}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    // expect_near fails inside the helper, so the trace is what ties a failure to its case.
    SCOPED_TRACE(c.name);
    const NifEffectInstance i = facing(authored(c.heading, c.up), {EffectAnchor::Fixed{}}, c.hx, c.hz);
    expect_near(i.rotation * Vec3(c.heading[0], c.heading[1], c.heading[2]), c.authored_heading_to);
    expect_near(i.rotation * Vec3(c.up[0], c.up[1], c.up[2]), c.authored_up_to);
    // facing leaves the instance unbuilt and without a previous transform; those are filled in
    // when it is first played.
    EXPECT_FALSE(i.built);
    EXPECT_FALSE(i.previous_transform);
  }
  // Up parallel to heading: read as heading +X, up +Y.
  const NifEffectInstance p = facing(authored({0, 0, 1}, {0, 0, 2}), {EffectAnchor::Fixed{}}, 1, 0);
  expect_near(p.rotation * Vec3(1, 0, 0), Vec3(1, 0, 0));
  expect_near(p.rotation * Vec3(0, 1, 0), Vec3(0, 1, 0));
}

TEST(Facing, ChildPlacementLiftsTheOrigin) {
  auto def = std::make_shared<EffectDef>();
  def->heading = {1, 0, 0};
  def->up = {0, 0, 1};
  def->units_per_metre = 32;
  def->child_placement = format::ChildPlacement{};
  // 64 units at 32 per metre are 2 m, and the origin rises by half of that, 1 m.
  def->child_placement->tall = 64;
  EXPECT_EQ(facing(def, {EffectAnchor::Fixed{}}, 1, 0).origin, Vec3(0, 1, 0));
}

TEST(PlaceChild, UnderALowCeiling) {
  // One sub-cell with spans (0, 3) and (6, open): a point at 2 has its ceiling 1 unit above.
  const sim::TileGrid grid = sim::test::grid_from({"."}).with_open_columns(
      {{sim::SubCell{3, 3}, {{0, 96}, {192, sim::kOpenTop}}}});
  // The centre of sub-cell 3, each being 0.25 wide: 0.875.
  const float x = 3.5f * 0.25f;
  // A height of 48 is 1.5. From 2 it would reach 3.5, past the ceiling at 3, so the point is
  // lowered to 3 - 1.5 = 1.5.
  expect_near(place_child({x, 2, x}, &grid, 0, 0, 0, 0, 48), Vec3(x, 1.5f, x));
  expect_near(place_child({x, 1, x}, &grid, 0, 0, 0, 0, 16), Vec3(x, 1, x));  // fits: unchanged
  expect_near(place_child({x, 7, x}, &grid, 0, 0, 0, 0, 48), Vec3(x, 7, x));  // above the next floor
  // Without a grid there is no ceiling to respect. The heading (3, 4) normalises to (0.6, 0.8) and
  // is followed for 32/32 = 1, and 16/32 = 0.5 is added to the height.
  const Vec3 free = place_child({1, 2, 3}, nullptr, 3, 4, 32, 16, 48);
  expect_near(free, Vec3(1 + 0.6f, 2.5f, 3 + 0.8f));
  // With the table's row for the sunfire hit the point is lifted by 1/32.
  const Vec3 lifted = child_fx_position("sunfires", true, {0, 0, 0}, nullptr, 0, 0);
  expect_near(lifted, Vec3(0, 1.0f / 32.0f, 0));
  // With a heading along +x the row also shifts the point by 5/32 against it; with the zero
  // heading above that shift vanished.
  expect_near(child_fx_position("sunfires", true, {0, 0, 0}, nullptr, 1, 0), Vec3(-5.0f / 32.0f, 1.0f / 32.0f, 0));
  expect_near(child_fx_position("no such spell", true, {0, 0, 0}, nullptr, 0, 0), Vec3(0.0f));
}

TEST(AttachedOrigin, OnlyForAttached) {
  engine::ecs::World world;
  const auto target = world.spawn(engine::scene::Transform::from_xyz(1, 2, 3));
  NifEffectInstance i = facing(authored({1, 0, 0}, {0, 0, 1}), {EffectAnchor::Attached{{0, 1, 0}, target}}, 0, 0);
  i.origin = {0, 0.5f, 0};
  // Target (1, 2, 3) plus offset (0, 1, 0) plus origin (0, 0.5, 0).
  EXPECT_EQ(attached_origin(i, world), Vec3(1, 3.5f, 3));
  i.anchor = {EffectAnchor::Fixed{{4, 4, 4}}};
  EXPECT_FALSE(attached_origin(i, world));
  i.anchor = {EffectAnchor::Follow{target}};
  EXPECT_FALSE(attached_origin(i, world));
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
