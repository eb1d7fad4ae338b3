// The healer's bars in a match on a synthetic arena: who gets one, what hides it, and how the bars
// follow their allies.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "client/hud/healer_sight/plugin.hpp"
#include "client/hud/healer_sight/sight.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/primitives.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using namespace healer_sight;
namespace eui = engine::ui;
using test_support::FlowApp;
using test_support::FlowOptions;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// x = 1 is the middle of tile column 64, which spans 0 to 2, so a look straight along -z keeps
// clear of the column's borders.
const Vec3 kEye(1.0f, 1.6f, 0.0f);

// 128 by 128 open tiles of 2 units from (-128, -128); the eye stands on tile (64, 64).
sim::TileGrid open_grid() { return sim::test::grid_from(sim::test::open_rows(128, 128), -128.0f, -128.0f); }

// The same with one tile, (64, 61) at z -6 to -4, roofed at `ceiling` (1/32 units).
sim::TileGrid roofed_grid(std::int16_t ceiling) {
  // Only the one tile gets the ceiling. A value of 16 means 16/32 = 0.5 units and 6 means 0.1875.
  return sim::test::with_tile_heights(open_grid(), [ceiling](int c, int r) {
    return sim::HeightRecord{0, c == 64 && r == 61 ? ceiling : sim::kOpenTop, 0};
  });
}

// Finite and well above zero, so the effect counts as active for the few frames a test runs.
sim::ActiveEffect lasting(sim::StatusEffect effect) { return {effect, 10.0f}; }

// A running match with one healer and one camera, both at the eye, the camera looking along -z.
// Tests add allies, change the world, run a frame and then read the bars back from it.
struct Sight {
  FlowApp app{FlowOptions{.first = AppState::Menu}};
  ecs::Entity healer;
  ecs::Entity camera;

  explicit Sight(sim::TileGrid grid = open_grid(), Vec3 eye = kEye) {
    app.add(HealerSightPlugin{});
    w().insert_resource(Paused{});
    w().insert_resource(sim::MatchState{});
    w().insert_resource(sim::WallGeometry{});
    sim::MapDef map;
    map.grid = std::move(grid);
    w().insert_resource(std::move(map));
    // The LocalPlayer marker keeps the healer out of the Allies query, so it gets no bar of its
    // own.
    healer = w().spawn(LocalPlayer{}, sim::Player{}, sim::ClassKind::Healer, sim::Team::Blue,
                       sim::Health{100.0f, 100.0f}, scene::Transform::from_translation(eye));
    camera = w().spawn(render::Camera3d{}, PlayerCamera{},
                       scene::Transform::from_translation(eye).looking_at(eye + Vec3(0.0f, 0.0f, -1.0f)));
    // The state changes last: the system runs only in the match, and by then the map, walls and
    // match state it requires are in place.
    w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame(2);
  }
  ecs::World& w() { return app.w(); }
  void frame(int n = 1) { app.frame(n); }

  // A player standing at `at` with a loaded avatar mesh under it.
  ecs::Entity ally(Vec3 at, std::vector<sim::ActiveEffect> effects = {}, sim::Team team = sim::Team::Blue) {
    // Health is 80 of 100, so the fill is 80 percent unless a capacity buff raises the maximum.
    const ecs::Entity e = w().spawn(sim::Player{}, team, sim::Health{80.0f, 100.0f}, sim::StatusEffects{std::move(effects)},
                                    scene::Transform::from_translation(at));
    // The mesh goes into the asset store because an avatar counts as loaded only when its handle
    // is found there.
    const auto mesh = w().resource_mut<asset::Assets<render::Mesh>>()->add(render::cuboid(Vec3(0.3f, 0.9f, 0.3f)));
    // The avatar has to be a direct child: an ally without one fails avatar_ready and gets no bar.
    w().spawn(render::Mesh3d{mesh}, scene::Transform::from_xyz(0.0f, 0.9f, 0.0f), scene::Visibility::Inherited,
              ecs::ChildOf{e});
    return e;
  }
  std::optional<ecs::Entity> bar(ecs::Entity ally) {
    for (auto [e, bar] : ecs::query<ecs::Entity, const FriendlyBar&>(w()))
      if (bar.ally == ally) return e;
    return std::nullopt;
  }
  // False both for a bar that was never spawned and for a hidden one. A test that must tell them
  // apart calls bar() as well.
  bool shown(ecs::Entity ally) {
    const auto b = bar(ally);
    return b && *w().get<scene::Visibility>(*b) != scene::Visibility::Hidden;
  }
  // Dereferences the lookup, so the ally must already have a bar; the tests check shown() first.
  const eui::Node& node(ecs::Entity ally) { return *w().get<eui::Node>(*bar(ally)); }
  template <typename Marker>
  std::vector<const eui::Node*> parts(ecs::Entity ally) {
    std::vector<const eui::Node*> out;
    for (auto [m, n] : ecs::query<const Marker&, const eui::Node&>(w()))
      if (m.ally == ally) out.push_back(&n);
    return out;
  }
};

TEST(HealerSight, ReachesFortyUnits) {
  struct Case {
    float distance;
    bool shown;
  };
  for (const Case c : {Case{39.5f, true}, Case{40.5f, false}}) {
    Sight s;
    // Takes the eye's height off again, so the ally stands at y 0. The measured distance runs from
    // eye to feet: 39.5 along z and 1.6 down make about 39.53, still within 40.
    const ecs::Entity a = s.ally(kEye - Vec3(0.0f, 1.6f, c.distance));
    s.frame();
    EXPECT_EQ(s.shown(a), c.shown) << c.distance;
  }
}

TEST(HealerSight, EitherSamplePointInViewIsEnough) {
  // From an eye 0.3 above the floor, under a roof over the tile between: the chest sample's line
  // passes above 0.5, the feet's below.
  struct Case {
    const char* what;
    std::int16_t ceiling;
    bool shown;
  };
  // Over the tile, from z -4 to -6, the line to the chest climbs from 0.5 to 0.6 and the line to
  // the feet falls from 0.26 to 0.24. A ceiling at 0.5 stops only the first, one at 0.1875 stops
  // both.
  const Case cases[] = {
      {"open above", sim::kOpenTop, true},
      {"roof at 0.5: the head is hidden, the feet are seen", 16, true},
      {"roof at 0.19: both are hidden", 6, false},
  };
  for (const Case& c : cases) {
    const Vec3 eye(1.0f, 0.3f, 0.0f);
    Sight s(roofed_grid(c.ceiling), eye);
    const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
    s.frame();
    EXPECT_EQ(s.shown(a), c.shown) << c.what;
  }
}

TEST(HealerSight, OnlyStandingWallsBlock) {
  struct Case {
    const char* what;
    std::optional<float> health;
    bool shown;
  };
  // The shape stays in WallGeometry in all four cases; only the health of its entity decides
  // whether it blocks.
  const Case cases[] = {
      {"a standing wall", 100.0f, false},
      {"a wall at zero health", 0.0f, true},
      {"a wall whose health is unknown", kNaN, true},
      {"a shape without a wall", std::nullopt, true},
  };
  for (const Case& c : cases) {
    Sight s;
    const ecs::Entity wall = s.w().spawn(sim::ConjuredWall{});
    // Without this insert the wall has no Health, so the system's query finds no row for it and
    // drops the shape.
    if (c.health) s.w().insert(wall, sim::Health{*c.health, 100.0f});
    // The wall stands at z -5, halfway between the eye and the ally, and has to stop both sample
    // lines to hide the bar.
    s.w().resource_mut<sim::WallGeometry>()->shapes.push_back(
        sim::WallShape{wall, Vec3(1.0f, 0.0f, -5.0f), 0.0f, Vec3(2.0f, 2.0f, 0.2f)});
    const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
    s.frame();
    EXPECT_EQ(s.shown(a), c.shown) << c.what;
  }
}

TEST(HealerSight, WhoGetsABar) {
  struct Case {
    const char* what;
    // Applied after the ally is spawned but before the next frame, so in the false cases no bar
    // has existed yet.
    std::function<void(Sight&, ecs::Entity)> change;
    bool shown;
  };
  const Case cases[] = {
      {"an ally in view", [](Sight&, ecs::Entity) {}, true},
      {"an enemy", [](Sight& s, ecs::Entity a) { *s.w().get_mut<sim::Team>(a) = sim::Team::Red; }, false},
      {"a respawning ally", [](Sight& s, ecs::Entity a) { s.w().insert(a, sim::Respawning{2.0f}); }, false},
      {"an ally without health", [](Sight& s, ecs::Entity a) { s.w().get_mut<sim::Health>(a)->current = 0.0f; }, false},
      {"an ally with NaN health", [](Sight& s, ecs::Entity a) { s.w().get_mut<sim::Health>(a)->current = kNaN; }, false},
      {"an ally behind the camera",
       [](Sight& s, ecs::Entity a) { s.w().get_mut<scene::Transform>(a)->translation = Vec3(1.0f, 0.0f, 10.0f); }, false},
      {"an ally flattened to nothing",
       [](Sight& s, ecs::Entity a) { s.w().get_mut<scene::Transform>(a)->scale = Vec3(1.0f, 0.0f, 1.0f); }, false},
      {"an ally whose avatar is hidden",
       [](Sight& s, ecs::Entity a) {
         *s.w().get_mut<scene::Visibility>(s.w().get<ecs::Children>(a)->list.front()) = scene::Visibility::Hidden;
       },
       false},
      {"an ally hidden itself", [](Sight& s, ecs::Entity a) { s.w().insert(a, scene::Visibility::Hidden); }, false},
      {"an ally shown itself under a hidden parent",
       [](Sight& s, ecs::Entity a) {
         // The climb starts at the Inherited mesh child and stops at this explicit Visible, so the
         // group's Hidden is not reached.
         s.w().insert(a, scene::Visibility::Visible);
         const ecs::Entity group = s.w().spawn(scene::Visibility::Hidden, scene::Transform{});
         s.w().insert(a, ecs::ChildOf{group});
       },
       true},
      {"an ally whose avatar mesh is not loaded",
       [](Sight& s, ecs::Entity a) {
         // The child keeps its Mesh3d and handle; only the asset is gone, so the lookup in the
         // store is what fails.
         const ecs::Entity child = s.w().get<ecs::Children>(a)->list.front();
         s.w().resource_mut<asset::Assets<render::Mesh>>()->remove(s.w().get<render::Mesh3d>(child)->handle.id());
       },
       false},
      {"an arena without a tile grid", [](Sight& s, ecs::Entity) { s.w().resource_mut<sim::MapDef>()->grid.reset(); },
       false},
  };
  for (const Case& c : cases) {
    Sight s;
    const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
    c.change(s, a);
    s.frame();
    EXPECT_EQ(s.shown(a), c.shown) << c.what;
  }
}

TEST(HealerSight, TheNearerOfTwoOverlappingBarsWins) {
  Sight s;
  // Spawned first on purpose: if spawn order decided, this bar would win. It is almost in line
  // with the nearer ally, so the two bars collide.
  const ecs::Entity far = s.ally(Vec3(1.3f, 0.0f, -20.0f));
  const ecs::Entity near = s.ally(Vec3(1.0f, 0.0f, -10.0f));
  s.frame();
  EXPECT_TRUE(s.shown(near));
  // The nearer bar was placed first and blocks this one, which was therefore not spawned.
  EXPECT_FALSE(s.shown(far));
  // Apart on the screen, both show.
  s.w().get_mut<scene::Transform>(far)->translation = Vec3(8.0f, 0.0f, -20.0f);
  s.frame();
  EXPECT_TRUE(s.shown(near));
  EXPECT_TRUE(s.shown(far));
}

TEST(HealerSight, AnInterfaceElementCoversABar) {
  struct Case {
    float alpha;
    bool shown;
  };
  // 0.1 is the threshold itself and already covers; 0.05 is below it and lets the bar through.
  for (const Case c : {Case{0.1f, false}, Case{0.05f, true}}) {
    Sight s;
    eui::Node panel;
    panel.position_type = eui::PositionType::Absolute;
    panel.left = eui::px(540);
    panel.top = eui::px(200);
    panel.width = eui::px(200);
    panel.height = eui::px(300);
    s.w().spawn(panel, eui::BackgroundColor{render::Color::srgba(0.2f, 0.2f, 0.2f, c.alpha)});
    // Obstacles are read from the layout of an earlier frame, so the panel needs its box before
    // the ally appears.
    s.frame(2);  // laid out
    const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
    s.frame();
    EXPECT_EQ(s.shown(a), c.shown) << c.alpha;
  }
}

TEST(HealerSight, TheBarShowsHealthAndBadges) {
  Sight s;
  // The three allies stand 7 units apart at the same depth, so even the widest bar, 140 pixels,
  // does not push out a neighbour.
  const ecs::Entity plain = s.ally(Vec3(-6.0f, 0.0f, -12.0f));
  const ecs::Entity prayer = s.ally(Vec3(1.0f, 0.0f, -12.0f), {lasting(sim::StatusEffect::HealthCapacity{50.0f})});
  const ecs::Entity warded =
      s.ally(Vec3(8.0f, 0.0f, -12.0f), {lasting(sim::StatusEffect::Resistance{1, 20.0f}),
                                        lasting(sim::StatusEffect::Resistance{2, 20.0f}),
                                        lasting(sim::StatusEffect::Resistance{3, 20.0f})});
  s.frame();
  for (ecs::Entity a : {plain, prayer, warded}) ASSERT_TRUE(s.shown(a));
  // No badges give 88 by 24, one row of badges raises the height to 40, and three resistances
  // widen the bar to 140.
  EXPECT_EQ(s.node(plain).width, eui::px(88));
  EXPECT_EQ(s.node(plain).height, eui::px(24));
  EXPECT_EQ(s.node(prayer).width, eui::px(88));
  EXPECT_EQ(s.node(prayer).height, eui::px(40));
  EXPECT_EQ(s.node(warded).width, eui::px(140));
  EXPECT_EQ(s.node(warded).height, eui::px(40));

  for (auto [t, text] : ecs::query<const HpText&, const eui::Text&>(s.w()))
    EXPECT_EQ(text.value, t.ally == prayer ? "HP 80/150" : "HP 80/100");
  // The capacity buff of 50 raises the maximum to 150, so 80 health fills about 53.3 percent
  // instead of 80.
  for (auto [f, node] : ecs::query<const HpFill&, const eui::Node&>(s.w()))
    EXPECT_EQ(node.width, eui::percent(f.ally == prayer ? 80.0f / 150.0f * 100.0f : 80.0f));
  for (auto [b, node] : ecs::query<const BuffBadge&, const eui::Node&>(s.w())) {
    // Kinds 0 to 2 are the three resistances and kind 3 is health capacity. Badges that are off
    // still exist as nodes, with display None.
    const bool on = (b.ally == prayer && b.kind == 3) || (b.ally == warded && b.kind < 3);
    EXPECT_EQ(node.display == eui::Display::Flex, on) << b.kind;
  }
  for (auto [r, node] : ecs::query<const BuffRow&, const eui::Node&>(s.w())) {
    const bool on = (r.ally == prayer && r.row == BadgeRow::Capacity) || (r.ally == warded && r.row == BadgeRow::Resistance);
    EXPECT_EQ(node.display == eui::Display::Flex, on);
  }

  // The buff runs out and the health changes: the same nodes follow.
  s.w().get_mut<sim::StatusEffects>(prayer)->active.clear();
  s.w().get_mut<sim::Health>(prayer)->current = 55.0f;
  s.frame();
  EXPECT_EQ(s.node(prayer).height, eui::px(24));
  for (auto [t, text] : ecs::query<const HpText&, const eui::Text&>(s.w()))
    if (t.ally == prayer) {
      EXPECT_EQ(text.value, "HP 55/100");
    }
  for (auto [r, node] : ecs::query<const BuffRow&, const eui::Node&>(s.w()))
    if (r.ally == prayer) {
      EXPECT_EQ(node.display, eui::Display::None);
    }
}

TEST(HealerSight, WhatHidesEveryBarWithoutTakingItAway) {
  struct Case {
    const char* what;
    std::function<void(Sight&)> change;
    // Takes the change back, to show that the same bar returns and was only hidden.
    std::function<void(Sight&)> undo;
  };
  const Case cases[] = {
      {"a change of class", [](Sight& s) { *s.w().get_mut<sim::ClassKind>(s.healer) = sim::ClassKind::Wizard; },
       [](Sight& s) { *s.w().get_mut<sim::ClassKind>(s.healer) = sim::ClassKind::Healer; }},
      {"a respawning healer", [](Sight& s) { s.w().insert(s.healer, sim::Respawning{2.0f}); },
       [](Sight& s) { s.w().remove<sim::Respawning>(s.healer); }},
      {"a healer without health", [](Sight& s) { s.w().get_mut<sim::Health>(s.healer)->current = 0.0f; },
       [](Sight& s) { s.w().get_mut<sim::Health>(s.healer)->current = 100.0f; }},
      {"a pause", [](Sight& s) { s.w().resource_mut<Paused>()->value = true; },
       [](Sight& s) { s.w().resource_mut<Paused>()->value = false; }},
      {"an inactive camera", [](Sight& s) { s.w().get_mut<render::Camera>(s.camera)->is_active = false; },
       [](Sight& s) { s.w().get_mut<render::Camera>(s.camera)->is_active = true; }},
      {"a second camera", [](Sight& s) { s.w().spawn(render::Camera3d{}, PlayerCamera{}, scene::Transform{}); },
       [](Sight&) {}},
      {"a bad interface scale", [](Sight& s) { s.w().insert_resource(eui::UiScale{0.0f}); },
       [](Sight& s) { s.w().insert_resource(eui::UiScale{1.0f}); }},
  };
  for (const Case& c : cases) {
    Sight s;
    const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
    s.frame();
    ASSERT_TRUE(s.shown(a)) << c.what;
    // Remembered so that the later comparison proves the entity survived and was not despawned and
    // spawned anew.
    const ecs::Entity bar = *s.bar(a);
    c.change(s);
    s.frame();
    EXPECT_FALSE(s.shown(a)) << c.what;
    EXPECT_EQ(s.bar(a), bar) << c.what << ": the bar stays";
    c.undo(s);
    // One frame is enough even after the scale case: this camera has no explicit viewport, so
    // layout_settled has no epoch to renew.
    s.frame();
    // The second camera's undo does nothing, so two cameras remain, single() finds no unique one
    // and the bar stays hidden.
    if (std::string_view(c.what) != "a second camera") {
      EXPECT_TRUE(s.shown(a)) << c.what << ": and shows again";
    }
  }
  {
    Sight s;
    const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
    // Set before the ally's first frame, so the bar is not even created; the cases above start
    // from one that exists.
    s.w().resource_mut<sim::MatchState>()->phase = sim::MatchPhase::Ended{};
    s.frame();
    EXPECT_FALSE(s.bar(a)) << "no bar once the match has ended";
  }
  {
    Sight s;
    *s.w().get_mut<sim::ClassKind>(s.healer) = sim::ClassKind::Psionic;
    const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
    // Several frames, so that a bar appearing late would be caught as well.
    s.frame(3);
    EXPECT_FALSE(s.bar(a)) << "a non-healer never sees bars";
  }
}

TEST(HealerSight, AChangeOfScaleOrViewportHidesTheBarsForOneFrame) {
  struct Case {
    const char* what;
    std::function<void(Sight&)> change;
  };
  const Case cases[] = {
      {"interface scale", [](Sight& s) { s.w().insert_resource(eui::UiScale{1.25f}); }},
      {"viewport",
       [](Sight& s) {
         s.w().get_mut<render::Camera>(s.camera)->viewport = render::Viewport{UVec2(0, 0), UVec2(1000, 700)};
       }},
      {"explicit viewport dropped", [](Sight& s) { s.w().get_mut<render::Camera>(s.camera)->viewport.reset(); }},
  };
  for (const Case& c : cases) {
    Sight s;
    // Only an explicit viewport is tracked in the epoch, so without this line the changes below
    // would not cost a frame.
    s.w().get_mut<render::Camera>(s.camera)->viewport = render::Viewport{UVec2(0, 0), UVec2(1280, 720)};
    const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
    // Setting the viewport is itself a change: the first frame stores the new epoch and shows
    // nothing, the second shows the bar.
    s.frame(2);
    ASSERT_TRUE(s.shown(a)) << c.what;
    c.change(s);
    s.frame();
    // The interface's boxes still belong to the old layout here, so no bar may be placed against
    // them.
    EXPECT_FALSE(s.shown(a)) << c.what << ": the frame of the change";
    s.frame();
    // Dropping the viewport follows the same path: one frame clears the epoch, and the next finds
    // nothing tracked and counts as settled.
    EXPECT_TRUE(s.shown(a)) << c.what << ": the next frame";
  }
}

TEST(HealerSight, ABarGoesWithItsAlly) {
  Sight s;
  const ecs::Entity a = s.ally(Vec3(1.0f, 0.0f, -10.0f));
  s.frame();
  ASSERT_TRUE(s.bar(a));
  // Out of view it hides.
  s.w().get_mut<scene::Transform>(a)->translation = Vec3(1.0f, 0.0f, -60.0f);
  // At z -60 the ally is beyond the range of 40 but still matches the Allies query, so its bar is
  // hidden and not despawned.
  s.frame();
  EXPECT_TRUE(s.bar(a));
  EXPECT_FALSE(s.shown(a));
  // Gone, it goes.
  s.w().despawn(a);
  s.frame(2);
  // The ally no longer matches the query, so the loop over the roots despawns its bar.
  EXPECT_FALSE(s.bar(a));
  // Counts the parts and not just the roots, so fills, texts or badges left behind would show up
  // here.
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<BarPart>>(s.w()).count()), 0u);
  // And leaving the match takes every bar.
  const ecs::Entity b = s.ally(Vec3(1.0f, 0.0f, -10.0f));
  s.frame();
  ASSERT_TRUE(s.bar(b));
  // The system does not run in the menu, so this removal cannot come from its own loop over the
  // roots.
  s.w().resource_mut<app::NextState<AppState>>()->set(AppState::Menu);
  s.frame(2);
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<BarPart>>(s.w()).count()), 0u);
}

}  // namespace
}  // namespace brindlemar::client
