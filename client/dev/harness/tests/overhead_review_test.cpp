// The overhead map review on the null renderer with manual time: its switch-on, the plan rectangle,
// the oblique distances, and the run's frames from the end of the wait to the exit.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "client/dev/harness/overhead_review.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using engine::asset::test_support::TempDir;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::LogCapture;
namespace fs = std::filesystem;

// Reads the bytes unchanged, so the comparison with the plan file covers its final newline too. A
// file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

sim::TileGrid grid_of(const std::vector<std::string>& rows, float origin_x = 0.0f, float origin_z = 0.0f) {
  std::vector<std::string_view> views(rows.begin(), rows.end());
  return sim::TileGrid::from_rows(views, origin_x, origin_z);
}

// The switch-on has three outcomes: no review, a review with its settings, or an error. The first
// two both count as success, which is why the results are unwrapped twice.
TEST(OverheadReview, SwitchOnReadsAHeightAndMakesItsFolder) {
  TempDir tmp;
  // Neither level exists yet, so the switch-on has to create the parent as well.
  const auto dir = tmp.path() / "a" / "b";
  EXPECT_FALSE(*overhead_review::configure(Env{})) << "no variable, no review";
  const auto on = overhead_review::configure(Env(test_support::Vars{{"BRINDLEMAR_REVIEW_OVERHEAD", "60"}, {"BRINDLEMAR_SHOT_DIR", dir.string()}}));
  ASSERT_TRUE(on && *on);
  EXPECT_EQ((*on)->height, 60.0f);
  EXPECT_EQ((*on)->directory, dir);
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(overhead_review::configure(Env(test_support::Vars{{"BRINDLEMAR_REVIEW_OVERHEAD", "60"}}))->value().directory, "/tmp");

  const auto bad = overhead_review::configure(Env(test_support::Vars{{"BRINDLEMAR_REVIEW_OVERHEAD", "high"}}));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "BRINDLEMAR_REVIEW_OVERHEAD must be a height in metres");
  // A plain file where a folder is needed makes creation fail whatever rights the test runs with.
  tmp.write("file", "x");
  const auto blocked = overhead_review::configure(
      Env(test_support::Vars{{"BRINDLEMAR_REVIEW_OVERHEAD", "60"}, {"BRINDLEMAR_SHOT_DIR", (tmp.path() / "file" / "d").string()}}));
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "BRINDLEMAR_SHOT_DIR is writable");
}

// To match the window, the rectangle grows along one axis about its centre and never cuts into the
// arena.
TEST(OverheadReview, ThePlanCoversTheArenaAtTheWindowsAspect) {
  sim::MapDef no_grid;
  sim::MapDef square;  // 20 x 20 tiles of 2 units: 40 x 40 from (10, -20)
  square.grid = grid_of(std::vector<std::string>(20, std::string(20, '.')), 10.0f, -20.0f);
  struct Case {
    const char* what;
    const sim::MapDef& map;
    float aspect;
    std::string line;
  };
  // The square arena is centred on (30, 0). A 2:1 window widens it to 80, so x runs from -10 to
  // 70; a 1:2 window deepens it to 80, so z runs from -40 to 40. Without a grid the extent is 30
  // each way from the origin.
  const Case cases[] = {
      {"no grid, square window", no_grid, 1.0f, "{\"x0\":-30,\"z0\":-30,\"x1\":30,\"z1\":30,\"height\":60}\n"},
      {"40 x 40 on a 2:1 window", square, 2.0f, "{\"x0\":-10,\"z0\":-20,\"x1\":70,\"z1\":20,\"height\":60}\n"},
      {"40 x 40 on a 1:2 window", square, 0.5f, "{\"x0\":10,\"z0\":-40,\"x1\":50,\"z1\":40,\"height\":60}\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(overhead_review::plan_line(overhead_review::plan_rect(overhead_review::ground_extent(c.map), c.aspect),
                                         60.0f),
              c.line)
        << c.what;
}

TEST(OverheadReview, ObliqueCamerasStopShortOfTerrain) {
  // A solid tile whose corner the diagonal meets `reach` units out from the target.
  std::vector<std::string> rows(12, std::string(12, '.'));
  // With 2-unit tiles this one covers 12 to 14 on both axes, so the corner that faces the targets
  // is at (12, 12).
  rows[6][6] = '#';
  sim::MapDef map;
  map.grid = grid_of(rows);
  const Vec3 d = overhead_review::oblique_direction();
  EXPECT_NEAR(d.x, 0.50004f, 1e-5f);
  EXPECT_NEAR(d.y, 0.70705f, 1e-5f);
  struct Case {
    float reach;
    float distance;
  };
  // A hit 5 units out gives 4.7, which keeps 0.3 clear of the wall. A hit 1 unit out would give
  // 0.7 by the same rule but yields 1.0, the nearest the camera may come.
  for (const Case& c : {Case{5.0f, 4.7f}, Case{1.0f, 1.0f}}) {
    const Vec3 target = Vec3(12.0f, 0.5f, 12.0f) - Vec3(d.x, 0.0f, d.z) * c.reach;
    EXPECT_NEAR(overhead_review::oblique_distance(map, target), c.distance, 1e-3f) << c.reach;
  }
  // From (1, 1) the full 16 units move the camera about 8 along x and z, to (9, 9), which is short
  // of the solid corner at 12.
  EXPECT_EQ(overhead_review::oblique_distance(map, Vec3(1.0f, 0.5f, 1.0f)), 16.0f) << "nothing in reach";
  EXPECT_EQ(overhead_review::oblique_distance(sim::MapDef{}, Vec3(0.0f)), 16.0f) << "no grid";

  sim::MapDef nodes;
  // The mean is (0 + 3 + 4.5) / 3 = 2.5 on both axes. On the grid added below, tile centres lie at
  // 1, 3, 5 and 7, so 2.5 moves to 3.
  nodes.nodes = {Vec3(0.0f, 0.0f, 3.0f), Vec3(3.0f, 0.0f, 0.0f), Vec3(4.5f, 0.0f, 4.5f)};
  EXPECT_EQ(overhead_review::oblique_target(nodes, 3), Vec3(2.5f, 0.0f, 2.5f)) << "the plain mean without a grid";
  nodes.grid = grid_of(std::vector<std::string>(4, "...."));
  const Vec3 snapped = overhead_review::oblique_target(nodes, 3);
  EXPECT_EQ(Vec2(snapped.x, snapped.z), Vec2(3.0f, 3.0f)) << "onto the nearest tile centre";
}

struct ReviewRun {
  // Declared first so that the folder outlives the app that writes into it.
  TempDir dir;
  LogCapture log;
  FlowApp app{FlowOptions{.first = AppState::InGame, .window = {1280, 640}, .frame_ns = 100'000'000}};
  ecs::Entity camera, ui_root;
  ReviewRun() {
    app.app().init_resource<LookState>();
    sim::MapDef map;
    // The map has no grid, so the plan falls back to its default square, which the 2:1 window then
    // widens.
    map.nodes = {Vec3(-10.0f, 0.0f, 0.0f), Vec3(10.0f, 0.0f, 0.0f), Vec3(0.0f, 0.0f, 10.0f)};
    app.app().insert_resource(map);
    app.add(OverheadReviewPlugin{Overhead{.directory = dir.path(), .height = 60.0f}});
    camera = app.w().spawn(PlayerCamera{}, scene::Transform{}, render::Projection{});
    // Starts out visible by inheritance, so finding it hidden later shows that the review did it.
    ui_root = app.w().spawn(ui::Node{}, scene::Visibility::Inherited);
  }
  Overhead& state() { return app.w().resource<Overhead>(); }
};

TEST(OverheadReview, FourViewsShotAtPostedFrames30To210ThenTheExit) {
  ReviewRun run;
  run.app.frame();
  EXPECT_EQ(*run.app.w().get<scene::Visibility>(run.ui_root), scene::Visibility::Hidden) << "hidden while waiting";
  while (!run.state().saved_projection) run.app.frame();
  // The first posed frame is behind us.
  std::vector<int> shots;
  // Starts at 1 because the wait above ends on the frame that posed the camera for the first time.
  int posed = 1;
  for (; posed < 300 && !run.app.app().exit_requested(); ++posed) {
    const std::size_t before = test_support::logged(run.log, "info", "overhead review: capturing").size();
    run.app.frame();
    // The counter still holds the previous frame's number here, so the frame just run is one
    // higher.
    if (test_support::logged(run.log, "info", "overhead review: capturing").size() > before) shots.push_back(posed + 1);
    // Each view lasts 60 frames and is shot at its 30th. Frame 61 is therefore the first oblique
    // one, and the plan's flat projection must be gone by then.
    if (posed + 1 == 1 + 60) {
      EXPECT_TRUE(run.app.w().get<render::Projection>(run.camera)->perspective()) << "back to the first person view";
    }
  }
  EXPECT_EQ(shots, (std::vector<int>{30, 90, 150, 210}));
  EXPECT_EQ(posed, 241) << "the exit comes on the frame after posed frame 240";
  EXPECT_TRUE(run.app.app().exit_requested()->is_success());
  // The default square of 60 by 60 becomes 120 by 60 in a 1280 by 640 window.
  EXPECT_EQ(slurp(run.dir.path() / "overhead.json"),
            "{\"x0\":-60,\"z0\":-30,\"x1\":60,\"z1\":30,\"height\":60}\n");
  // Pictures may still be on their way to disk when the exit is asked for, so the writer has to
  // finish before the files are looked for.
  run.app.w().resource<render::ScreenshotWriter>().wait_idle();
  for (const char* name : {"plan.png", "oblique_red.png", "oblique_blue.png", "oblique_centre.png"})
    EXPECT_TRUE(fs::exists(run.dir.path() / name)) << name;
}

TEST(OverheadReview, LeavingTheMatchFreezesTheView) {
  ReviewRun run;
  while (!run.state().saved_projection) run.app.frame();
  // Forty more frames stay inside the first view, so the view and the count are both partway when
  // the match is left.
  run.app.frame(40);
  // A copy, not a reference, so it keeps the values from before the menu.
  const Overhead before = run.state();
  run.app.w().resource<app::NextState<AppState>>().set(AppState::Menu);
  // Were these 20 frames counted, the run would pass the end of its 60-frame view.
  run.app.frame(20);
  EXPECT_EQ(run.state().view, before.view);
  EXPECT_EQ(run.state().frames, before.frames);
  run.app.w().resource<app::NextState<AppState>>().set(AppState::InGame);
  run.app.frame();
  EXPECT_EQ(run.state().frames, before.frames + 1) << "the same view and count go on";
}

}  // namespace
}  // namespace brindlemar::client
