// The intro film: skipped without its frames, a clock that waits for frame 0, a sliding window of
// frame handles, the end of the film, and the inputs that skip it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "client/base/dev_assets.hpp"
#include "client/flow/intro.hpp"
#include "client/testing/flow_app.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
namespace eui = engine::ui;
using asset::test_support::TempDir;
using test_support::FlowApp;
using test_support::FlowOptions;
using window::KeyCode;
using window::MouseButton;

// A developer tree with tiny frames, all of them except `missing`.
void write_frames(const std::filesystem::path& root, std::vector<std::uint32_t> missing = {}) {
  // Four bytes for each of the 2 by 2 pixels, 16 in all.
  const std::vector<std::uint8_t> pixels(2 * 2 * 4, 200);
  std::filesystem::create_directories(root / "video/intro_frames");
  for (std::uint32_t f = 0; f < kIntroFrames; ++f)
    if (std::find(missing.begin(), missing.end(), f) == missing.end()) {
      // A failed ASSERT_TRUE returns from this helper only. The calling test runs on with the
      // frames written so far.
      ASSERT_TRUE(render::write_png_rgb8(root / intro_frame_path(f), 2, 2, pixels));
    }
}

// An app with the intro plugin and the developer tree to read from. The constructor steps no frame
// after adding them, so a test must call `frame()` or `start()` before it looks for the playback.
struct Intro {
  FlowApp app;
  explicit Intro(std::optional<std::filesystem::path> dev, AppState first = AppState::Intro)
      : app(FlowOptions{.first = first, .dev_root = dev}) {
    app.add(IntroPlugin{});
    app.w().insert_resource(DevAssets{dev});
  }
  // Null whenever the playback resource is absent, which the tests take as the sign that the film
  // is not running.
  IntroPlayback* playback() { return app.w().resource_ptr<IntroPlayback>(); }
  std::size_t screens() { return ecs::query<ecs::Entity, ecs::With<IntroImage>>(app.w()).count(); }
  // Dereferences the query result unchecked, so call it only while exactly one intro image exists.
  const eui::ImageNode& image() { return *ecs::query<const eui::ImageNode&, ecs::With<IntroImage>>(app.w()).single(); }
  // Frames until frame 0 has loaded and the film's clock runs.
  bool start() {
    // Each turn lets pending loads finish and then steps one frame, so that the app can notice the
    // result. The limit of 200 turns makes a film that never starts return false instead of
    // hanging the test.
    for (int i = 0; i < 200 && !(playback() && playback()->started); ++i) {
      app.w().resource<asset::AssetServer>().wait_until_idle(std::chrono::seconds(5));
      app.frame();
    }
    return playback() && playback()->started;
  }
};

TEST(Intro, WithoutItsFirstOrLastFrameTheIntroGoesStraightToTheMenu) {
  struct Case {
    const char* what;
    bool dev_tree;
    std::vector<std::uint32_t> missing;
  };
  // 209 is a literal for the last index, `kIntroFrames - 1`, and has to change if the film's
  // length does.
  const Case cases[] = {
      {"no developer tree", false, {}},
      {"no first frame", true, {0}},
      {"no last frame", true, {209}},
  };
  for (const auto& c : cases) {
    TempDir dev;
    if (c.dev_tree) write_frames(dev.path(), c.missing);
    ::test_support::LogCapture log;
    Intro t(c.dev_tree ? std::optional(dev.path()) : std::nullopt);
    // One update must be enough to reach the menu, and the checks below show that no image or
    // playback is left behind.
    t.app.frame();
    EXPECT_EQ(t.app.state(), AppState::Menu) << c.what;
    EXPECT_EQ(t.screens(), 0u) << c.what;
    EXPECT_EQ(t.playback(), nullptr) << c.what;
    const auto lines = log.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "|info|intro: dev-assets intro frames not found — skipping to menu"),
              lines.end())
        << c.what;
  }
}

TEST(Intro, TheClockWaitsForFrameZeroToLoad) {
  TempDir dev;
  write_frames(dev.path());
  Intro t(dev.path());
  t.app.frame();
  ASSERT_NE(t.playback(), nullptr);
  // The film from its start again, with frame 0 as if its file were still being read.
  auto& images = t.app.w().resource_mut<asset::Assets<render::Image>>().get_mut();
  // A reserved handle has an id but no image behind it, which is how a frame still loading looks
  // to the film.
  const auto slow = images.reserve_handle();
  *t.playback() = IntroPlayback{};
  // The fresh playback needs its full number of slots before slot 0 can be written.
  t.playback()->frames.resize(kIntroFrames);
  t.playback()->frames[0] = slow;
  // Twenty updates are a third of a second at 60 a second. Elapsed time must still be exactly
  // zero, so waiting does not eat into the film.
  t.app.frame(20);
  EXPECT_FALSE(t.playback()->started);
  EXPECT_EQ(t.playback()->elapsed, 0.0f);
  EXPECT_EQ(t.app.state(), AppState::Intro);

  // Storing the image under the reserved id completes the handle already held in slot 0, with no
  // change to the playback itself.
  t.app.w().resource_mut<asset::Assets<render::Image>>()->insert(slow.id(), render::Image::solid(2, 2, 1, 2, 3, 255));
  t.app.frame();
  EXPECT_TRUE(t.playback()->started);
  // The update that finds frame 0 loaded also counts its own 1/60 s. A film frame lasts two
  // updates, so frame 0 is still the one shown.
  EXPECT_FLOAT_EQ(t.playback()->elapsed, 1.0f / 60.0f);
  EXPECT_EQ(t.playback()->shown, 0u);
}

TEST(Intro, TheWindowOfHandlesSlidesWithTheFilmAndTheLastFrameEndsIt) {
  TempDir dev;
  // Frame 100 is left out to show that the window holds a handle for a frame whose file is
  // missing, just as for the others.
  write_frames(dev.path(), {100});
  Intro t(dev.path());
  ASSERT_TRUE(t.start());
  EXPECT_EQ(t.image().image, *t.playback()->frames[0]);

  std::uint32_t last_shown = 0;
  int updates = 0;
  // The cap ends the loop if the film never finishes, and the check on `updates` then fails.
  while (t.app.state() == AppState::Intro && updates < 1000) {
    // Fetched again on every turn and not used after `frame()`, because the playback is removed
    // when the film ends.
    const IntroPlayback& p = *t.playback();
    const std::uint32_t n = p.shown;
    // Frames advance every second update at 60 updates a second.
    EXPECT_LE(n, last_shown + 1) << "update " << updates;
    last_shown = n;
    for (std::uint32_t f = 0; f < kIntroFrames; ++f) {
      // The window starts at the shown frame and is cut off at the film's end. While 209 is shown
      // only slot 209 may hold a handle, and passed frames must have given theirs up.
      const bool in_window = f >= n && f < std::min(n + kIntroWindow, kIntroFrames);
      EXPECT_EQ(p.frames[f].has_value(), in_window) << "frame " << f << " while showing " << n;
    }
    if (n > 0) {
      EXPECT_EQ(t.image().image, *p.frames[n]) << "frame " << n;
    }
    t.app.frame();
    ++updates;
  }
  // About seven seconds of film at 60 updates a second; the last frame was shown before the end.
  EXPECT_NEAR(updates, 420, 2);
  // `last_shown` was taken before each update, so it still holds the final frame after the
  // playback is gone.
  EXPECT_EQ(last_shown, kIntroFrames - 1);
  EXPECT_EQ(t.app.state(), AppState::Menu);
  EXPECT_EQ(t.playback(), nullptr);
  EXPECT_EQ(t.screens(), 0u);
}

TEST(Intro, AMissingMiddleFrameKeepsTheFilmGoing) {
  TempDir dev;
  write_frames(dev.path(), {100});
  Intro t(dev.path());
  ASSERT_TRUE(t.start());
  while (t.playback()->shown < 100) t.app.frame();
  const auto& images = t.app.w().resource<asset::Assets<render::Image>>();
  EXPECT_EQ(t.image().image, *t.playback()->frames[100]);
  // The node points at frame 100's handle although no image is stored for it. The film moves by
  // its clock and does not wait for a middle frame.
  EXPECT_FALSE(images.contains(t.image().image.id()));
  while (t.playback()->shown == 100) t.app.frame();
  EXPECT_EQ(t.playback()->shown, 101u);
}

TEST(Intro, AFirstFrameThatCannotLoadDoesNotHoldTheFilm) {
  TempDir dev;
  write_frames(dev.path());
  // Overwriting the file keeps it present, so the check for missing frames passes and the failure
  // comes only when the picture is decoded.
  dev.write(intro_frame_path(0), "not a picture");
  Intro t(dev.path());
  ASSERT_TRUE(t.start());
  // Ten updates are about 0.17 s, or some five film frames, enough to see the clock move past
  // frame 0.
  t.app.frame(10);
  EXPECT_GT(t.playback()->shown, 0u);
}

TEST(Intro, OnlyTheNamedKeysAndTheLeftButtonSkip) {
  TempDir dev;
  write_frames(dev.path());
  struct Case {
    const char* what;
    std::function<void(FlowApp&)> input;
    bool skips;
  };
  const Case cases[] = {
      {"Space", [](FlowApp& a) { a.key(KeyCode::Space); }, true},
      {"Enter", [](FlowApp& a) { a.key(KeyCode::Enter); }, true},
      {"Escape", [](FlowApp& a) { a.key(KeyCode::Escape); }, true},
      {"left button", [](FlowApp& a) { a.mouse(MouseButton::Left); }, true},
      {"right button", [](FlowApp& a) { a.mouse(MouseButton::Right); }, false},
      {"middle button", [](FlowApp& a) { a.mouse(MouseButton::Middle); }, false},
      {"another key", [](FlowApp& a) { a.key(KeyCode::KeyA); }, false},
      {"a release", [](FlowApp& a) { a.key(KeyCode::Space, false); }, false},
  };
  for (const auto& c : cases) {
    Intro t(dev.path());
    // The intro is entered before the input arrives. Nothing here waits for frame 0 to load, so
    // skipping must not depend on the clock running.
    t.app.frame(2);
    c.input(t.app);
    // The second update leaves room for a state change that is requested in one update and applied
    // in the next.
    t.app.frame(2);
    EXPECT_EQ(t.app.state(), c.skips ? AppState::Menu : AppState::Intro) << c.what;
  }
}

TEST(Intro, SpaceHeldSinceBeforeTheIntroDoesNotSkipIt) {
  TempDir dev;
  write_frames(dev.path());
  Intro t(dev.path(), AppState::Menu);
  t.app.key(KeyCode::Space);
  // This update takes in the press while the menu is still up. The key is never released, so it is
  // held but not newly pressed once the intro begins.
  t.app.frame();
  t.app.w().resource_mut<app::NextState<AppState>>()->set(AppState::Intro);
  t.app.frame(5);
  EXPECT_EQ(t.app.state(), AppState::Intro);
  // The playback proves that the intro was really entered and is still running.
  EXPECT_NE(t.playback(), nullptr);
}

}  // namespace
}  // namespace brindlemar::client
