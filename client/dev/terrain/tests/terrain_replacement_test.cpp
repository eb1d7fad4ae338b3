// The candidate's terrain scene replaces the shipped one in each match on its arena, once.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/testing/match_app.hpp"
#include "client/base/match_choices.hpp"
#include "client/dev/terrain/terrain_gates.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "engine/app/state.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client {
namespace {

using test_support::MatchApp;
using sim::MapId;

// The checks compare this whole string with what the asset server reports, so the "#Scene0" label
// has to stay part of it.
constexpr const char* kCandidateScene = "dev://maps/grid01/t-temple-layered-slopes.glb#Scene0";

// The default source is the scene the temple match is expected to bring in. Passing another path
// keeps the temple's map but pairs it with a source that match does not show, which one of the
// death cases relies on.
TMapReview temple_review(std::string source_scene = "models/maps/vadarovo.glb#Scene0") {
  TMapReview review;
  review.map = sim::map_def(MapId::VadarovoTemple);
  review.source_scene = std::move(source_scene);
  review.terrain_scene = kCandidateScene;
  return review;
}

// The returned set-up moves the review out of its own capture, so each one serves a single app.
// The chosen map is separate from the review's map, which lets a test install a temple review and
// play elsewhere.
std::function<void(engine::app::App&)> with_review(MapId chosen, TMapReview review) {
  return [chosen, review = std::move(review)](engine::app::App& app) mutable {
    app.insert_resource(ChosenMap{chosen});
    TerrainReviewPlan plan;
    plan.review = std::move(review);
    install_terrain_review(app, std::move(plan));
  };
}

// Duplicates are kept so that callers can count them, and a root whose handle has no path in the
// asset server is left out.
std::vector<std::string> scene_paths(MatchApp& m) {
  std::vector<std::string> out;
  const auto& server = m.w().resource<engine::asset::AssetServer>();
  for (const engine::scene::SceneRoot& root : engine::ecs::query<const engine::scene::SceneRoot&>(m.w()))
    if (auto p = server.path(root.scene)) out.push_back(p->to_string());
  return out;
}

// The count covers everything captured so far and does not restart with a match, so a second swap
// brings it to 2.
long replaced_lines(::test_support::LogCapture& log) {
  const auto lines = log.lines();
  return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find(std::string("T map candidate: exactly one source terrain replaced by ") + kCandidateScene) !=
           std::string::npos;
  });
}

TEST(TerrainReplacement, OncePerMatchOnTheCandidatesArena) {
  ::test_support::LogCapture log;
  // The capture has to exist before the app does: the swap is already expected when the
  // constructor returns, and its log line would otherwise be missed.
  MatchApp m({"--quickstart"}, {}, with_review(MapId::VadarovoTemple, temple_review()));
  ASSERT_TRUE(m.app);
  EXPECT_EQ(m.w().resource<TMapReview>().replaced, 1u);
  auto paths = scene_paths(m);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), kCandidateScene), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "models/maps/vadarovo.glb#Scene0"), 0);
  EXPECT_EQ(replaced_lines(log), 1);

  // Back to the menu and into a second match: the count starts again and the swap happens again.
  m.w().resource_mut<engine::app::NextState<AppState>>()->set(AppState::Menu);
  // Each state request gets its own update, so the match is really left for the menu before it is
  // asked for again.
  m.app->update();
  m.w().resource_mut<engine::app::NextState<AppState>>()->set(AppState::InGame);
  m.app->update();
  EXPECT_EQ(m.w().resource<TMapReview>().replaced, 1u);
  paths = scene_paths(m);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), kCandidateScene), 1);
  EXPECT_EQ(replaced_lines(log), 2);
}

TEST(TerrainReplacement, AnotherArenaIsLeftAlone) {
  ::test_support::LogCapture log;
  MatchApp m({"--quickstart"}, {}, with_review(MapId::RorivuzeziRuins, temple_review()));
  ASSERT_TRUE(m.app);
  EXPECT_EQ(m.w().resource<TMapReview>().replaced, 0u);
  const auto paths = scene_paths(m);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), kCandidateScene), 0);
  EXPECT_EQ(replaced_lines(log), 0);
}

using TerrainReplacementDeathTest = ::testing::Test;

// Each statement runs in a child process, so the app is built inside it and the stop ends only
// that child. The text is matched against the child's standard error.
TEST_F(TerrainReplacementDeathTest, BrokenPairingsStopTheProgram) {
  EXPECT_DEATH(
      {
        MatchApp m({"--quickstart"}, {}, with_review(MapId::VadarovoTemple, temple_review()));
        auto& server = m.w().resource<engine::asset::AssetServer>();
        m.w().spawn(engine::scene::SceneRoot{server.load<engine::scene::Scene>("models/maps/vadarovo.glb#Scene0")});
      },
      "T map candidate saw duplicate source terrain roots");
  EXPECT_DEATH(
      { MatchApp m({"--quickstart"}, {}, with_review(MapId::VadarovoTemple, temple_review("models/maps/other.glb#Scene0"))); },
      "T map candidate grid installed without its single paired terrain scene");
  // The entity carries its scene instance before it gets the source root. That order is what makes
  // the root look already instantiated when it arrives.
  EXPECT_DEATH(
      {
        MatchApp m({"--quickstart"}, {}, with_review(MapId::VadarovoTemple, temple_review()));
        auto& server = m.w().resource<engine::asset::AssetServer>();
        const auto shown = m.w().spawn(engine::scene::SceneInstance{});
        m.w().insert(shown, engine::scene::SceneRoot{server.load<engine::scene::Scene>("models/maps/vadarovo.glb#Scene0")});
      },
      "T map candidate cannot hot-swap an instantiated terrain");
}

}  // namespace
}  // namespace brindlemar::client
