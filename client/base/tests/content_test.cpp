// Where the content file, the asset root and the developer tree are found, and what reading the
// content file logs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/base/content.hpp"
#include "client/base/dev_assets.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client {
namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using ::test_support::LogCapture;
using Lines = std::vector<std::string>;

// Paths are passed in as values, so the test never has to change its own working directory. Two
// trees lie above the executable, in bundle/app and in bundle, to show that the nearer one is
// taken.
TEST(ContentRoots, TheWorkingDirectoryWinsThenTheNearestAncestorOfTheExecutable) {
  TempDir t;
  t.write("work/assets/data/content.ron", "");
  t.write("bundle/assets/data/content.ron", "");
  t.write("bundle/app/assets/data/content.ron", "");
  t.write("bundle/app/Contents/bin/brindlemar", "");
  t.write("elsewhere/readme", "");
  const fs::path exe = t.path() / "bundle/app/Contents/bin/brindlemar";
  struct Case {
    std::optional<fs::path> cwd;
    std::optional<fs::path> exe;
    fs::path content;
  };
  // A hit in the working directory gives the relative path, a hit above the executable a full one.
  // In the second case bin and Contents hold no tree, so the walk ends at bundle/app. The last two
  // cases find nothing and fall back to the relative path.
  const Case cases[] = {
      {t.path() / "work", exe, "assets/data/content.ron"},
      {t.path() / "elsewhere", exe, t.path() / "bundle/app/assets/data/content.ron"},
      {std::nullopt, exe, t.path() / "bundle/app/assets/data/content.ron"},
      {t.path() / "elsewhere", std::nullopt, "assets/data/content.ron"},
      {t.path() / "elsewhere", t.path() / "elsewhere/readme", "assets/data/content.ron"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_content_path(ProcessPaths{c.cwd, c.exe}), c.content)
        << (c.cwd ? c.cwd->string() : "no cwd") << " " << (c.exe ? c.exe->string() : "no exe");
  }
}

// The expected folder is made canonical as well, since the temporary directory's own path may run
// through a symbolic link.
TEST(ContentRoots, TheAssetRootIsTheCanonicalAssetsFolderOrTheRelativePathWhenThereIsNone) {
  TempDir t;
  t.write("work/assets/data/content.ron", "");
  fs::create_directories(t.path() / "work/sub");
  EXPECT_EQ(resolve_asset_root(ProcessPaths{t.path() / "work", std::nullopt}),
            fs::canonical(t.path() / "work/assets"));
  // The parent folder work does hold an assets folder, but ancestors are searched only for the
  // executable, not for the working directory.
  EXPECT_EQ(resolve_asset_root(ProcessPaths{t.path() / "work/sub", std::nullopt}), fs::path("assets"));
}

TEST(ContentRoots, FoldersAnyoneMayWriteAndSomeoneElseOwnsAreNotSearched) {
  struct Case {
    unsigned mode, owner, me;
    bool untrusted;
  };
  // Only the write bit for others counts, together with a foreign owner: 0757 has that bit, 0775
  // grants writing to the group only, and the second case passes because the owner is the user
  // itself.
  const Case cases[] = {
      {01777, 0, 1000, true},    // a shared /tmp
      {01777, 1000, 1000, false},
      {0755, 0, 1000, false},
      {0757, 0, 1000, true},
      {0775, 0, 1000, false},
  };
  for (const auto& c : cases) EXPECT_EQ(untrusted_dir(c.mode, c.owner, c.me), c.untrusted) << std::oct << c.mode;
}

// The whole log is compared, so an extra line or another order fails the test: first the totals,
// then one line for each class in file order.
TEST(ContentFile, TheLoadLogCountsClassesAndSpellsAndRoundsPowerRegen) {
  TempDir t;
  // The id doubles as the name; every other field is the same, as only the number of spells
  // matters here.
  auto spell = [](const char* id) {
    return std::string("(id: \"") + id + "\", name: \"" + id + "\", kind: Projectile, power_cost: 1.0, cast_time: 0.0, "
           "cooldown: 1.0, damage: 1.0, element: 0, speed: 10.0, range: 10.0, unlock_level: 1)";
  };
  // 2.6 is chosen to show rounding rather than cutting: the log must say 3. The two classes have 3
  // and 5 spells, which gives the total of 8.
  std::string ron = "(classes: [(kind: Wizard, name: \"Wiz\", power_regen: 2.6, spells: [";
  for (const char* id : {"a", "b", "c"}) ron += spell(id) + ",";
  ron += "]), (kind: Healer, name: \"Heal\", power_regen: 10.0, spells: [";
  for (const char* id : {"d", "e", "f", "g", "h"}) ron += spell(id) + ",";
  ron += "])])";
  t.write("content.ron", ron);
  LogCapture log;
  const LoadedContent loaded = load_content(t.path() / "content.ron");
  ASSERT_EQ(loaded.content.classes.size(), 2u);
  const std::string path = (t.path() / "content.ron").string();
  EXPECT_EQ(log.lines(), (Lines{"|info|content: loaded content.ron from " + path + " — 2 classes, 8 spells total",
                                "|info|content:   class Wizard \"Wiz\" — power regen 3/s, 3 spells",
                                "|info|content:   class Healer \"Heal\" — power regen 10/s, 5 spells"}));
}

TEST(ContentFile, UnreadableOrMalformedContentLogsOnceAndGivesNoClasses) {
  TempDir t;
  t.write("bad.ron", "(classes: [");
  // The byte 0xE9 is é in Latin-1 but not valid UTF-8 at this place. It sits in a comment after
  // well-formed content, so the encoding is the only thing wrong with the file.
  t.write("latin1.ron", "(classes: []) // caf\xe9");
  fs::create_directories(t.path() / "folder.ron");
  struct Case {
    std::string file;
    std::string line_start;
  };
  // The first three files fail while being read and give a warning; the last is read but not
  // parsed and gives an error. Its expected text stops before the parser's own detail, which is
  // left open.
  const Case cases[] = {
      {"missing.ron", "|warning|content: could not read " + (t.path() / "missing.ron").string() +
                          " (No such file or directory); using sim defaults"},
      {"latin1.ron", "|warning|content: could not read " + (t.path() / "latin1.ron").string() +
                         " (stream did not contain valid UTF-8); using sim defaults"},
      {"folder.ron", "|warning|content: could not read " + (t.path() / "folder.ron").string() +
                         " (Is a directory); using sim defaults"},
      {"bad.ron", "|error|content: failed to parse " + (t.path() / "bad.ron").string() +
                      ": failed to parse RON content: "},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const LoadedContent loaded = load_content(t.path() / c.file);
    EXPECT_TRUE(loaded.content.classes.empty()) << c.file;
    const Lines lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.file;
    // Finding the text at position 0 makes this a test for the start of the line.
    EXPECT_EQ(lines[0].rfind(c.line_start, 0), 0u) << lines[0];
  }
}

// A number the rules refuse is a content error as a broken text is: named by its spell and field,
// then the game goes on with the defaults.
TEST(ContentFile, ValuesTheRulesRefuseGiveNoClasses) {
  TempDir t;
  struct Case {
    const char* damage;
    Lines refusals;  // after the path
  };
  // NaN breaks both rules, being neither finite nor greater than zero, so it gives two lines; inf
  // is positive and breaks only the first, -9.0 only the second. 0.5 is the accepted control.
  const Case cases[] = {
      {"NaN", {"Wizard bolt slot 1: damage must be finite", "Wizard bolt slot 1: damage of a damaging spell must be positive"}},
      {"inf", {"Wizard bolt slot 1: damage must be finite"}},
      {"-9.0", {"Wizard bolt slot 1: damage of a damaging spell must be positive"}},
      {"0.5", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    // The valid spark comes first so that bolt lands in slot 1, which shows that slots are counted
    // from 0.
    const std::string ron = std::string("(classes: [(kind: Wizard, name: \"Wiz\", power_regen: 8.0, spells: [") +
                            "(id: \"spark\", name: \"Spark\", kind: Projectile, power_cost: 1.0, cast_time: 0.0, "
                            "cooldown: 1.0, damage: 2.0), "
                            "(id: \"bolt\", name: \"Bolt\", kind: Projectile, power_cost: 1.0, cast_time: 0.0, "
                            "cooldown: 1.0, damage: " + c.damage + ")])])";
    t.write("content.ron", ron);
    const std::string path = (t.path() / "content.ron").string();
    // A new capture for each case keeps the lines of the earlier ones out of the comparison.
    LogCapture log;
    const LoadedContent loaded = load_content(t.path() / "content.ron");
    if (c.refusals.empty()) {
      EXPECT_EQ(loaded.content.classes.size(), 1u);
      continue;
    }
    EXPECT_TRUE(loaded.content.classes.empty());
    Lines want;
    for (const std::string& r : c.refusals) want.push_back("|error|content: " + path + ": " + r);
    // The summary follows the single refusals and agrees in number: "2 values" for NaN, "1 value"
    // for inf.
    want.push_back("|error|content: refused " + path + " (" + std::to_string(c.refusals.size()) + " value" +
                   (c.refusals.size() == 1 ? "" : "s") + " the rules refuse); using sim defaults");
    EXPECT_EQ(log.lines(), want);
  }
}

TEST(DevAssets, TheWorkingDirectoryTreeWinsAndAPlainFileDoesNotCount) {
  TempDir t;
  t.write("a/dev-assets/x", "");
  t.write("b/dev-assets", "a file");
  t.write("bin/dev-assets/x", "");
  t.write("bin/deep/brindlemar", "");
  const fs::path exe = t.path() / "bin/deep/brindlemar";
  EXPECT_EQ(find_dev_assets(ProcessPaths{t.path() / "a", exe}), t.path() / "a/dev-assets");
  // b/dev-assets is a plain file, so the search moves on to the executable: bin/deep has no such
  // folder, its parent bin does. Without an executable, as in the next check, nothing is left to
  // find.
  EXPECT_EQ(find_dev_assets(ProcessPaths{t.path() / "b", exe}), t.path() / "bin/dev-assets");
  EXPECT_EQ(find_dev_assets(ProcessPaths{t.path() / "b", std::nullopt}), std::nullopt);
}

TEST(DevAssets, AClipPrefersOggThenWavAndSkipsWhatIsNotARegularFile) {
  TempDir t;
  t.write("audio/both.ogg", "o");
  t.write("audio/both.wav", "w");
  t.write("audio/wav_only.wav", "w");
  t.write("audio/dir_ogg.wav", "w");
  // A folder carrying the .ogg name must not hide the .wav beside it.
  fs::create_directories(t.path() / "audio/dir_ogg.ogg");
  const DevAssets dev{t.path()};
  EXPECT_EQ(dev.audio_path("both"), "dev://audio/both.ogg");
  EXPECT_EQ(dev.audio_path("wav_only"), "dev://audio/wav_only.wav");
  EXPECT_EQ(dev.audio_path("dir_ogg"), "dev://audio/dir_ogg.wav");
  EXPECT_EQ(dev.audio_path("none"), std::nullopt);
  // Without a root folder no clip is found, although both files exist in the temporary one.
  EXPECT_EQ(DevAssets{}.audio_path("both"), std::nullopt);
}

}  // namespace
}  // namespace brindlemar::client
