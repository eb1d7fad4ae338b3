// The window the start-up routine asks for, and the check of the pinned models.
#include <gtest/gtest.h>

#include <array>

#include "client/app/startup.hpp"
#include "client/testing/support.hpp"
#include "core/hash.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client {
namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using engine::window::PresentMode;

// A text either parses as a whole or is dropped as a whole: "1920x" gives 1280 by 720, not 1920 by
// some default height.
TEST(WindowSize, TextsGiveTheirSizeOrTheDefault) {
  struct Case {
    std::optional<std::string_view> text;
    engine::UVec2 size;
  };
  // Blanks around each number, a capital X and one leading plus are accepted. Each side must lie
  // in 1 to 16384, so 16384 passes while 0 and 16385 do not. 4294967296 is one past the 32-bit
  // range and must be refused, not wrapped to 0.
  const Case cases[] = {
      {std::nullopt, {1280, 720}},       {" 1920 X 1080 ", {1920, 1080}}, {"1920x1080", {1920, 1080}},
      {"\t800 x 600\n", {800, 600}},     {"16384x16384", {16384, 16384}}, {"+800x+600", {800, 600}},
      {"1920x", {1280, 720}},            {"x1080", {1280, 720}},          {"0x720", {1280, 720}},
      {"16385x720", {1280, 720}},        {"-5x720", {1280, 720}},         {"1920*1080", {1280, 720}},
      {"+x600", {1280, 720}},            {"800x-", {1280, 720}},          {"4294967296x600", {1280, 720}},
      {"800 600", {1280, 720}},          {"", {1280, 720}},               {"1e3x600", {1280, 720}},
      {"800x600x2", {1280, 720}},        {"++800x600", {1280, 720}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_size_from_text(c.text), c.size) << (c.text ? *c.text : "unset");
}

// The review flag fixes size, scale factor and minimum size together, whatever the size variable
// says, but leaves the vsync choice to the environment.
TEST(PrimaryWindow, AReviewWindowIsExactly1280By720AndVsyncFollowsTheExactZero) {
  struct Case {
    const char* name;
    test_support::Vars env;
    bool review;
    engine::UVec2 size;
    std::optional<float> scale;
    engine::UVec2 min_size;
    PresentMode present;
  };
  // Only the exact text "0" turns vsync off; "00", " 0" and "false" leave it on. The scale
  // override is empty for a normal window and 1.0 for a review window.
  const Case cases[] = {
      {"plain", {}, false, {1280, 720}, std::nullopt, {640, 480}, PresentMode::AutoVsync},
      {"sized", {{"BRINDLEMAR_WINDOW_SIZE", "1920x1080"}}, false, {1920, 1080}, std::nullopt, {640, 480},
       PresentMode::AutoVsync},
      {"a review window ignores the size", {{"BRINDLEMAR_WINDOW_SIZE", "1920x1080"}}, true, {1280, 720}, 1.0f,
       {180, 120}, PresentMode::AutoVsync},
      {"vsync 0", {{"BRINDLEMAR_VSYNC", "0"}}, false, {1280, 720}, std::nullopt, {640, 480}, PresentMode::AutoNoVsync},
      {"vsync 0 on a review window", {{"BRINDLEMAR_VSYNC", "0"}}, true, {1280, 720}, 1.0f, {180, 120},
       PresentMode::AutoNoVsync},
      {"vsync 00", {{"BRINDLEMAR_VSYNC", "00"}}, false, {1280, 720}, std::nullopt, {640, 480}, PresentMode::AutoVsync},
      {"vsync space 0", {{"BRINDLEMAR_VSYNC", " 0"}}, false, {1280, 720}, std::nullopt, {640, 480},
       PresentMode::AutoVsync},
      {"vsync false", {{"BRINDLEMAR_VSYNC", "false"}}, false, {1280, 720}, std::nullopt, {640, 480},
       PresentMode::AutoVsync},
  };
  for (const auto& c : cases) {
    // The environment is passed in as a value built from the row, so the cases do not depend on
    // the variables of the process running the test.
    const auto win = primary_window(Env(c.env), c.review);
    EXPECT_EQ(win.title, "Brindlemar") << c.name;
    EXPECT_EQ(win.resolution.physical_size(), c.size) << c.name;
    EXPECT_EQ(win.resolution.scale_factor_override, c.scale) << c.name;
    EXPECT_EQ(win.min_size, c.min_size) << c.name;
    EXPECT_EQ(win.present_mode, c.present) << c.name;
  }
}

// Pins in the shipped order, over a temporary tree whose files the test writes.
class ModelPins : public testing::Test {
 protected:
  // Writes the text "model <index>" at each pinned path and pins the hash of that text, so a tree
  // that nobody has touched passes the check and the real models are not needed.
  void SetUp() override {
    for (std::size_t i = 0; i < kModelPins.size(); ++i) {
      const std::string bytes = "model " + std::to_string(i);
      t_.write(std::string(kModelPins[i].path), bytes);
      // The path comes from the shipped table at the same index, which keeps the order of checking
      // the same as in the game.
      pins_[i] = ModelPin{kModelPins[i].path, core::fnv1a_64(std::string_view(bytes))};
    }
  }
  Startup<> check(const UncheckedModel& unchecked = {}) { return check_model_pins(t_.path(), pins_, unchecked); }
  TempDir t_;
  std::array<ModelPin, kModelPins.size()> pins_{};
};

TEST_F(ModelPins, MatchingModelsPass) { EXPECT_TRUE(check().ok()); }

// Each row damages one file of a matching tree and expects the full message, since the wording and
// the tool it names differ by model.
TEST_F(ModelPins, TheFirstMissingOrChangedModelStopsStartUpNamingTheToolToRun) {
  struct Case {
    std::string_view path;
    bool remove;  // else one byte changes
    std::string message;
  };
  const Case cases[] = {
      {"models/maps/grid00/lanterns.glb", true, "reading map model {root}/models/maps/grid00/lanterns.glb: No such file or directory"},
      {"models/maps/grid00/arches.glb", false,
       "Keep model assets/models/maps/grid00/arches.glb differs from the validated build; run "
       "tools/sync_menu_map_assets --sync and rebuild"},
      {"models/props/keep_shrine.glb", false,
       "Keep fixture model models/props/keep_shrine.glb differs from the validated build; run tools/generate_keep_lab "
       "and rebuild"},
      {"models/maps/grid03/layered-candidate.glb", false,
       "Glacier model models/maps/grid03/layered-candidate.glb differs from compiled collision; run "
       "tools/sync_menu_map_assets --sync and rebuild"},
      {"models/maps/duel/duel-arena.glb", false,
       "Duel Arena model models/maps/duel/duel-arena.glb differs from the promoted build; run "
       "tools/sync_duel_map_asset --sync and rebuild"},
  };
  for (const auto& c : cases) {
    const fs::path file = t_.path() / c.path;
    // The index of the path in pins_ rebuilds the text SetUp wrote for it, which is needed both to
    // make the changed text and to restore the file.
    const std::string before = "model " + std::to_string(std::find_if(pins_.begin(), pins_.end(), [&](const ModelPin& p) {
                                                           return p.path == c.path;
                                                         }) - pins_.begin());
    // The changed text has the same length as the old one, "mOdel 3" for "model 3", so a check of
    // the file size alone would not notice it.
    if (c.remove) fs::remove(file);
    else t_.write(std::string(c.path), "mOdel" + before.substr(5));
    const auto result = check();
    ASSERT_FALSE(result.ok()) << c.path;
    std::string expected = c.message;
    // The temporary folder is known only at run time, so the six characters of "{root}" are
    // swapped for it here. Rows without the marker are compared as written.
    if (const auto at = expected.find("{root}"); at != std::string::npos)
      expected.replace(at, 6, t_.path().string());
    EXPECT_EQ(result.error().message, expected);
    // Puts the file back so the next row starts from a matching tree; otherwise an earlier damaged
    // model could be reported in place of the one under test.
    t_.write(std::string(c.path), before);
  }
}

TEST_F(ModelPins, LaterModelsAreNotReadAfterTheFirstFailure) {
  // A broken shrine hides a missing glacier model behind it: the shrine is reported.
  t_.write("models/props/keep_shrine.glb", "changed");
  // Both files are now bad in different ways, one changed and one missing, so the message tells
  // which of them was reached first.
  fs::remove(t_.path() / "models/maps/grid03/layered-candidate.glb");
  const auto result = check();
  ASSERT_FALSE(result.ok());
  EXPECT_NE(result.error().message.find("keep_shrine.glb"), std::string::npos);
}

// The path exists here, so a mere test for existence would let it through; the failure has to come
// from reading it.
TEST_F(ModelPins, AFolderInPlaceOfAModelIsAReadError) {
  fs::remove(t_.path() / "models/maps/grid00/beams.glb");
  fs::create_directories(t_.path() / "models/maps/grid00/beams.glb");
  const auto result = check();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "reading map model " + (t_.path() / "models/maps/grid00/beams.glb").string() + ": Is a directory");
}

TEST_F(ModelPins, AModelTheRunLeavesUncheckedIsNotRead) {
  fs::remove(t_.path() / "models/maps/duel/duel-arena.glb");
  // A returned text leaves the model unchecked and gives the reason; nullopt means it is checked
  // as usual.
  const UncheckedModel duel = [](std::string_view path) -> std::optional<std::string> {
    if (path.starts_with("models/maps/duel/")) return "laid out its own way";
    return std::nullopt;
  };
  // The plain check fails first, which proves that the missing file matters and that the pass on
  // the next line is owed to the callback.
  EXPECT_FALSE(check().ok());
  EXPECT_TRUE(check(duel).ok());
  // Every other model is still read.
  fs::remove(t_.path() / "models/props/keep_shrine.glb");
  // The shrine lies outside the duel folder, so the callback returns nullopt for it and its
  // absence still fails the check.
  EXPECT_FALSE(check(duel).ok());
}

// FNV-1a starts from the offset basis and mixes in one byte at a time, so a file with no bytes
// returns the basis itself. The one-byte file shows that content does change the value.
TEST(ModelFingerprint, AnEmptyFileKeepsTheOffsetBasis) {
  TempDir t;
  t.write("empty.glb", "");
  t.write("a.glb", "a");
  EXPECT_EQ(*model_fingerprint(t.path() / "empty.glb"), 0xcbf29ce484222325ull);
  EXPECT_EQ(*model_fingerprint(t.path() / "a.glb"), 0xaf63dc4c8601ec8cull);
}

}  // namespace
}  // namespace brindlemar::client
