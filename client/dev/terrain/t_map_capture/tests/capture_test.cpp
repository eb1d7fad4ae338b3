// The capture view sets, the pose check, the preset gate, and a whole capture run on the shipped
// Temple standing in for the candidate (headless, null renderer, one fixed step per frame).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "client/dev/evidence/evidence.hpp"
#include "client/dev/terrain/t_map_capture/driver.hpp"
#include "client/dev/terrain/t_map_capture/views.hpp"
#include "client/testing/match_app.hpp"
#include "client/dev/terrain/terrain_gates.hpp"
#include "core/json.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::t_map_capture {
namespace {

using namespace engine;
using engine::asset::test_support::TempDir;
using sim::MapId;
using test_support::MatchApp;
using test_support::Vars;
namespace fs = std::filesystem;

// The same look yaw, 0.75, goes to both maps so that the difference shows: the Temple puts pi in
// its place in the first view, the Ruins pass it through. Positions and pitches are compared
// exactly because `views` hands its constants on without arithmetic.
TEST(CaptureViews, TheSpawnViewLooksAlongPiOnTheTempleAndKeepsTheLookOnTheRuins) {
  const Vec3 at(1.0f, 2.0f, 3.0f);
  const auto temple = views(sim::map_def(MapId::VadarovoTemple), at, 0.75f);
  ASSERT_EQ(temple.size(), 5u);
  EXPECT_EQ(temple[0].name, "spawn");
  EXPECT_EQ(temple[0].position, at);
  EXPECT_EQ(temple[0].yaw, 3.1415927f);
  EXPECT_EQ(temple[4].name, "sky-opening");
  EXPECT_EQ(temple[4].pitch, 1.52f);
  EXPECT_EQ(temple[2].yaw, temple[1].yaw) << "the ceiling view turns as the lower room";
  EXPECT_EQ(temple[2].pitch, 1.3f);
  EXPECT_EQ(temple[3].position, Vec3(-9.0f, 11.875f, -45.0f));

  const auto ruins = views(sim::map_def(MapId::RorivuzeziRuins), at, 0.75f);
  ASSERT_EQ(ruins.size(), 5u);
  EXPECT_EQ(ruins[0].yaw, 0.75f);
  EXPECT_EQ(ruins[1].position, Vec3(-5.0f, 1.0f, -107.0f));
  EXPECT_EQ(ruins[4].name, "held-cell-boundary");
  EXPECT_EQ(ruins[4].yaw, 1.5707964f);
  EXPECT_EQ(ruins[4].pitch, 0.0f);
}

// At height 500 the four rays find nothing, so each counts as the full 40 and every comparison is
// a tie. The pick therefore moves from pi/2 to pi to -pi/2, which is the last candidate.
TEST(CaptureViews, AProbeWithNothingWithinFortyUnitsLooksAlongMinusHalfPi) {
  const sim::MapDef temple = sim::map_def(MapId::VadarovoTemple);
  EXPECT_EQ(most_open_yaw(*temple.grid, Vec3(0.0f, 500.0f, 0.0f)), -1.5707964f);
  // Deep in a room some direction is blocked: the choice is one of the four.
  const float yaw = most_open_yaw(*temple.grid, Vec3(-9.0f, 5.6f, -45.0f));
  // Exact float comparison works here because the function returns one of its own constants
  // unchanged.
  EXPECT_TRUE(yaw == 0.0f || yaw == 1.5707964f || yaw == 3.1415927f || yaw == -1.5707964f) << yaw;
}

TEST(CaptureViews, Wall8AndSiteViews) {
  const auto wall8 = wall8_views();
  ASSERT_EQ(wall8.size(), 6u);
  EXPECT_EQ(wall8[2].name, "sky20-context");
  // The target is 0.4 higher and sqrt(6 * 6 + 1.8 * 1.8) = 6.264 away on the level, so the pitch
  // is atan(0.4 / 6.264) = 0.0638. The next view has the same offsets with x and z exchanged,
  // hence the same pitch.
  EXPECT_NEAR(wall8[2].pitch, 0.0637684f, 1e-6f);
  EXPECT_NEAR(wall8[3].pitch, 0.0637684f, 1e-6f);
  EXPECT_EQ(wall8[0].pitch, 0.0f);
  EXPECT_EQ(wall8[5].yaw, -1.5707964f);
  // The near and far views of the same target.
  const Vec3 target(-12.0f, 12.0f, -28.125f);
  // The near offset is (1.4, 0, -0.15), whose length is about 1.408; the far view stands 3 units
  // from the same point.
  EXPECT_NEAR(glm::length(target - wall8[0].position), 1.41f, 0.01f);
  EXPECT_NEAR(glm::length(target - wall8[4].position), 3.0f, 0.001f);

  const sim::MapDef temple = sim::map_def(MapId::VadarovoTemple);
  const auto site = site_views(temple);
  ASSERT_EQ(site.size(), 5u);
  EXPECT_EQ(site[0].position, temple.pools[0].position + Vec3(0, 0, 2.5f));
  EXPECT_EQ(site[4].position, temple.nodes[2] + Vec3(0, 0, 5.0f));
  EXPECT_EQ(site[1].pitch, -0.2730087f);
  // Only the pools are removed and the nodes stay, so the empty result shows that the pool alone
  // decides whether there are site views.
  sim::MapDef bare = temple;
  bare.pools.clear();
  EXPECT_TRUE(site_views(bare).empty());
}

TEST(CaptureViews, ApplyRevivesARespawningPlayerAtFullHealthAndAtRest) {
  ecs::World w;
  w.insert_resource(LookState{0.3f, 0.2f});
  // Every value starts away from its expected one, so a step left out of `apply` shows up. The
  // entity has no status effects, which makes full health the plain maximum of 120.
  const ecs::Entity p = w.spawn(scene::Transform::from_xyz(9, 9, 9), sim::Health{0.0f, 120.0f},
                                sim::Velocity{{4, 0, 1}}, sim::Respawning{2.5f});
  Driver d;
  d.player = p;
  d.views = {{"a", {1, 2, 3}, 0.5f, -0.25f}};
  apply(w, d, 0);
  EXPECT_FALSE(w.get<sim::Respawning>(p));
  EXPECT_EQ(w.get<sim::Health>(p)->current, 120.0f);
  EXPECT_EQ(w.get<sim::Velocity>(p)->value, Vec3(0.0f));
  EXPECT_EQ(w.get<scene::Transform>(p)->translation, Vec3(1, 2, 3));
  EXPECT_EQ(w.resource<LookState>().yaw, 0.5f);
  EXPECT_EQ(w.resource<LookState>().pitch, -0.25f);
}

TEST(CapturePose, ACorrectlyPosedViewPassesWithTheCamerasOwnEyeOffset) {
  const CaptureView view{"v", {2, 3, 4}, 0.4f, -0.2f};
  const Quat turned = view_rotation(0.4f, -0.2f);
  // Fills in the right camera rotation and look angles, so the rows built with it vary only in
  // positions and eye offset. Rows that test a rotation, a look angle or an absent value spell out
  // the whole pose.
  const auto seen = [&](Vec3 player, Vec3 camera, float eye = 1.125f) {
    return ObservedPose{player, camera, turned, eye, 0.4f, -0.2f};
  };
  struct Case {
    const char* what;
    ObservedPose pose;
    bool matches;
  };
  // The camera belongs at the player's height plus the eye offset: 3 + 1.125 = 4.125 standing, 3 -
  // 0.125 = 2.875 crouched. In the 0.002 row player and camera move together, so the eye offset
  // still fits and the player's distance from the view has to reject it. The last two rows part
  // the look angles from the camera's rotation, so each has to be checked by itself.
  const Case cases[] = {
      {"standing eye", seen({2, 3, 4}, {2, 4.125f, 4}), true},
      {"crouched eye", seen({2, 3, 4}, {2, 2.875f, 4}, -0.125f), true},
      {"camera 0.6 above the view", seen({2, 3, 4}, {2, 3.6f, 4}), false},
      {"player 0.002 off", seen({2.002f, 3, 4}, {2.002f, 4.125f, 4}), false},
      {"no camera", ObservedPose{Vec3(2, 3, 4), std::nullopt, std::nullopt, 1.125f, 0.4f, -0.2f}, false},
      {"no player", ObservedPose{std::nullopt, Vec3(2, 4.125f, 4), turned, 1.125f, 0.4f, -0.2f}, false},
      {"look yaw off", ObservedPose{Vec3(2, 3, 4), Vec3(2, 4.125f, 4), turned, 1.125f, 0.402f, -0.2f}, false},
      {"camera turned", ObservedPose{Vec3(2, 3, 4), Vec3(2, 4.125f, 4), view_rotation(0.41f, -0.2f), 1.125f, 0.4f, -0.2f},
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(pose_matches(view, c.pose), c.matches) << c.what;
}

TEST(CapturePreset, Wall8NeedsTheRuinsSuccessorAndADirectoryWithoutSiteProps) {
  // Starts from a set of variables that is accepted and lays the changes over it. An empty value
  // erases the variable, so the row with an empty capture directory tests an unset one.
  const auto vars = [](Vars extra) {
    Vars v{{"BRINDLEMAR_T_MAP_CAPTURE_PRESET", "ruins-wall8"}, {"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"},
           {"BRINDLEMAR_T_MAP_MATERIAL", "material-06"}, {"BRINDLEMAR_T_MAP_CAPTURE_DIR", "/tmp/x"}};
    for (auto& [k, value] : extra) {
      if (value.empty()) v.erase(k);
      else v[k] = value;
    }
    return Env(v);
  };
  const std::string refused =
      "ruins-wall8 requires explicit Ruins05/06 candidate, capture directory and no site-prop preset; quickstart is "
      "enforced by the candidate loader";
  EXPECT_EQ(*capture_preset(Env()), CapturePreset::ExistingButtressComplete);
  EXPECT_EQ(*capture_preset(vars({})), CapturePreset::RuinsWall8);
  EXPECT_EQ(*capture_preset(vars({{"BRINDLEMAR_T_MAP_MATERIAL", "material-05"}})), CapturePreset::RuinsWall8);
  // Each row changes one variable of the accepted set, so each condition is shown to refuse by
  // itself, with the same text.
  for (const Vars& bad : {Vars{{"BRINDLEMAR_T_MAP_MATERIAL", "material-04"}}, Vars{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}},
                          Vars{{"BRINDLEMAR_T_MAP_CAPTURE_DIR", ""}}, Vars{{"BRINDLEMAR_T_SITE_PROPS", "site-02"}},
                          Vars{{"BRINDLEMAR_T_MAP_CAPTURE_PRESET", "wall8"}}}) {
    const auto got = capture_preset(vars(bad));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, refused);
  }
  // The byte 0xff cannot occur in UTF-8, so the refusal is about the encoding and not the preset
  // rule.
  const auto binary = capture_preset(vars({{"BRINDLEMAR_T_MAP_CAPTURE_PRESET", "ruins\xff"}}));
  ASSERT_FALSE(binary.ok());
  EXPECT_TRUE(binary.error().message.starts_with("environment variable was not valid unicode: ")) << binary.error().message;
}

// A world with only what `advance` reads before anything is ready.
TEST(CaptureDriver, WithoutACandidateTheWaitGivesUpAfterThirtySeconds) {
  TempDir dir;
  ecs::World w;
  w.insert_resource(app::Time<app::Real>{});
  w.insert_resource(sim::map_def(MapId::VadarovoTemple));
  w.register_message<app::AppExit>();
  ASSERT_FALSE(review::create_events_log(dir.path()));
  Driver d;
  d.directory = dir.path();
  w.insert_resource(std::move(d));
  // Sets the real clock by hand and runs one advance, so the timeout is tested without waiting.
  const auto at = [&](double s) {
    w.resource<app::Time<app::Real>>().elapsed_ns = static_cast<std::uint64_t>(s * 1e9);
    advance(w);
  };
  // The first advance starts the wait, so the limit counts from 4.0 and not from zero: 34.0 is
  // exactly 30 seconds in and still waits, 34.01 is past it.
  at(4.0);
  at(34.0);
  EXPECT_FALSE(w.resource<Driver>().finished) << "30.0 s is not more than 30";
  at(34.01);
  EXPECT_TRUE(w.resource<Driver>().finished);
  std::ifstream events(dir.path() / "events.jsonl");
  std::string line;
  ASSERT_TRUE(std::getline(events, line));
  EXPECT_EQ(line, R"({"candidate_replaced":false,"event":"startup-timeout","player":false,"scene_roots":0})");
  const auto& exits = w.resource<ecs::Messages<app::AppExit>>();
  ASSERT_EQ(exits.len(), 1u);
}

// The shipped Temple scene stands in for the candidate: the review swaps the shipped terrain for
// the same scene, so the run sees exactly one replacement and a scene that loads.
std::function<void(app::App&)> with_stand_in_candidate() {
  return [](app::App& app) {
    TMapReview review;
    review.map = sim::map_def(MapId::VadarovoTemple);
    review.source_scene = "models/maps/vadarovo.glb#Scene0";
    review.terrain_scene = "models/maps/vadarovo.glb#Scene0";
    TerrainReviewPlan plan;
    plan.review = std::move(review);
    install_terrain_review(app, std::move(plan));
  };
}

// A line that does not parse fails the test but is left out of the result, and a missing file
// gives an empty list. Callers check the count before they index.
std::vector<core::json::Value> events_of(const fs::path& dir) {
  std::vector<core::json::Value> out;
  std::ifstream in(dir / "events.jsonl");
  for (std::string line; std::getline(in, line);) {
    auto v = core::json::read(line);
    EXPECT_TRUE(v) << line;
    if (v) out.push_back(*v.value);
  }
  return out;
}

TEST(CaptureRun, FiveTempleViewsAreShotOnTheirSecondsAndTheRunCompletes) {
  TempDir root;
  const fs::path dir = root.path() / "capture";
  MatchApp m({"--quickstart", "--map", "temple"}, {{"BRINDLEMAR_T_MAP_CAPTURE_DIR", dir.string()}},
             with_stand_in_candidate());
  ASSERT_TRUE(m.app);
  auto& w = m.w();
  const auto real = [&] { return w.resource<app::Time<app::Real>>().elapsed_secs_f64(); };

  // Ready, then not ready (the local player marker gone for a frame), then ready again: the views
  // wait for two ready checks in a row.
  ecs::Entity local{};
  // The bound turns a scene that never gets ready into a failed assertion instead of an endless
  // loop.
  for (int i = 0; i < 600 && w.resource<Driver>().ready_frames == 0; ++i) m.app->update();
  ASSERT_EQ(w.resource<Driver>().ready_frames, 1u) << "never ready";
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(w)) local = e;
  w.remove<LocalPlayer>(local);
  m.app->update();
  EXPECT_EQ(w.resource<Driver>().ready_frames, 0u);
  w.insert(local, LocalPlayer{});
  // The count restarts from zero after the gap, so this check brings it to 1 and the views must
  // not have begun. The next update makes it 2, which is `kReadyChecks`.
  m.app->update();
  EXPECT_EQ(w.resource<Driver>().ready_frames, 1u);
  EXPECT_FALSE(w.resource<Driver>().begun());
  m.app->update();
  ASSERT_TRUE(w.resource<Driver>().begun());
  const double began = *w.resource<Driver>().capture_started_at;

  std::vector<double> requested_at;
  std::optional<double> finished_at;
  // At 60 updates a second the bound is 20 seconds, enough for the 17 the run needs.
  for (int i = 0; i < 20 * 60 && !finished_at; ++i) {
    const auto before = w.resource<Driver>().captures_requested;
    m.app->update();
    if (w.resource<Driver>().captures_requested != before) requested_at.push_back(real() - began);
    if (w.resource<Driver>().finished) finished_at = real() - began;
  }
  ASSERT_EQ(requested_at.size(), 5u);
  // The driver acts once per update, so a step may come up to one frame after its due time; the
  // extra microsecond absorbs rounding.
  const double frame = 1.0 / 60.0 + 1e-6;
  for (std::size_t k = 0; k < 5; ++k) {
    // View k owns the slot from 3k to 3k + 3 seconds and is shot one second in, so the five
    // requests fall at 1, 4, 7, 10 and 13.
    EXPECT_GE(requested_at[k], 3.0 * k + 1.0) << k;
    EXPECT_LT(requested_at[k], 3.0 * k + 1.0 + frame) << k;
  }
  ASSERT_TRUE(finished_at);
  // Five slots of 3 seconds and the 2 seconds kept after them give 17.
  EXPECT_GE(*finished_at, 17.0);
  EXPECT_LT(*finished_at, 17.0 + frame);

  const auto events = events_of(dir);
  // One start line, five captures and one completion line. The captures therefore sit at k + 1
  // below.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(*events[0].find("event")->as_string(), "start");
  EXPECT_EQ(*events[0].find("map")->as_string(), "VadarovoTemple");
  EXPECT_EQ(*events[0].find("expected_captures")->as_u64(), 5u);
  const char* names[] = {"spawn", "lower-room", "lower-ceiling", "upper-room", "sky-opening"};
  for (std::size_t k = 0; k < 5; ++k) {
    const auto& e = events[k + 1];
    EXPECT_EQ(*e.find("name")->as_string(), names[k]);
    EXPECT_TRUE(*e.find("pose_matches")->as_bool()) << core::json::write(e);
    // The file name is the two-digit view index and the view's name, as in 00-spawn.png.
    EXPECT_EQ(*e.find("path")->as_string(), (dir / fmt::format("{:02}-{}.png", k, names[k])).string());
  }
  const auto& done = events[6];
  // Comparing the whole text also catches an added or renamed key. Visual acceptance stays false
  // even when the run succeeds.
  EXPECT_EQ(core::json::write(done),
            R"({"captures_on_disk":5,"captures_requested":5,"event":"complete","success":true,"visual_acceptance":false})");
  const auto& exits = w.resource<ecs::Messages<app::AppExit>>();
  EXPECT_GE(exits.len(), 1u);
}

TEST(CaptureRun, AnExistingDirectoryIsRefusedAndAnUnsetOneChangesNothing) {
  TempDir root;
  ::test_support::LogCapture log;
  // The temporary folder itself already exists, so it cannot serve as a fresh evidence directory.
  // The app is still built, but it holds no driver and an exit has been requested.
  MatchApp refused({"--quickstart", "--map", "temple"}, {{"BRINDLEMAR_T_MAP_CAPTURE_DIR", root.path().string()}});
  ASSERT_TRUE(refused.app);
  EXPECT_FALSE(refused.w().contains_resource<Driver>());
  const auto errors = test_support::logged(log, "error", "T map capture: cannot create fresh evidence directory: ");
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_GE(refused.w().resource<ecs::Messages<app::AppExit>>().len(), 1u);

  // Without the variable no driver resource may appear, which keeps ordinary runs free of the
  // capture.
  MatchApp plain({"--quickstart", "--map", "temple"});
  ASSERT_TRUE(plain.app);
  EXPECT_FALSE(plain.w().contains_resource<Driver>());
}

}  // namespace
}  // namespace brindlemar::client::t_map_capture
