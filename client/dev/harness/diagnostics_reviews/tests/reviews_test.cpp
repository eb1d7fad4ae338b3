// The lift, glacier corridor and face-remote reviews: tile choice, the timeline's edges, the start
// poses and the corridor's two stops, and which remote player the view turns to.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "client/dev/harness/diagnostics_reviews/corridor_review.hpp"
#include "client/dev/harness/diagnostics_reviews/face_remote_review.hpp"
#include "client/dev/harness/diagnostics_reviews/lift_review.hpp"
#include "client/dev/harness/diagnostics_reviews/plugin.hpp"
#include "client/diagnostics/plugin.hpp"
#include "client/testing/flow_app.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::diagnostics {
namespace {

using namespace engine;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;

// The views borrow the characters of rows, which is held by value so that they stay valid until
// the return. With the origin at 0, 0 and tiles 2 units wide, the lift cell {3, 3} has its centre
// at x 7, z 7.
sim::TileGrid grid_of(std::vector<std::string> rows, std::vector<sim::TileCell> lifts = {}) {
  std::vector<std::string_view> views(rows.begin(), rows.end());
  return sim::TileGrid::from_rows(views, 0.0f, 0.0f).with_levitators(lifts);
}

TEST(LiftReview, TheNearestLevitatorWinsAndOnATieTheLowestRowThenColumn) {
  const std::vector<std::string> open(5, ".....");
  // Cell {2, 1} gives (5, 1, 3): two units per tile plus one to reach the middle.
  const auto centre = [](int col, int row) { return Vec3(2.0f * col + 1.0f, 1.0f, 2.0f * row + 1.0f); };
  struct Case {
    std::vector<sim::TileCell> lifts;
    Vec3 from;
    std::optional<Vec3> chosen;
  };
  // In both tie cases the winner is listed last, so taking the first lift in the list would fail.
  // The third case shows that row order matters only at equal distance: from (7, 7) the lift at
  // (9, 9) is about 2.8 units off and beats the one at (1, 1), about 8.5 off, despite its higher
  // row.
  const Case cases[] = {
      {{{2, 3}, {3, 2}, {1, 2}, {2, 1}}, centre(2, 2), centre(2, 1)},  // four at 2 units: lowest row
      {{{3, 1}, {1, 1}}, centre(2, 1), centre(1, 1)},                  // same row: lowest column
      {{{4, 4}, {0, 0}}, centre(3, 3), centre(4, 4)},
      {{}, centre(2, 2), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = nearest_levitator(grid_of(open, c.lifts), c.from);
    // An assertion, not an expectation, because the lines below read c.chosen whenever got holds a
    // value.
    ASSERT_EQ(got.has_value(), c.chosen.has_value());
    if (got) {
      EXPECT_EQ(got->x, c.chosen->x);
      EXPECT_EQ(got->z, c.chosen->z);
    }
  }
}

TEST(LiftReview, JumpFrom0Point6To3Point6AndDescendFrom5Point6To10Point6) {
  struct Case {
    float t;
    LiftInputs held;
  };
  // Each span includes its start and excludes its end: 0.6 already jumps, 3.6 no longer does.
  // Between the two spans and after 10.6 nothing is held, and the timeline does not repeat, as 500
  // s shows.
  const Case cases[] = {{0.0f, {}},          {0.59f, {}},         {0.6f, {true, false}},  {3.59f, {true, false}},
                        {3.6f, {}},          {5.59f, {}},         {5.6f, {false, true}},  {10.59f, {false, true}},
                        {10.6f, {}},         {500.0f, {}}};
  for (const Case& c : cases) EXPECT_EQ(lift_inputs(c.t), c.held) << c.t;
}

// A bare match that starts in the InGame state and advances 50 ms a frame. By the times noted in
// the tests the first frame adds none, so n frames in all make (n - 1) * 0.05 s: 14 frames are
// 0.65 s.
struct Match {
  FlowApp app{FlowOptions{.first = AppState::InGame, .frame_ns = 50'000'000}};
  explicit Match(sim::MapDef map) {
    app.app().configure_sets(app::FixedUpdate, app::sets(sim::SimSet::Ai, sim::SimSet::Input).chain());
    // The tests set and read the look directly, so it has to exist before the first frame.
    app.app().init_resource<LookState>();
    app.app().insert_resource(std::move(map));
  }
  // Spawned falling at 3 units a second, so that a later velocity of zero proves the review
  // cleared it and did not just find it so.
  ecs::Entity player(Vec3 at) {
    return app.w().spawn(LocalPlayer{}, sim::Player{}, scene::Transform::from_translation(at), sim::MoveIntent{},
                         sim::Velocity{Vec3(0.0f, -3.0f, 0.0f)});
  }
};

// Sixteen open tiles with a single lift in the far corner, away from the player's spawn at (1, 1,
// 1), so a start on the lift is visible as a move to (7, 1, 7).
sim::MapDef lift_map() {
  sim::MapDef map;
  map.id = sim::MapId::VadarovoTemple;
  map.grid = grid_of(std::vector<std::string>(4, "...."), {{3, 3}});
  return map;
}

TEST(LiftReview, StartsOnTheLiftAndHoldsTheTimelineLoggingEachSecond) {
  LogCapture log;
  Match m(lift_map());
  ReviewKnobs knobs;
  knobs.lift = true;
  m.app.add(DiagnosticsPlugin{});
  m.app.add(DiagnosticsReviewPlugin{knobs});
  const auto me = m.player({1, 1, 1});
  // Set before the first frame to show that the review replaces the pitch of the look but keeps
  // its yaw.
  m.app.w().resource<LookState>().yaw = 0.25f;
  m.app.frame(2);  // three steps
  EXPECT_EQ(m.app.w().get<scene::Transform>(me)->translation, Vec3(7.0f, 1.0f, 7.0f));
  EXPECT_EQ(m.app.w().get<sim::Velocity>(me)->value, Vec3(0.0f));
  EXPECT_EQ(m.app.w().resource<LookState>().pitch, -0.8f);
  // Only the yaw of the look reaches the intent. Its pitch stays at the default although the look
  // now points down by 0.8, and jump is still off because the time is before 0.6 s.
  EXPECT_EQ(*m.app.w().get<sim::MoveIntent>(me), (sim::MoveIntent{.yaw = 0.25f}));
  EXPECT_EQ(test_support::logged(log, "info", "lift-review: starting"),
            std::vector<std::string>{"lift-review: starting at Vec3(7.0, 1.0, 7.0)"});
  // Fourteen frames in all: past the jump edge at 0.6 s but short of the first whole second, so
  // the input is held and no progress line is out yet.
  m.app.frame(12);  // 0.65 s
  EXPECT_TRUE(m.app.w().get<sim::MoveIntent>(me)->jump);
  EXPECT_TRUE(test_support::logged(log, "info", "lift-review: t=").empty());
  m.app.frame(8);  // 1.05 s
  // One line for the one whole second passed. Height and speed are unchanged because jump is only
  // held in the intent here; nothing in this app turns it into motion.
  EXPECT_EQ(test_support::logged(log, "info", "lift-review: t="),
            std::vector<std::string>{"lift-review: t=1, y=1.000, vertical_speed=0.000"});
}

TEST(LiftReview, WithoutOneLocalPlayerOrALiftNothingMovesOrAdvances) {
  LogCapture log;
  sim::MapDef no_lift = lift_map();
  no_lift.grid = grid_of(std::vector<std::string>(4, "...."));
  Match m(no_lift);
  ReviewKnobs knobs;
  knobs.lift = true;
  m.app.add(DiagnosticsPlugin{});
  m.app.add(DiagnosticsReviewPlugin{knobs});
  const auto me = m.player({1, 1, 1});
  // Thirty frames are 1.45 s, beyond both the jump edge at 0.6 s and the first progress line at 1
  // s, so a timeline that ran without a lift would show in the checks below.
  m.app.frame(30);
  EXPECT_EQ(m.app.w().get<scene::Transform>(me)->translation, Vec3(1.0f));
  EXPECT_EQ(m.app.w().get<sim::MoveIntent>(me)->jump, false);
  EXPECT_TRUE(test_support::logged(log, "info", "lift-review").empty());
}

TEST(CorridorReview, Diagonal11StartsAtItsPoseFacingThreeQuartersOfATurnBack) {
  const CorridorPose pose = corridor_pose(ReviewGlacierCorridor::Diagonal11);
  EXPECT_EQ(pose.position, Vec3(-87.5f, 14.0f, -73.5f));
  // Compared exactly, so the expected value is spelled as a float expression; it comes to
  // -2.3561945, the figure in the log line below.
  EXPECT_EQ(pose.yaw, -3.0f * std::numbers::pi_v<float> / 4.0f);
  EXPECT_EQ(corridor_pose(ReviewGlacierCorridor::West).yaw, -std::numbers::pi_v<float> / 2.0f);
  EXPECT_EQ(corridor_name(ReviewGlacierCorridor::Diagonal11), "Diagonal11");
  // Parsing takes the lower-case spelling only, so the text from corridor_name cannot be fed back
  // into corridor_from_text.
  EXPECT_EQ(corridor_from_text("diagonal11"), ReviewGlacierCorridor::Diagonal11);
  EXPECT_EQ(corridor_from_text("Diagonal11"), std::nullopt);

  LogCapture log;
  sim::MapDef glacier;
  glacier.id = sim::MapId::DiderGlacier;
  Match m(glacier);
  Args args;
  // Both this flag and the glacier map are needed, or the review ends the program instead of
  // placing the player.
  args.glacier_lab = true;
  m.app.app().insert_resource(args);
  ReviewKnobs knobs;
  knobs.corridor = ReviewGlacierCorridor::Diagonal11;
  m.app.add(DiagnosticsPlugin{});
  m.app.add(DiagnosticsReviewPlugin{knobs});
  // Spawned far from the pose, so the position check proves a move.
  const auto me = m.player({0, 20, 0});
  m.app.frame(2);
  EXPECT_EQ(m.app.w().get<scene::Transform>(me)->translation, Vec3(-87.5f, 14.0f, -73.5f));
  EXPECT_EQ(m.app.w().get<sim::Velocity>(me)->value, Vec3(0.0f));
  EXPECT_EQ(m.app.w().resource<LookState>().yaw, pose.yaw);
  EXPECT_EQ(test_support::logged(log, "info", "corridor-review: start"),
            std::vector<std::string>{"corridor-review: start=Res(Diagonal11), position=Vec3(-87.5, 14.0, -73.5), "
                                     "yaw=-2.3561945, pitch=0; normal input follows"});
  // Normal input takes over; the per-second line tells what it did.
  m.app.w().get_mut<sim::MoveIntent>(me)->run = true;
  // With the two frames before, this makes 22 frames or 1.05 s, enough for exactly one line.
  m.app.frame(20);
  const auto lines = test_support::logged(log, "info", "corridor-review: t=");
  ASSERT_EQ(lines.size(), 1u);
  // The run flag set above survives, and the intent's yaw is still 0 while the look has turned:
  // after the start the review does not write the intent. Only the beginning of the line is
  // compared; what follows the intent is left open.
  EXPECT_TRUE(lines[0].starts_with("corridor-review: t=1, position=Vec3(-87.5, 14.0, -73.5), velocity=Vec3(0.0, 0.0, 0.0), "
                                   "intent=MoveIntent { wish_dir: Vec3(0.0, 0.0, 0.0), yaw: 0.0, pitch: 0.0, "
                                   "jump: false, run: true, descend: false }"))
      << lines[0];
  EXPECT_FALSE(m.app.app().exit_requested());
}

TEST(CorridorReview, OutsideTheGlacierLabOrWithTheSpellLabTheProgramStopsWithStatusOne) {
  struct Case {
    bool glacier_lab;
    sim::MapId map;
    std::optional<std::string> spell_lab;
    std::optional<std::string> spell_lab_env;
    std::string message;
  };
  // The flag alone is not enough, as the second case has it on another map. The spell lab may be
  // asked for by argument or by environment variable, and either one rules the corridor review out
  // even when the glacier lab is right.
  const Case cases[] = {
      {false, sim::MapId::DiderGlacier, {}, {}, "Corridor review requires --glacier-lab"},
      {true, sim::MapId::VezuviroKeep, {}, {}, "Corridor review requires --glacier-lab"},
      {true, sim::MapId::DiderGlacier, "healer", {}, "Corridor review cannot be combined with spell lab"},
      {true, sim::MapId::DiderGlacier, {}, "", "Corridor review cannot be combined with spell lab"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    sim::MapDef map;
    map.id = c.map;
    Match m(map);
    Args args;
    args.glacier_lab = c.glacier_lab;
    args.spell_lab = c.spell_lab;
    m.app.app().insert_resource(args);
    if (c.spell_lab_env) m.app.app().insert_resource(Env({{"BRINDLEMAR_SPELL_LAB", *c.spell_lab_env}}));
    ReviewKnobs knobs;
    knobs.corridor = ReviewGlacierCorridor::West;
    m.app.add(DiagnosticsPlugin{});
    m.app.add(DiagnosticsReviewPlugin{knobs});
    const auto me = m.player({0, 20, 0});
    m.app.frame(3);
    // Asserted because the next line reads the code through the same optional.
    ASSERT_TRUE(m.app.app().exit_requested()) << c.message;
    EXPECT_EQ(m.app.app().exit_requested()->code, 1);
    // Three frames have run and the list must equal one message, so an error repeated on each
    // frame would fail.
    EXPECT_EQ(test_support::logged(log, "error", ""), std::vector<std::string>{c.message});
    EXPECT_EQ(m.app.w().get<scene::Transform>(me)->translation, Vec3(0, 20, 0)) << "nothing moved";
  }
}

// The calls share one LastSeen and build on each other: a living player's call replaces the
// remembered position, and the next call measures its speed from there. Reordering them changes
// the expected results.
TEST(FaceRemote, CandidatesAreTheLivingVisibleOnesAndMovingMeansFasterThanHalfAUnitASecond) {
  LastSeen seen;
  const ecs::Entity a{1, 0}, b{2, 0};
  const sim::Health dead{0.0f, 100.0f}, alive{5.0f, 100.0f};
  const Vec3 me(0.0f);
  // Dead: skipped and not even remembered.
  EXPECT_FALSE(face_candidate(seen, a, {5, 0, 0}, &dead, me, 0.1f, nullptr));
  EXPECT_FALSE(seen.positions.contains(a));
  // First sight: not moving; no Health counts as alive.
  auto c = face_candidate(seen, a, {5, 0, 0}, nullptr, me, 0.1f, nullptr);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->moving);
  // 0.125 units in 0.25 s is exactly 0.5 per second: not moving; vertical motion does not count.
  EXPECT_FALSE(face_candidate(seen, a, {5.125f, 9, 0}, &alive, me, 0.25f, nullptr)->moving);
  // From the position stored by the call above, 0.25 units along z in 0.25 s is 1 unit a second,
  // over the limit.
  EXPECT_TRUE(face_candidate(seen, a, {5.125f, 9, 0.25f}, &alive, me, 0.25f, nullptr)->moving);
  // Behind a solid tile: hidden, but its position is still remembered.
  const sim::TileGrid wall = grid_of({".....", ".....", "..#..", ".....", "....."});
  // The wall is the tile spanning x 4 to 6 and z 4 to 6. This view runs along z 1 and misses it;
  // the next one runs along x 5 from z 1 to z 9 and goes through it.
  ASSERT_TRUE(face_candidate(seen, b, {9, 1, 1}, &alive, {1, 1, 1}, 0.1f, &wall));
  EXPECT_FALSE(face_candidate(seen, b, {5, 1, 9}, &alive, {5, 1, 1}, 0.1f, &wall));
  EXPECT_EQ(seen.positions.at(b), Vec3(5, 1, 9));
  // Dead, then back far away: the first living frame compares with the last position before death.
  EXPECT_FALSE(face_candidate(seen, a, {50, 0, 50}, &dead, me, 0.1f, nullptr));
  // The last living position was (5.125, 9, 0.25), some 67 units away on the ground, covered in
  // 0.1 s. Had the dead frame stored its own position, the distance would be zero and the player
  // would count as still.
  EXPECT_TRUE(face_candidate(seen, a, {50, 0, 50}, &alive, me, 0.1f, nullptr)->moving);
}

TEST(FaceRemote, TheViewTurnsToTheNearestMovingPlayerElseTheNearest) {
  // A target 0.3 units above the viewer's position gives a level look, so height is measured from
  // that offset. Yaw 0 faces -z.
  const LookState ahead = face_towards({0, 0, 0}, {0, 0.3f, -10});
  EXPECT_EQ(ahead.yaw, 0.0f);
  EXPECT_EQ(ahead.pitch, 0.0f);
  // Yaw grows towards -x. After the 0.3 offset the target is 10 up and 10 across, hence a pitch of
  // a quarter of pi.
  const LookState left = face_towards({0, 0, 0}, {-10, 10.3f, 0});
  EXPECT_FLOAT_EQ(left.yaw, std::numbers::pi_v<float> / 2);
  EXPECT_FLOAT_EQ(left.pitch, std::numbers::pi_v<float> / 4);

  sim::MapDef demo;  // no grid: everyone is visible
  Match m(demo);
  ReviewKnobs knobs;
  knobs.face_remote = true;
  m.app.add(DiagnosticsPlugin{});
  m.app.add(DiagnosticsReviewPlugin{knobs});
  m.player({0, 0, 0});
  // The still player is 5 units away and the walker 20, so distance alone picks the still one and
  // only movement can bring the view to the walker.
  const auto still = m.app.w().spawn(sim::Player{}, scene::Transform::from_xyz(0, 0.3f, -5));
  const auto walker = m.app.w().spawn(sim::Player{}, scene::Transform::from_xyz(20, 0.3f, 0), sim::Health{50, 100});
  m.app.frame(2);
  EXPECT_EQ(m.app.w().resource<LookState>().yaw, 0.0f) << "nobody moved yet: the nearest";
  // One unit within a 50 ms frame is 20 units a second, far above the limit of 0.5.
  m.app.w().get_mut<scene::Transform>(walker)->translation.z = 1.0f;
  m.app.frame();
  EXPECT_FLOAT_EQ(m.app.w().resource<LookState>().yaw, std::atan2(-20.0f, -1.0f)) << "the moving one";
  m.app.w().get_mut<sim::Health>(walker)->current = 0.0f;
  // 0.001 units in 50 ms is 0.02 a second. The shift still changes the expected yaw slightly, so
  // the last check tells a fresh turn to this player from a plain reset to zero.
  m.app.w().get_mut<scene::Transform>(still)->translation.x = 0.001f;  // too slow to move
  m.app.frame();
  EXPECT_FLOAT_EQ(m.app.w().resource<LookState>().yaw, std::atan2(-0.001f, 5.0f));
}

// What the shipped arenas must hold for these reviews to show anything.
TEST(ReviewArenas, EveryCorridorPoseStandsInOpenSpaceOnTheGlacierAndTheTempleHasLifts) {
  const sim::MapDef glacier = sim::map_def(sim::MapId::DiderGlacier);
  ASSERT_TRUE(glacier.grid);
  // Walks the thirteen values 0 to 12 by number. The cast hides the enum from the compiler, so a
  // variant added behind them needs a higher bound here.
  for (int i = 0; i <= 12; ++i) {
    const auto variant = static_cast<ReviewGlacierCorridor>(i);
    const Vec3 at = corridor_pose(variant).position;
    EXPECT_TRUE(glacier.grid->clear_at(at)) << corridor_name(variant);
    const auto room = glacier.grid->clearance_at(at, 0.45f);
    // Stops here because the checks below read the floor and the top through this optional.
    ASSERT_TRUE(room) << corridor_name(variant) << ": no standing place";
    // The pose may hang above the floor but not start below it, and there must be at least 2 units
    // between floor and top.
    EXPECT_LE(room->floor, at.y) << corridor_name(variant);
    EXPECT_GE(room->top - room->floor, 2.0f) << corridor_name(variant);
  }
  const sim::MapDef temple = sim::map_def(sim::MapId::VadarovoTemple);
  ASSERT_TRUE(temple.grid);
  EXPECT_TRUE(nearest_levitator(*temple.grid, temple.spawns[0]));
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
