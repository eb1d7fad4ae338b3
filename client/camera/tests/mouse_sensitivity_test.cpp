// The mouse settings: reading the per-user file and the environment override, saving it, and the
// [ and ] keys in play.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "client/app/assembly.hpp"
#include "client/camera/mouse_sensitivity.hpp"
#include "client/testing/flow_app.hpp"
#include "client/testing/support.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "core/file.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client {
namespace {

namespace fs = std::filesystem;
using engine::window::KeyCode;
using test_support::ScopedEnv;
using engine::asset::test_support::TempDir;

MouseSensitivity ms(float x, float y, bool linked, bool turn_cap, bool smoothing) {
  return {x, y, linked, turn_cap, smoothing};
}
// The expected result where the first line of the file is unusable or there is no file at all:
// linked, with the turn cap and smoothing off.
const MouseSensitivity kDefaults{};

// The rows fix a line order of x, y, linked, turn cap, smoothing. A first line that is not a
// finite positive number throws away the whole file, so "-1" discards the valid lines after it. A
// bad or absent second line only makes y copy x, as "1\n-5\n" gives 1 and 1. Usable numbers are
// clamped to 0.05..20, and blanks or a carriage return around a value are ignored. In the last two
// lines "1" turns a flag on, while the word "true" leaves it off.
TEST(MouseSensitivity, TheFileReadsLineByLine) {
  struct Case {
    const char* text;
    MouseSensitivity want;
  };
  const Case cases[] = {
      {"0.5\n", ms(0.5f, 0.5f, true, false, false)},
      {"2\n3\n", ms(2, 3, false, false, false)},
      {"2\nabc\n", ms(2, 2, true, false, false)},
      {"100\n", ms(20, 20, true, false, false)},
      {"0.01\n", ms(0.05f, 0.05f, true, false, false)},
      {"-1\n2\n0\n1\n1\n", kDefaults},
      {"0\n", kDefaults},
      {"inf\n", kDefaults},
      {"nan\n", kDefaults},
      {"abc\n", kDefaults},
      {"", kDefaults},
      {"\n2\n", kDefaults},
      {"1.5 x\n", kDefaults},
      {"1\n2\n0\n1\n1\n", ms(1, 2, false, true, true)},
      {"1\r\n2\r\n0\r\n1\r\n1\r\n", ms(1, 2, false, true, true)},
      {"1\n1\n1\n  1 \n0\n", ms(1, 1, true, true, false)},
      {"1\n1\n1\ntrue\ntrue\n", ms(1, 1, true, false, false)},
      {"  1.25\t\n", ms(1.25f, 1.25f, true, false, false)},
      {"+3\n", ms(3, 3, true, false, false)},
      {"1\n2\n1\n0\n0\nextra\nlines\n", ms(1, 2, true, false, false)},
      {"1\n2", ms(1, 2, false, false, false)},
      {"1\n-5\n", ms(1, 1, true, false, false)},
      {"1\n1e9\n", ms(1, 20, false, false, false)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_sensitivity_file(c.text), c.want) << '"' << c.text << '"';
}

// A usable override replaces x and y alike and is clamped as the file is, so "50" becomes 20 and
// "0.001" becomes 0.05. The flags stay as the file had them: linked remains false even though both
// factors are now equal. Zero, negative, infinite, unreadable, empty or unset values leave the
// file's settings whole.
TEST(MouseSensitivity, TheEnvironmentOverridesBothFactors) {
  const MouseSensitivity file = parse_sensitivity_file("1\n2\n0\n1\n1\n");
  struct Case {
    std::optional<std::string> value;
    MouseSensitivity want;
  };
  const Case cases[] = {
      {"3", ms(3, 3, false, true, true)},       {" 3 ", ms(3, 3, false, true, true)},
      {"50", ms(20, 20, false, true, true)},    {"0.001", ms(0.05f, 0.05f, false, true, true)},
      {"0", file},  {"-2", file}, {"inf", file}, {"abc", file}, {"", file}, {std::nullopt, file},
  };
  for (const Case& c : cases)
    EXPECT_EQ(apply_sensitivity_override(file, c.value), c.want) << c.value.value_or("(unset)");
}

// Points HOME at a fresh temporary folder for one test. The order of the members matters: home and
// file are both initialised from dir, so dir has to be declared first, and it is also the last to
// be destroyed.
struct Home {
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  fs::path file = dir.path() / ".brindlemar" / "mouse_sensitivity";
  // The parent folder is created first because an ofstream does not create folders. Binary mode
  // keeps the line endings exactly as given, and the temporary stream closes at the end of the
  // statement, so the text is on disk when this returns.
  void write(const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // A failed read turns into "(missing)", which shows up as a plain mismatch in the comparison.
  std::string text() {
    std::string error;
    return core::read_file(file, error).value_or("(missing)");
  }
};

// Each block has its own scope, so the HOME of one case is gone before the next one sets its own.
TEST(MouseSensitivity, LoadingReadsHomeThenTheOverride) {
  {
    Home home;
    home.write("1\n2\n0\n1\n1\n");
    EXPECT_EQ(load_mouse_sensitivity(std::nullopt), ms(1, 2, false, true, true));
    EXPECT_EQ(load_mouse_sensitivity("3"), ms(3, 3, false, true, true));
  }
  {
    Home home;  // no file
    EXPECT_EQ(load_mouse_sensitivity(std::nullopt), kDefaults);
    fs::create_directories(home.file);  // a folder where the file should be: unreadable
    // The override still applies on top of the defaults when the file cannot be read.
    EXPECT_EQ(load_mouse_sensitivity("2"), ms(2, 2, true, false, false));
  }
  {
    ScopedEnv no_home("HOME", std::nullopt);
    EXPECT_EQ(load_mouse_sensitivity(std::nullopt), kDefaults);
    ms(4, 4, true, false, false).save();  // nothing to write to, and nothing breaks
  }
}

// The rows' variables hold no HOME, so the file is found through the process variable that Home
// sets, while the override comes from the Env handed to build_app.
TEST(MouseSensitivity, TheAssembledGameLoadsItFromHomeAndItsEnvironment) {
  Home home;
  home.write("2\n3\n0\n1\n0\n");
  struct Case {
    test_support::Vars env;
    MouseSensitivity want;
  };
  const Case cases[] = {
      {{}, ms(2, 3, false, true, false)},
      {{{"BRINDLEMAR_MOUSE_SENS", "4"}}, ms(4, 4, false, true, false)},
      {{{"BRINDLEMAR_MOUSE_SENS", "\xff"}}, ms(2, 3, false, true, false)},  // not text: ignored
  };
  for (const Case& c : cases) {
    auto built = build_app(test_support::args_of({}), test_support::headless_defaults(), std::nullopt, Env(c.env),
                           *developer_tools());
    // An assertion, not an expectation, because the next line dereferences the result.
    ASSERT_TRUE(built) << built.error().message;
    EXPECT_EQ((*built)->world().resource<MouseSensitivity>(), c.want);
  }
}

// Factors are written with three decimals and flags as 0 or 1, in the order the parser reads them.
// 1.1 and 0.5 fit in three decimals, so the round trip can be compared exactly.
TEST(MouseSensitivity, SavingWritesTheWholeFileThroughATemporaryOne) {
  Home home;
  ms(1.1f, 0.5f, false, true, false).save();
  EXPECT_EQ(home.text(), "1.100\n0.500\n0\n1\n0\n");
  EXPECT_EQ(parse_sensitivity_file(home.text()), ms(1.1f, 0.5f, false, true, false));
  // Nothing but the file is left in the folder.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(home.file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(MouseSensitivity, SavingIntoAnUnwritablePlaceWarnsAndGoesOn) {
  Home home;
  // Creating the child also creates home.file as a folder, and one that is not empty, so no file
  // can be put in its place.
  fs::create_directories(home.file / "in-the-way");  // the file's name is taken by a folder
  test_support::LogCapture log;
  ms(2, 2, true, false, false).save();
  bool warned = false;
  // The match stops at the colon after the path, since the reason that follows depends on the
  // system.
  for (const auto& line : log.lines())
    warned |= line.find("|warning|could not save mouse sensitivity to " + home.file.string() + ": ") !=
              std::string::npos;
  EXPECT_TRUE(warned);
}

// One press multiplies or divides both factors by 1.1, then clamps: 19.5 would become 21.45 and
// stops at 20, while 1 goes down to 0.9090909. Saving depends on a change in value, so a press at
// 20, or a left and a right press that cancel within one frame, writes no file.
TEST(MouseSensitivity, BracketKeysScaleBothFactorsAndSave) {
  Home home;
  struct Case {
    MouseSensitivity before;
    std::vector<KeyCode> keys;
    MouseSensitivity after;
    bool saved;
  };
  const Case cases[] = {
      {ms(19.5f, 19.5f, true, false, false), {KeyCode::BracketRight}, ms(20, 20, true, false, false), true},
      {ms(20, 20, true, false, false), {KeyCode::BracketRight}, ms(20, 20, true, false, false), false},
      {ms(19.5f, 1, false, true, true), {KeyCode::BracketRight}, ms(20, 1.1f, false, true, true), true},
      {ms(1, 1, true, false, false), {KeyCode::BracketLeft}, ms(0.9090909f, 0.9090909f, true, false, false), true},
      {ms(1, 1, true, false, false), {KeyCode::BracketLeft, KeyCode::BracketRight}, ms(1, 1, true, false, false),
       false},
  };
  for (const Case& c : cases) {
    // The rows share one Home, so a file left by an earlier row would spoil the check on whether
    // this one saved.
    fs::remove(home.file);
    test_support::FlowApp app;
    app.w().insert_resource(c.before);
    app.app().add_systems(engine::app::Update, camera::adjust_mouse_sensitivity);
    test_support::LogCapture log;
    for (KeyCode k : c.keys) app.key(k);
    app.frame();
    const auto& after = app.w().resource<MouseSensitivity>();
    // Scaling down and up again can leave a rounding error, so the factors are compared with a
    // tolerance.
    EXPECT_NEAR(after.x, c.after.x, 1e-5f);
    EXPECT_NEAR(after.y, c.after.y, 1e-5f);
    EXPECT_EQ(after.turn_cap, c.after.turn_cap);
    EXPECT_EQ(after.smoothing, c.after.smoothing);
    EXPECT_EQ(fs::exists(home.file), c.saved);
    if (c.saved) {
      // Compared as text, because the file holds 0.909 where the resource holds 0.9090909.
      EXPECT_EQ(home.text(), sensitivity_file_text(after));
      EXPECT_EQ(test_support::logged(log, "info", "mouse sensitivity").size(), 1u);
    }
  }
}

}  // namespace
}  // namespace brindlemar::client
