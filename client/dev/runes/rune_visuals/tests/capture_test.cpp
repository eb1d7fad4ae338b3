// The live rune review's screenshot callback: what it writes, what it finds, what it records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/dev/evidence/png_check.hpp"
#include "client/dev/runes/rune_visuals/capture.hpp"
#include <unistd.h>
#include "engine/ecs/world.hpp"

namespace brindlemar::client::rune_visuals {
namespace {

using namespace engine;
namespace fs = std::filesystem;

// A fresh folder for one test, removed after it.
class TempDir {
 public:
  TempDir() {
    static int serial = 0;
    path_ = fs::temp_directory_path() / ("brindlemar-rune-capture-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The four fields of the review state the callback works on.
struct ReviewState {
  fs::path output_dir;
  std::vector<std::string> saved;
  std::optional<std::string> failure;
  bool capture_pending = true;
};

struct Fixture {
  TempDir dir;
  ecs::World world;
  Fixture() { world.insert_resource(ReviewState{dir.path(), {}, std::nullopt, true}); }
  // Delivers one captured image of `w` by `h` for `name`, saved at `path`.
  void deliver(const std::string& name, std::uint32_t w, std::uint32_t h, std::optional<fs::path> path = {}) {
    const ecs::Entity shot = world.spawn();
    ecs::observe(world, shot, capture_callback<ReviewState>(name, path.value_or(dir.path() / (name + ".png"))));
    render::ScreenshotCaptured captured{shot, render::Image::solid(w, h, 10, 20, 30, 255)};
    world.trigger_targets(captured, shot);
  }
  ReviewState& state() { return world.resource<ReviewState>(); }
};

TEST(RuneReviewCapture, ASoundCaptureIsSavedAndRecorded) {
  Fixture f;
  f.deliver("glyph", 1280, 720);
  EXPECT_FALSE(f.state().failure);
  EXPECT_EQ(f.state().saved, std::vector<std::string>{"glyph"});
  EXPECT_FALSE(f.state().capture_pending);
  EXPECT_TRUE(review::complete_png(f.dir.path() / "glyph.png"));
}

TEST(RuneReviewCapture, FindingsAreSetAndTheLastOneWins) {
  {
    Fixture f;
    f.deliver("big", 1920, 1080);
    EXPECT_EQ(f.state().failure, "Unexpected capture size 1920x1080");
    EXPECT_EQ(f.state().saved, std::vector<std::string>{"big"});
  }
  {
    Fixture f;  // saved elsewhere, so the output directory's file is missing
    f.deliver("away", 1280, 720, f.dir.path() / "elsewhere.png");
    EXPECT_EQ(f.state().failure, "Capture file missing or incomplete: away");
  }
  {
    Fixture f;
    f.deliver("twice", 1280, 720);
    f.deliver("twice", 1920, 1080);
    EXPECT_EQ(f.state().failure, "Duplicate capture callback: twice") << "the duplicate outranks the size";
    EXPECT_EQ(f.state().saved, (std::vector<std::string>{"twice", "twice"}));
  }
}

}  // namespace
}  // namespace brindlemar::client::rune_visuals
