// The nexus attack review: its fixture against small matches, the enemy it picks, the damage it
// accepts, what makes a capture valid and when the verdict is due.
#include <gtest/gtest.h>

#include <numbers>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/harness/diagnostics_reviews/nexus_review.hpp"
#include "client/diagnostics/shots.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ui/node.hpp"
#include "sim/bias.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"
#include "sim/rng.hpp"

namespace brindlemar::client::diagnostics {
namespace {

using namespace engine;
using test_support::FlowApp;
using test_support::FlowOptions;

// One open tile centred on (1, 1); with a ceiling (1/32 units) over every sub-cell when given.
sim::MapDef one_tile_map(sim::MapId id, std::optional<std::int16_t> ceiling = std::nullopt) {
  // The grid starts at the origin and its one tile is centred on (1, 1), so it is 2 units wide.
  // Eight sub-cells a side make each 0.25 units, and the loops below cover all 64 of them. A
  // ceiling of 48 means 48/32 = 1.5 units above a floor at 0.
  sim::MapDef map;
  map.id = id;
  const std::vector<std::string_view> rows = {"."};
  sim::TileGrid grid = sim::TileGrid::from_rows(rows, 0.0f, 0.0f);
  if (ceiling) {
    std::vector<sim::OpenColumn> columns;
    for (std::int32_t x = 0; x < 8; ++x)
      for (std::int32_t z = 0; z < 8; ++z) columns.push_back({sim::SubCell{x, z}, {{0, *ceiling}}});
    grid = std::move(grid).with_open_columns(std::move(columns));
  }
  map.grid = std::move(grid);
  return map;
}

// The smallest match the fixture can start from: a Red local player, a full Red node at the centre
// of the one-tile map and a Blue node elsewhere. The fixture asks for four players, so a test has
// to add the other three.
struct Match {
  FlowApp app{FlowOptions{.first = AppState::InGame}};
  ecs::Entity local, red_node;
  Match() {
    app.app().init_resource<LookState>();
    app.app().init_resource<ui::UiScale>();
    app.app().init_resource<sim::SimRng>();
    // The schedule starts without marks, so a mark found later was put there by the fixture.
    app.app().insert_resource(ShotSchedule{{}, "/nowhere", 0});
    app.frame();
    local = player(sim::Team::Red, {5.0f, 1.0f, 5.0f});
    w().insert(local, LocalPlayer{});
    red_node = w().spawn(sim::BiasNode{sim::Team::Red, 0, 100}, scene::Transform::from_xyz(1.0f, 0.0f, 1.0f));
    w().spawn(sim::BiasNode{sim::Team::Blue, 1, 100}, scene::Transform::from_xyz(9.0f, 0.0f, 9.0f));
  }
  ecs::World& w() { return app.w(); }
  // Movement, velocity, bias and cast inputs all start active and the player starts as a bot, so
  // that a test can see the fixture clear each of them.
  ecs::Entity player(sim::Team team, Vec3 at, float hp = 100.0f) {
    return w().spawn(sim::Player{}, team, sim::ClassKind::Healer, sim::Level{7}, sim::Health{hp, 100.0f},
                     scene::Transform::from_translation(at), sim::MoveIntent{.wish_dir = Vec3(1.0f), .jump = true},
                     sim::Velocity{Vec3(2.0f)}, sim::BiasIntent{true}, sim::CastIntent{.fire = true}, sim::Bot{});
  }
};

// Candidates are living players of another team, whichever team that is, and the one with the
// least entity bits is taken. The stale entity, the Red player and the dead Blue player must all
// be passed over.
TEST(NexusReviewFixture, IsolatesEveryPlayerAndStandsTheLeastIdEnemyOnTheOwnNexus) {
  Match m;
  m.player(sim::Team::Red, {3.0f, 1.0f, 3.0f});
  const ecs::Entity first = m.player(sim::Team::Blue, {6.0f, 1.0f, 6.0f});
  const ecs::Entity second = m.player(sim::Team::Yellow, {7.0f, 1.0f, 7.0f});
  m.w().despawn(first);
  const ecs::Entity reused = m.player(sim::Team::Blue, {6.0f, 1.0f, 6.0f});  // a later generation of row `first`
  m.player(sim::Team::Blue, {8.0f, 1.0f, 8.0f}, 0.0f);                      // dead: never a candidate
  // Reusing a despawned entity changes its bits, so the expected enemy is worked out from the bits
  // themselves instead of being assumed from spawn order.
  const ecs::Entity least = reused.to_bits() < second.to_bits() ? reused : second;

  ReviewNexusAttack r;
  nexus_fixture(m.w(), r, one_tile_map(sim::MapId::VadarovoTemple));
  ASSERT_FALSE(r.failure) << *r.failure;
  ASSERT_TRUE(r.ready_real);
  EXPECT_EQ(r.enemy, least);
  EXPECT_EQ(r.local, m.local);
  EXPECT_EQ(r.own_nexus, m.red_node);
  EXPECT_EQ(r.site, 0);
  EXPECT_EQ(r.team, sim::Team::Red);
  EXPECT_EQ(r.enemy_level, 7);
  m.app.frame();  // the removals were made at once; a frame later they still hold
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<sim::Player>>(m.w())) {
    EXPECT_FALSE(m.w().has<sim::Bot>(e));
    EXPECT_EQ(*m.w().get<sim::MoveIntent>(e), sim::MoveIntent{});
    EXPECT_EQ(m.w().get<sim::Velocity>(e)->value, Vec3(0.0f));
    EXPECT_FALSE(m.w().get<sim::BiasIntent>(e)->request);
    EXPECT_FALSE(m.w().get<sim::CastIntent>(e)->fire);
    EXPECT_TRUE(m.w().get<sim::BiasChannel>(e)->is_idle());
  }
  // The enemy was spawned at (6, 6) or (7, 7), so standing at (1, 1) shows that it was moved onto
  // the Red node.
  const Vec3 stand = m.w().get<scene::Transform>(least)->translation;
  EXPECT_EQ(stand.x, 1.0f);
  EXPECT_EQ(stand.z, 1.0f);
  // The generator state is pinned exactly, so the rolls of every run start from the same point and
  // a change of seed fails here.
  EXPECT_EQ(m.w().resource<sim::SimRng>(), (sim::SimRng{0x1a08ee1184ba6d32ull, 0x14057b7ef767814full}));
  EXPECT_EQ(m.w().resource<LookState>().yaw, std::numbers::pi_v<float>);
  EXPECT_EQ(m.w().resource<ui::UiScale>().value, 1.0f);
  const auto& win = *m.w().get<window::Window>(m.app.window());
  EXPECT_EQ(win.resolution.physical_width, 800u);
  EXPECT_EQ(win.resolution.physical_height, 600u);
  // The single shot is due one second after the fixture became ready, on the same real-time clock
  // as ready_real.
  ASSERT_EQ(m.w().resource<ShotSchedule>().marks.size(), 1u);
  EXPECT_EQ(m.w().resource<ShotSchedule>().marks[0], static_cast<float>(*r.ready_real + 1.0));
}

// The other fixture tests use a made-up tile. This one checks the real temple, where a node
// without a footprint or with low headroom would make the fixture refuse the match.
TEST(NexusReviewFixture, EveryTempleNodeHasRoomForTheEnemyToStandOn) {
  const sim::MapDef temple = sim::map_def(sim::MapId::VadarovoTemple);
  ASSERT_TRUE(temple.grid);
  for (const Vec3& node : temple.nodes) {
    const auto room = temple.grid->clearance_at(node, 0.45f);
    ASSERT_TRUE(room);
    EXPECT_GE(room->top - room->floor, 2.0f);
  }
}

// Each row spoils one condition of an otherwise fitting match and expects the refusal that belongs
// to it.
TEST(NexusReviewFixture, RefusesMatchesThatCannotServe) {
  struct Case {
    const char* what;
    int players;  // besides the local one
    std::uint8_t bias;
    std::optional<sim::MapDef> map;
    bool enemy = true;
    const char* failure;
  };
  // The player count leaves out the local one, so 2 makes three in all. The default map has no
  // grid, and the last row's ceiling of 48 leaves 1.5 units of headroom.
  const Case cases[] = {
      {"three players", 2, 100, one_tile_map(sim::MapId::VezuviroKeep), true,
       "review needs initial full own Nexus and four arena Player records"},
      {"bias 99", 3, 99, one_tile_map(sim::MapId::VezuviroKeep), true,
       "review needs initial full own Nexus and four arena Player records"},
      {"no enemy", 3, 100, one_tile_map(sim::MapId::VezuviroKeep), false,
       "living enemy with ordinary movement/bias inputs missing"},
      {"no grid", 3, 100, sim::MapDef{}, true, "own Nexus has no physical standing footprint"},
      {"ceiling 1.5 above the floor", 3, 100, one_tile_map(sim::MapId::VezuviroKeep, 48), true,
       "own Nexus footprint lacks finite standing headroom"},
  };
  for (const Case& c : cases) {
    Match m;
    m.w().get_mut<sim::BiasNode>(m.red_node)->bias = c.bias;
    // At most the first added player is Blue and the others are Red, so the row without an enemy
    // has four living players and still no candidate.
    for (int i = 0; i < c.players; ++i)
      m.player(c.enemy && i == 0 ? sim::Team::Blue : sim::Team::Red, {4.0f, 1.0f, 4.0f});
    ReviewNexusAttack r;
    nexus_fixture(m.w(), r, *c.map);
    EXPECT_EQ(r.failure.value_or("none"), c.failure) << c.what;
    // A refused match must not look ready, because the verdict's 30 second wait is counted from
    // ready_real.
    EXPECT_FALSE(r.ready_real) << c.what;
  }
}

// The driver is called directly, without a schedule. A failure makes the verdict due at once, even
// at time zero, and the result object is still written, with no observations and a null enemy.
TEST(NexusReviewFixture, ADemoArenaOrAFinishedMatchFailsOnTheFirstTickAndTheVerdictFollows) {
  Match m;
  m.w().insert_resource(one_tile_map(sim::MapId::DemoArena));
  m.w().insert_resource(sim::MatchState{});
  m.w().insert_resource(ReviewNexusAttack{});
  drive_nexus_attack_review(m.w());
  const auto& r = m.w().resource<ReviewNexusAttack>();
  EXPECT_EQ(r.failure, "review requires an ordinary ongoing source-map session, without spell lab");
  EXPECT_TRUE(nexus_verdict_due(r, 0.0, false));
  const core::json::Value result = nexus_result(r, 0.0, false);
  EXPECT_EQ(result.find("passed")->as_bool(), false);
  EXPECT_TRUE(result.find("observations")->as_array()->empty());
  EXPECT_TRUE(result.find("enemy")->is_null());
}

// Two checks work in turn. The first looks at the outcome alone: right site, hostile, successful,
// with a nonzero amount. The second also wants the chosen enemy, a made request, a first hit and a
// node that agrees. A hit by another player therefore qualifies but is not accepted.
TEST(NexusReviewDamage, OnlyTheFirstHostileHitOfTheEnemyOnAFullOwnNexusIsAccepted) {
  const ecs::Entity enemy{5, 0}, other{6, 0};
  ReviewNexusAttack r;
  r.site = 0;
  r.team = sim::Team::Red;
  r.enemy = enemy;
  r.requested = true;
  struct Case {
    NexusDamage outcome;
    bool qualifies;
    std::uint8_t count_before;
    std::optional<std::uint8_t> bias;  // the node now
    bool accepted;
  };
  const Case cases[] = {
      {{enemy, 0, 12, 88, true, true}, true, 0, 88, true},
      {{enemy, 0, 12, 88, true, true}, true, 1, 76, false},   // a second hit
      {{enemy, 0, 12, 80, true, true}, true, 0, 88, false},   // reported bias disagrees with the node
      {{enemy, 0, 12, 88, true, true}, true, 0, 90, false},   // amount and bias do not add up to 100
      {{enemy, 0, 12, 88, true, true}, true, 0, std::nullopt, false},  // the node is gone
      {{other, 0, 12, 88, true, true}, true, 0, 88, false},   // someone else
      {{enemy, 1, 12, 88, true, true}, false, 0, 88, false},  // another site
      {{enemy, 0, 12, 88, true, false}, false, 0, 88, false}, // own team's roll
      {{enemy, 0, 0, 100, true, true}, false, 0, 100, false}, // nothing moved
      {{enemy, 0, 12, 88, false, true}, false, 0, 88, false}, // a failed roll
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nexus_damage_qualifies(r, c.outcome), c.qualifies);
    // The count given to the second check already includes the hit being judged, so a first hit
    // arrives with 1 and a second with 2.
    ReviewNexusAttack counted = r;
    counted.actual_damage_count = static_cast<std::uint8_t>(c.count_before + 1);
    // Acceptance is asked only for outcomes that qualify, so in the other rows the accepted column
    // is not read.
    if (c.qualifies) {
      EXPECT_EQ(nexus_damage_accepted(counted, c.outcome, c.bias ? std::optional(sim::Team::Red) : std::nullopt, c.bias),
                c.accepted);
    }
  }
  // This is the accepted hit of the first row again; only the missing request turns it down.
  ReviewNexusAttack unrequested = r;
  unrequested.requested = false;
  unrequested.actual_damage_count = 1;
  EXPECT_FALSE(nexus_damage_accepted(unrequested, {enemy, 0, 12, 88, true, true}, sim::Team::Red, 88));
}

TEST(NexusReviewCapture, AStageIsValidOnlyWithItsWarningA800x600WindowScaleOneAndItsLights) {
  // The window is 1600x1200 physical pixels at scale 2, which is 800x600 logical. The warning is
  // an optional so that an empty value can mean that there was not exactly one warning node.
  const auto facts = [](std::optional<bool> warning, bool dark) {
    NexusCaptureFacts f;
    f.warning_visible = warning;
    f.window = NexusCaptureFacts::WindowFacts{1600, 1200, 2.0f};
    f.ambient = {dark ? 16.0f : 700.0f};
    f.illuminance = {dark ? 400.0f : 20000.0f, dark ? 400.0f : 20000.0f};
    return f;
  };
  // The five stages in order: bright without the warning, bright with it, two dark ones with it,
  // and dark once it has gone. Neither the warning nor the light level settles a stage by itself.
  EXPECT_TRUE(nexus_stage_valid(facts(false, false), 0));
  EXPECT_TRUE(nexus_stage_valid(facts(true, false), 1));
  EXPECT_TRUE(nexus_stage_valid(facts(true, true), 2));
  EXPECT_TRUE(nexus_stage_valid(facts(true, true), 3));
  EXPECT_TRUE(nexus_stage_valid(facts(false, true), 4));
  EXPECT_FALSE(nexus_stage_valid(facts(true, true), 4)) << "the warning still up at expired-dark";
  EXPECT_FALSE(nexus_stage_valid(facts(true, false), 0));
  EXPECT_FALSE(nexus_stage_valid(facts(std::nullopt, false), 0)) << "not exactly one warning node";
  EXPECT_FALSE(nexus_stage_valid(facts(true, false), 2)) << "still bright";
  auto resized = facts(false, false);
  // At scale 2 this is 850 logical pixels wide, so the size no longer fits.
  resized.window->physical_width = 1700;
  EXPECT_FALSE(nexus_stage_valid(resized, 0));
  auto no_window = facts(false, false);
  no_window.window.reset();
  EXPECT_FALSE(nexus_stage_valid(no_window, 0));
  auto scaled = facts(false, false);
  scaled.ui_scale = 1.25f;
  EXPECT_FALSE(nexus_stage_valid(scaled, 0));
  auto unlit = facts(false, false);
  unlit.ambient.clear();
  EXPECT_FALSE(nexus_stage_valid(unlit, 0));
  // Two dark lights and one bright one: every light has to match the stage, not just the first.
  auto mixed = facts(true, true);
  mixed.illuminance.push_back(20000.0f);
  EXPECT_FALSE(nexus_stage_valid(mixed, 2));

  EXPECT_EQ(nexus_stage_name(0), "baseline");
  EXPECT_EQ(nexus_stage_name(4), "expired-dark");
  // An index past the last stage keeps the last name instead of failing.
  EXPECT_EQ(nexus_stage_name(7), "expired-dark");
  // The time is written in its shortest form, so 13.0 loses its fraction. Code that looks for the
  // saved file has to build the name the same way.
  EXPECT_EQ(shot_file_name(12.5f), "brindlemar_shot_12.5s.png");
  EXPECT_EQ(shot_file_name(13.0f), "brindlemar_shot_13s.png");
}

// Each limit is tested just before and exactly at its end. Started at 10, the whole run ends at
// 130; ready at 20, the wait for damage ends at 50.
TEST(NexusReviewVerdict, IsDueAt120sOverall30sWithoutDamage9sAfterItOr7sOnceSaved) {
  ReviewNexusAttack waiting;
  waiting.started_real = 10.0;
  EXPECT_FALSE(nexus_verdict_due(waiting, 129.9, false));
  EXPECT_TRUE(nexus_verdict_due(waiting, 130.0, false));

  ReviewNexusAttack ready = waiting;
  ready.ready_real = 20.0;
  EXPECT_FALSE(nexus_verdict_due(ready, 49.9, false));
  EXPECT_TRUE(nexus_verdict_due(ready, 50.0, false));

  // Damage replaces the 30 second wait, so a hit at 45 keeps the run going past 50. It then ends
  // at 52 if the shots are saved, or at 54 if they are not.
  ReviewNexusAttack hit = ready;
  hit.actual_damage_at = 45.0;
  EXPECT_FALSE(nexus_verdict_due(hit, 51.9, true));
  EXPECT_TRUE(nexus_verdict_due(hit, 52.0, true));
  EXPECT_FALSE(nexus_verdict_due(hit, 53.9, false));
  EXPECT_TRUE(nexus_verdict_due(hit, 54.0, false));

  ReviewNexusAttack failed;
  failed.failure = "review enemy died";
  EXPECT_TRUE(nexus_verdict_due(failed, 0.0, false));
}

// The record starts out passing, and each copy then breaks one condition, so every expectation
// points at a single requirement.
TEST(NexusReviewVerdict, PassesOnlyWithOneHitTheCancelledRepeatAndFiveValidSavedStages) {
  ReviewNexusAttack r;
  r.requested = true;
  r.actual_damage_count = 1;
  r.normal_movement_canceled_repeat = true;
  for (int i = 0; i < 5; ++i) r.observations.push_back(core::json::Object{{"stage_valid", true}});
  EXPECT_TRUE(nexus_passed(r, true));
  EXPECT_FALSE(nexus_passed(r, false));
  auto twice = r;
  twice.actual_damage_count = 2;
  EXPECT_FALSE(nexus_passed(twice, true));
  auto repeat = r;
  repeat.normal_movement_canceled_repeat = false;
  EXPECT_FALSE(nexus_passed(repeat, true));
  // One invalid stage among five is enough to fail, wherever it stands in the list.
  auto invalid = r;
  invalid.observations[3] = core::json::Object{{"stage_valid", false}};
  EXPECT_FALSE(nexus_passed(invalid, true));
  auto four = r;
  four.observations.pop_back();
  EXPECT_FALSE(nexus_passed(four, true));
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
