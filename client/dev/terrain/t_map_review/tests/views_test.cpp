// The named spawn views and the Ruins route trace, on a bare world with the systems run by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "client/dev/terrain/t_map_review/route_trace.hpp"
#include "client/dev/terrain/t_map_review/spawn_view.hpp"
#include "client/testing/support.hpp"
#include "core/json.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::t_map_review {
namespace {

using namespace engine;
using sim::MapId;
using test_support::LogCapture;
using test_support::logged;

// Each view test starts from a world holding a pending view, a map and a look of 0.25/0.125. None
// of the named views yields those two numbers, so a look that was left alone can be told from one
// that was turned.
struct ViewRig {
  ecs::World w;
  std::unique_ptr<ecs::System> apply = ecs::make_system(apply_spawn_wall_view);
  std::unique_ptr<ecs::System> arm = ecs::make_system(arm_spawn_wall_view);

  ViewRig(NamedView view, MapId map) {
    w.insert_resource(SpawnWallView{.pending = true, .view = view});
    sim::MapDef def;
    def.id = map;
    w.insert_resource(def);
    w.insert_resource(LookState{0.25f, 0.125f});
  }
  // Runs the apply system alone. The arm system never runs by itself here; a test that needs it
  // calls it through the public member.
  void frame() { ecs::run_system_once(w, *apply); }
  ecs::Entity player(Vec3 at) { return w.spawn(LocalPlayer{}, scene::Transform::from_translation(at)); }
  const LookState& look() { return w.resource<LookState>(); }
  bool pending() { return w.resource<SpawnWallView>().pending; }
};

TEST(SpawnWallView, TurnsTheLookOnceOnItsMapAndLeavesThePlayerWhereItStands) {
  struct Case {
    NamedView view;
    MapId map;
    float yaw, pitch;
    std::string line;
  };
  // The expected angles are radians in float: -65 degrees is -65 * pi / 180 = -1.1344640 and -PI/2
  // is -1.5707964. They are compared exactly, not within a tolerance, so the view's own constants
  // must round to the same floats.
  const Case cases[] = {
      {NamedView::SpawnWall, MapId::VadarovoTemple, -1.1344640f, 0.0f,
       "T map spawn-wall review: one-time diagnostic yaw=-65deg pitch=0 at unchanged actor Vec3(1.5, 2.0, -3.25); "
       "normal input follows"},
      {NamedView::SpawnFloor, MapId::VadarovoTemple, 3.1415927f, -0.55f,
       "T map spawn-floor review: one-time diagnostic yaw=PI pitch=-0.55 at unchanged actor Vec3(1.5, 2.0, -3.25); "
       "normal input follows"},
      {NamedView::SpawnFloor73, MapId::VadarovoTemple, 0.0f, -0.55f,
       "T map spawn-floor73 review: one-time diagnostic yaw=0 pitch=-0.55 at unchanged actor Vec3(1.5, 2.0, -3.25); "
       "normal input follows"},
      {NamedView::RuinsRouteEast, MapId::RorivuzeziRuins, -1.5707964f, 0.0f,
       "T map ruins-route-east review: one-time yaw=-PI/2 pitch=0 at unchanged actor Vec3(1.5, 2.0, -3.25); "
       "ordinary input follows"},
  };
  for (const Case& c : cases) {
    // A new capture for each case, made before the rig, lets the log checks below expect exactly
    // one line and not a sum over the cases.
    LogCapture log;
    ViewRig rig(c.view, c.map);
    const ecs::Entity p = rig.player({1.5f, 2.0f, -3.25f});
    rig.frame();
    EXPECT_EQ(rig.look().yaw, c.yaw);
    EXPECT_EQ(rig.look().pitch, c.pitch);
    EXPECT_FALSE(rig.pending());
    EXPECT_EQ(rig.w.get<scene::Transform>(p)->translation, Vec3(1.5f, 2.0f, -3.25f));
    EXPECT_EQ(logged(log, "info", "T map "), std::vector<std::string>{c.line});
    // Mouse look takes over: the view is not applied again.
    rig.w.resource_mut<LookState>()->yaw = 0.5f;
    rig.frame();
    EXPECT_EQ(rig.look().yaw, 0.5f);
    EXPECT_EQ(logged(log, "info", "T map ").size(), 1u);
  }
}

TEST(SpawnWallView, WaitsForExactlyOneLocalPlayerAndGivesUpOnAnotherMap) {
  ViewRig late(NamedView::SpawnFloor73, MapId::VadarovoTemple);
  // No player exists yet. The request has to survive such a frame with the look untouched, or a
  // view asked for before the avatar appears would be lost.
  late.frame();
  EXPECT_TRUE(late.pending());
  EXPECT_EQ(late.look().yaw, 0.25f);
  late.player({0, 1, 0});
  const ecs::Entity second = late.player({0, 1, 2});
  late.frame();
  EXPECT_TRUE(late.pending()) << "two local players";
  // With one of the two players gone the choice is unambiguous, and the same pending request now
  // goes through without being armed again.
  late.w.despawn(second);
  late.frame();
  EXPECT_FALSE(late.pending());
  EXPECT_EQ(late.look().pitch, -0.55f);

  LogCapture log;
  // A Ruins view on the Temple map. Unlike a missing player, this does not wait: the request is
  // dropped, with no turn of the look and no log line.
  ViewRig elsewhere(NamedView::RuinsRouteEast, MapId::VadarovoTemple);
  elsewhere.player({0, 1, 0});
  elsewhere.frame();
  EXPECT_FALSE(elsewhere.pending());
  EXPECT_EQ(elsewhere.look().yaw, 0.25f);
  EXPECT_TRUE(logged(log, "info", "T map ").empty());
}

TEST(SpawnWallView, EnteringTheGameAgainAppliesItAgain) {
  ViewRig rig(NamedView::SpawnWall, MapId::VadarovoTemple);
  rig.player({0, 1, 0});
  rig.frame();
  // A yaw of 2.0 stands for a look the player has turned since. Arming sets the request pending
  // again, and the next frame overwrites that look with the view's -1.1344640.
  rig.w.resource_mut<LookState>()->yaw = 2.0f;
  ecs::run_system_once(rig.w, *rig.arm);
  EXPECT_TRUE(rig.pending());
  rig.frame();
  EXPECT_EQ(rig.look().yaw, -1.1344640f);
}

// Holds what the trace reads: a real-time clock, the Ruins map, a fresh trace state at stage
// material-04 and a look. The player is optional, so that a test can start the trace before one
// exists.
struct TraceRig {
  ecs::World w;
  std::unique_ptr<ecs::System> trace = ecs::make_system(trace_ruins_route);
  ecs::Entity player;

  explicit TraceRig(bool with_player = true) {
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(sim::map_def(MapId::RorivuzeziRuins));
    w.insert_resource(RuinsRouteTrace{.stage = "material-04"});
    w.insert_resource(LookState{-1.5f, 0.25f});
    // Comes after the map is inserted, because spawn_player reads the first spawn point from the
    // MapDef resource.
    if (with_player) spawn_player();
  }
  void spawn_player() {
    const Vec3 at = w.resource<sim::MapDef>().spawns[0];
    player = w.spawn(LocalPlayer{}, scene::Transform::from_translation(at), sim::Velocity{{1, 0, 0}},
                     sim::MoveIntent{.wish_dir = {1, 0, 0}, .yaw = 0.5f, .run = true}, sim::Team::Blue,
                     sim::Health{80, 100});
  }
  // Sets the clock to an absolute time instead of advancing it. The cast drops fractions of a
  // nanosecond and needs a value of zero or more, since the counter is unsigned.
  void at(double seconds) { w.resource<app::Time<app::Real>>().elapsed_ns = static_cast<std::uint64_t>(seconds * 1e9); }
  void frame(double seconds) {
    at(seconds);
    ecs::run_system_once(w, *trace);
  }
  RuinsRouteTrace& state() { return w.resource<RuinsRouteTrace>(); }
};

// Collects the sample records in log order as parsed JSON. The brace in the search text keeps
// T_RUINS_ROUTE_TRACE_STOP lines out, and the cut after the prefix leaves that brace in place as
// the start of the object. A line that does not parse fails the test and is left out of the
// result.
std::vector<core::json::Value> samples(LogCapture& log) {
  std::vector<core::json::Value> out;
  for (const std::string& line : logged(log, "info", "T_RUINS_ROUTE_TRACE {")) {
    auto v = core::json::read(line.substr(std::string("T_RUINS_ROUTE_TRACE ").size()));
    EXPECT_TRUE(v) << line;
    if (v) out.push_back(*v.value);
  }
  return out;
}

TEST(RuinsRouteTrace, SamplesATenthOfASecondApartWithTheWholeRecord) {
  LogCapture log;
  TraceRig rig;
  rig.w.spawn(PlayerCamera{}, scene::Transform::from_xyz(1, 2, 3));
  // The gap is measured from the last sample taken, not from a fixed grid of tenths: 5.11 is 0.11
  // after 5.0 and 5.22 is 0.11 after 5.11, but 5.3 is only 0.08 after 5.22. On a grid starting at
  // 5.0, the frame at 5.3 would have been due.
  for (double t : {5.0, 5.05, 5.11, 5.22, 5.3}) rig.frame(t);
  const auto got = samples(log);
  ASSERT_EQ(got.size(), 3u) << "5.0, 5.11 and 5.22; 5.05 and 5.3 are too early";
  EXPECT_EQ(rig.state().samples, 3u);
  const core::json::Value& first = got[0];
  EXPECT_EQ(*first.find("sample")->as_u64(), 0u);
  EXPECT_EQ(*first.find("trace_seconds")->as_f64(), 0.0);
  EXPECT_EQ(*first.find("real_seconds")->as_f64(), 5.0);
  EXPECT_EQ(*first.find("map")->as_string(), "RorivuzeziRuins");
  EXPECT_EQ(*first.find("stage")->as_string(), "material-04");
  EXPECT_EQ(*first.find("team")->as_string(), "Blue");
  EXPECT_EQ(*first.find("live")->as_bool(), true);
  EXPECT_EQ(*first.find("run")->as_bool(), true);
  // This is the float 0.45 widened to double. The record carries the radius without rounding it to
  // a shorter decimal.
  EXPECT_EQ(*first.find("radius")->as_f64(), 0.44999998807907104);
  EXPECT_EQ(*first.find("entity")->as_u64(), rig.player.to_bits());
  EXPECT_TRUE(first.find("grid_clearance")->as_array()) << "the spawn stands on the grid";
  EXPECT_TRUE(first.find("terrain_replacements")->is_null()) << "no admitted review";
  EXPECT_FALSE(*first.find("scenes_ready")->as_bool()) << "no scene roots";
  EXPECT_EQ(core::json::write(*first.find("look")), "[-1.5,0.25]");
  EXPECT_EQ(core::json::write(*first.find("camera_local_transform")),
            R"({"position":[1.0,2.0,3.0],"rotation_xyzw":[0.0,0.0,0.0,1.0]})");
  // Keys in byte order, compact.
  const std::string line = logged(log, "info", "T_RUINS_ROUTE_TRACE {")[0];
  // Finding the key exactly at the prefix length shows that it is the first one in the object,
  // with no space after the brace.
  EXPECT_EQ(line.find("{\"camera_local_transform\":"), std::string("T_RUINS_ROUTE_TRACE ").size());
  // The closing brace right after the yaw pins these as the last two keys of their object.
  EXPECT_NE(line.find(R"("wish_dir":[1.0,0.0,0.0],"yaw":0.5})"), std::string::npos) << line;
  EXPECT_EQ(*got[2].find("sample")->as_u64(), 2u);
}

TEST(RuinsRouteTrace, ALowFrameRateSamplesEveryFrame) {
  LogCapture log;
  TraceRig rig;
  // Steps of 0.15 s are longer than the 0.1 s gap, so each frame is due. Each yields one sample;
  // the time beyond the gap does not produce extra ones.
  for (double t : {0.0, 0.15, 0.3, 0.45}) rig.frame(t);
  EXPECT_EQ(samples(log).size(), 4u);
}

TEST(RuinsRouteTrace, NoPlayerTakesNoSampleButTheBoundCountsFromTheFirstFrame) {
  LogCapture log;
  TraceRig rig(false);
  // The first frame fixes the start at 10.0 although there is nobody to sample, so the 180 s run
  // out at 190.0 however late the player appears.
  rig.frame(10.0);
  rig.frame(12.0);
  EXPECT_EQ(rig.state().samples, 0u);
  EXPECT_EQ(rig.state().start, 10.0);
  rig.spawn_player();
  // 179.9 s after the start, which is still inside the bound.
  rig.frame(189.9);
  EXPECT_EQ(rig.state().samples, 1u);
  // Exactly 180.0 s after the start: stopped, without a sample.
  rig.frame(190.0);
  EXPECT_TRUE(rig.state().stopped);
  EXPECT_EQ(rig.state().samples, 1u);
  EXPECT_EQ(logged(log, "info", "T_RUINS_ROUTE_TRACE_STOP"),
            std::vector<std::string>{"T_RUINS_ROUTE_TRACE_STOP bounded180s samples=1"});
  rig.frame(300.0);
  // The shorter search text matches both kinds of line: the one sample and the one stop. The frame
  // at 300.0 added neither a sample nor a second stop.
  EXPECT_EQ(logged(log, "info", "T_RUINS_ROUTE_TRACE").size(), 2u) << "stopped for good";
}

TEST(RuinsRouteTrace, ADeadOrRespawningPlayerIsNotLive) {
  struct Case {
    const char* what;
    float health;
    bool respawning;
    bool live;
  };
  // The respawning row has full health, so the marker alone must make the player not live. The NaN
  // row catches a health check written the wrong way round: NaN compares false with everything, so
  // a test for "zero or less means dead" would let it through as live.
  const Case cases[] = {
      {"alive", 80.0f, false, true},
      {"zero health", 0.0f, false, false},
      {"respawning", 100.0f, true, false},
      {"NaN health", std::nanf(""), false, false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    TraceRig rig;
    rig.w.get_mut<sim::Health>(rig.player)->current = c.health;
    if (c.respawning) rig.w.insert(rig.player, sim::Respawning{3.0f});
    rig.frame(1.0);
    const auto got = samples(log);
    // A player who is not live is still sampled; the state is recorded in the sample instead of
    // suppressing it.
    ASSERT_EQ(got.size(), 1u) << c.what;
    EXPECT_EQ(*got[0].find("live")->as_bool(), c.live) << c.what;
    EXPECT_EQ(*got[0].find("respawning")->as_bool(), c.respawning) << c.what;
  }
}

TEST(RuinsRouteTrace, ANonFiniteIntentSkipsTheFrameAndAnotherMapStopsIt) {
  LogCapture log;
  TraceRig rig;
  rig.w.get_mut<sim::MoveIntent>(rig.player)->yaw = std::nanf("");
  rig.frame(1.0);
  EXPECT_EQ(rig.state().samples, 0u);
  // The intent is still NaN here, yet the trace stops, so the map is checked even on a frame that
  // could not be sampled.
  rig.w.resource<sim::MapDef>().id = MapId::VadarovoTemple;
  rig.frame(2.0);
  EXPECT_TRUE(rig.state().stopped);
  // Map and intent are both good again, which shows that the stop is final and not a pause until
  // the Ruins come back.
  rig.w.resource<sim::MapDef>().id = MapId::RorivuzeziRuins;
  rig.w.get_mut<sim::MoveIntent>(rig.player)->yaw = 0.0f;
  rig.frame(3.0);
  EXPECT_EQ(rig.state().samples, 0u);
  EXPECT_EQ(logged(log, "info", "T_RUINS_ROUTE_TRACE"), std::vector<std::string>{"T_RUINS_ROUTE_TRACE_STOP map_changed"});
}

}  // namespace
}  // namespace brindlemar::client::t_map_review
