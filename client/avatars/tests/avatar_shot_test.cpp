// Avatars and the match-start holds on a real OpenGL context: the warm-up ends by its own rules, the
// countdown runs to "GO" and the match starts; the gallery shows walking and casting avatars and a
// corpse. Set BRINDLEMAR_TEST_SHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <memory>

#include "client/base/app_state.hpp"
#include "client/app/assembly.hpp"
#include "client/avatars/avatars.hpp"
#include "client/avatars/corpses.hpp"
#include "client/match/countdown.hpp"
#include "client/testing/support.hpp"
#include "client/match/warmup.hpp"
#include "core/knobs.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/screenshot.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {
namespace {

using test_support::args_of;
using namespace engine;

// Runs the app in a 640 by 360 window with a real renderer. A failed build is reported but leaves
// app null, because a constructor can't end the test; callers assert on app before using anything
// else.
struct Shot {
  std::unique_ptr<app::App> app;
  Shot(std::vector<std::string> argv, test_support::Vars env) {
    auto defaults = test_support::headless_defaults();
    window::Window win;
    win.resolution = window::WindowResolution(640, 360);
    // Fixes the scale at 1 so that picture sizes don't follow the display's scaling.
    win.resolution.scale_factor_override = 1.0f;
    win.min_size = UVec2(1);
    win.present_mode = window::PresentMode::AutoNoVsync;
    defaults.set(window::WindowPlugin{win, window::WindowBackend::Sdl});
    defaults.set(render::RenderPlugin{render::RenderBackend::Auto});
    auto built = build_app(args_of(std::move(argv)), std::move(defaults), std::nullopt, Env(std::move(env)),
                           *developer_tools());
    if (!built) ADD_FAILURE() << built.error().message;
    else app = std::move(*built);
    // Time moves one fixed step per update, so the loops below measure simulated time and not the
    // speed of the machine.
    if (app) app->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  }
  ecs::World& w() { return app->world(); }
  bool has_gl() { return w().resource<render::RenderDiagnostics>().backend == "OpenGL"; }
  render::Image capture() {
    // The observer shares ownership of this slot, so a picture that arrives after the function has
    // returned still has somewhere to go.
    auto got = std::make_shared<std::optional<render::Image>>();
    const ecs::Entity e = w().spawn(render::Screenshot::primary_window());
    ecs::observe(w(), e, [got](ecs::Trigger<render::ScreenshotCaptured> t) { *got = t->image; });
    // The picture arrives during a later update, so up to five are run. A capture therefore moves
    // the app's time forward too, and gives an empty image if nothing came.
    for (int i = 0; i < 5 && !*got; ++i) app->update();
    return got->value_or(render::Image{});
  }
  void save(const render::Image& img, const char* name) {
    if (const char* dir = core::process_c_str(core::Knob::TestShotDir))
      render::write_png_rgb8(fmt::format("{}/{}.png", dir, name), img.width, img.height, img.data);
  }
  std::optional<std::string> countdown_text() {
    for (const ui::Text& t : ecs::query<const ui::Text&, ecs::With<CountdownText>>(w())) return t.value;
    return std::nullopt;
  }
};

// Share of pixels that differ clearly between two pictures.
double changed(const render::Image& a, const render::Image& b) {
  // Missing or mismatched pictures count as unchanged, which makes a test that expects a
  // difference fail instead of pass.
  if (a.data.size() != b.data.size() || a.data.empty()) return 0.0;
  std::size_t differ = 0;
  for (std::size_t i = 0; i + 3 < a.data.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d += std::abs(int(a.data[i + c]) - int(b.data[i + c]));
    // The three colour differences are added and alpha is ignored. A shift of 8 in each channel
    // gives 24 and doesn't count; 9, 8 and 8 give 25 and do.
    differ += d > 24;
  }
  return static_cast<double>(differ) / static_cast<double>(a.data.size() / 4);
}

TEST(AvatarShot, WarmupCountdownAndPlayOnTheKeep) {
  Shot s({"--quickstart", "--map", "keep", "--teams", "2", "--team-size", "3"},
         {{"BRINDLEMAR_PIPELINE_WARMUP", "1"}, {"BRINDLEMAR_COUNTDOWN", "1"}});
  ASSERT_TRUE(s.app);
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  s.app->update();
  ASSERT_TRUE(s.w().contains_resource<Warmup>());
  s.save(s.capture(), "warmup_overlay");
  int frames = 0;
  // The frame limit turns a warm-up that never ends into a failed assertion instead of a hang. The
  // count runs on into the countdown loop, which has at least 2000 updates left.
  while (s.w().contains_resource<Warmup>() && frames < 2000) {
    s.app->update();
    ++frames;
  }
  ASSERT_FALSE(s.w().contains_resource<Warmup>());
  ASSERT_TRUE(s.w().contains_resource<Countdown>());
  EXPECT_EQ(s.countdown_text(), "10");
  s.save(s.capture(), "countdown_10");
  // Match time as the countdown begins; it must have grown once play has run for 30 updates.
  const float held = s.w().resource<sim::MatchState>().elapsed;
  while (s.w().contains_resource<Countdown>() && frames < 4000) {
    s.app->update();
    ++frames;
  }
  // The text outlives the Countdown resource: "GO" is read after the resource has gone.
  EXPECT_EQ(s.countdown_text(), "GO");
  s.save(s.capture(), "countdown_go");
  for (int i = 0; i < 30; ++i) s.app->update();
  EXPECT_GT(s.w().resource<sim::MatchState>().elapsed, held);
}

TEST(AvatarShot, GalleryWalksCastsAndACorpseLies) {
  Shot s({"--avatar-lab", "--map", "keep"}, {{"BRINDLEMAR_PIPELINE_WARMUP", "0"}, {"BRINDLEMAR_COUNTDOWN", "0"}});
  ASSERT_TRUE(s.app);
  if (!s.has_gl()) GTEST_SKIP() << "no OpenGL 4.5 context here";
  // Clip ⌊t/2⌋: walk from 2 s, cast from 4 s.
  while (s.w().resource<app::Time<>>().elapsed_secs() < 2.5f) s.app->update();
  // Taken about half a second into the two-second walk slot, which leaves room for the updates the
  // capture itself uses.
  const render::Image walk = s.capture();
  s.save(walk, "gallery_walk");
  while (s.w().resource<app::Time<>>().elapsed_secs() < 4.5f) s.app->update();
  const render::Image cast = s.capture();
  s.save(cast, "gallery_cast");
  // At 230400 pixels, a share of 0.002 means at least 461 must differ clearly.
  EXPECT_GT(changed(walk, cast), 0.002);

  // A class avatar's owner in front of the row dies; its corpse takes its place.
  const auto& models = s.w().resource<ClassModels>();
  ecs::Entity owner = s.w().spawn(sim::Health{100, 100}, scene::Transform::from_xyz(0.0f, 1.0f, 3.0f));
  {
    // The spawn and the parenting go through one queue and take effect together at apply; the new
    // entity's id can be used before that.
    ecs::CommandQueue queue;
    ecs::Commands commands(s.w(), queue);
    const ecs::Entity avatar = avatars::spawn(commands, models, owner, sim::ClassKind::Healer, sim::Team::Blue);
    commands.entity(owner).add_child(avatar);
    queue.apply(s.w());
  }
  // spawn_corpses must first record this owner as alive, or the death would not count as a change.
  for (int i = 0; i < 30; ++i) s.app->update();
  s.w().get_mut<sim::Health>(owner)->current = 0.0f;
  s.w().get_mut<scene::Transform>(owner)->translation.y = -50.0f;  // the living avatar out of view
  for (int i = 0; i < 120; ++i) s.app->update();
  bool lies = false;
  // Corpses are matched by the dead player they remember, so one left by somebody else doesn't
  // satisfy the test.
  for (const Corpse& c : ecs::query<const Corpse&>(s.w())) lies |= c.owner == owner;
  EXPECT_TRUE(lies);
  s.save(s.capture(), "gallery_corpse");
}

}  // namespace
}  // namespace brindlemar::client
