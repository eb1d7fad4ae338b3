// The gesture-utility guard with stand-in `pgrep` and `osascript` programs on PATH and a private
// HOME: its answers, the marker file, one attempt per match, the order of its switches, and the
// restores at exit and before an abort.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/app/btt_guard.hpp"
#include "client/flow/online_flow.hpp"
#include "client/testing/support.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "core/file.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client::btt_guard {
namespace {

using namespace engine;
using asset::test_support::TempDir;
namespace fs = std::filesystem;

using test_support::ScopedEnv;

// A folder of stand-in programs that log their calls, and a HOME with a ".brindlemar" folder. Only
// the stand-ins are on PATH, so a program left out is missing.
struct Stand {
  // Must stay the first member: bin and home are built from it, and members are destroyed in
  // reverse, so the folder outlasts the two environment overrides that point into it.
  TempDir dir;
  fs::path bin = dir.path() / "bin";
  fs::path home = dir.path() / "home";
  std::optional<ScopedEnv> path_env, home_env;

  explicit Stand(bool with_pgrep = true, bool with_osascript = true, bool with_marker_dir = true) {
    fs::create_directories(bin);
    fs::create_directories(home);
    if (with_marker_dir) fs::create_directories(home / ".brindlemar");
    const std::string d = dir.path().string();
    // Only shell built-ins, as PATH holds nothing else.
    if (with_pgrep)
      script("pgrep", "echo \"pgrep $*\" >> " + d + "/calls\nread -r s < " + d + "/running\nexit $s\n");
    if (with_osascript)
      script("osascript", "echo \"osascript $3\" >> " + d + "/calls\nprintf '%s' \"$2\" > " + d +
                              "/script\nread -r a < " + d + "/answer\n"
                              "if [ \"$a\" = hang ]; then while :; do :; done; fi\nprintf '%s\\n' \"$a\"\n");
    // By default the utility runs and answers "done"; tests overwrite these two files to change
    // that between calls.
    running(true);
    answer("done");
    path_env.emplace("PATH", bin.string());
    home_env.emplace("HOME", home.string());
  }
  void script(const std::string& name, const std::string& body) {
    const fs::path p = bin / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), 0755);
  }
  void running(bool yes) { dir.write("running", yes ? "0\n" : "1\n"); }
  void answer(const std::string& a) { dir.write("answer", a + "\n"); }
  // With no calls file yet, the stream fails to open and the list is empty, so "nothing was
  // called" needs no special case.
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    std::ifstream in(dir.path() / "calls");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  void clear_calls() { fs::remove(dir.path() / "calls"); }
  fs::path marker() { return home / ".brindlemar" / "btt_off"; }
  bool has_marker() { return fs::exists(marker()); }
};

// The time limit handed to each guard, kept short so the script that never ends costs the tests
// little.
constexpr auto kShort = std::chrono::milliseconds(300);
const std::string kPgrep = "pgrep -xq BetterTouchTool";

TEST(BttGuard, TheToggleAnswersOnlyWhenTheUtilityRunsAndTheScriptAnswers) {
  struct Case {
    const char* what;
    bool pgrep, osascript, running;
    std::string answer;
    std::optional<std::string> want;
    std::vector<std::string> calls;
  };
  // The three gates come in order: pgrep present, utility running, osascript present. The expected
  // calls show where each case stopped. A missing program logs nothing, so "no pgrep" expects an
  // empty list. In the invalid UTF-8 row the single byte FF comes back as the three bytes EF BF
  // BD, the replacement character.
  const Case cases[] = {
      {"no pgrep", false, true, true, "done", std::nullopt, {}},
      {"not running", true, true, false, "done", std::nullopt, {kPgrep}},
      {"no osascript", true, false, true, "done", std::nullopt, {kPgrep}},
      {"done", true, true, true, "done", "done", {kPgrep, "osascript 0"}},
      {"skip, with white space", true, true, true, "  skip\t", "skip", {kPgrep, "osascript 0"}},
      {"another text", true, true, true, "execution error", "execution error", {kPgrep, "osascript 0"}},
      {"invalid UTF-8", true, true, true, "d\xff" "one", "d\xEF\xBF\xBDone", {kPgrep, "osascript 0"}},
      {"a script that never ends", true, true, true, "hang", std::nullopt, {kPgrep, "osascript 0"}},
  };
  for (const auto& c : cases) {
    Stand s(c.pgrep, c.osascript);
    s.running(c.running);
    s.answer(c.answer);
    Guard guard(kShort);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(guard.toggle_from(0), c.want) << c.what;
    // Two seconds is far above the 300 ms limit, so a slow machine passes while a guard that
    // waited for the endless script would not.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
    EXPECT_EQ(s.calls(), c.calls) << c.what;
  }
}

TEST(BttGuard, TheScriptReadsTheUtilitysStateAndTriggersItsToggleAction) {
  Stand s;
  Guard guard(kShort);
  // The argument is the BTTDisabled value the utility must have now for the toggle to fire: 0
  // before a switch-off, 1 before a restore. On another value the script returns "skip".
  ASSERT_EQ(guard.toggle_from(1), "done");
  std::string error;
  const auto script = core::read_file(s.dir.path() / "script", error);
  ASSERT_TRUE(script) << error;
  EXPECT_EQ(*script, toggle_script());
  EXPECT_EQ(s.calls().back(), "osascript 1");
  // The comparison with toggle_script() would hold for whatever text that function returned, so
  // these fragments pin what the script has to contain.
  for (const char* part : {"on run argv", "set wanted to (item 1 of argv) as integer", "tell application id \"",
                           "get_number_variable \"BTTDisabled\"", "as integer", "is not wanted", "return \"skip\"",
                           "trigger_action \"{\\\"BTTPredefinedActionType\\\":101}\"", "end tell", "return \"done\"",
                           "end run"})
    EXPECT_NE(script->find(part), std::string::npos) << part;
}

TEST(BttGuard, TheMarkerRecordsASwitchOffUntilARestoreIsAnswered) {
  struct Case {
    const char* what;
    std::string off_answer;
    bool off_by_us;  // after the switch-off
    std::string on_answer;
    bool marker_after_restore;
  };
  // In the third row the switch-off is answered, so flag and marker are set; the restore then gets
  // "execution error", which clears the flag but keeps the marker, and the next guard picks it up
  // again. "skip" counts as an answer to a restore, but as a switch-off it means someone else had
  // turned the utility off.
  const Case cases[] = {
      {"switched off and on", "done", true, "done", false},
      {"switched off, found already on", "done", true, "skip", false},
      {"switched off, restore failed", "done", true, "execution error", true},
      {"already off: never switched on", "skip", false, "done", false},
      {"no answer", "", false, "done", false},
  };
  for (const auto& c : cases) {
    Stand s;
    // The empty answer stands for no answer at all, made by having pgrep find nothing.
    if (c.off_answer.empty()) s.running(false);
    s.answer(c.off_answer);
    Guard guard(kShort);
    guard.switch_off();
    EXPECT_EQ(guard.off_by_us.load(), c.off_by_us) << c.what;
    EXPECT_EQ(s.has_marker(), c.off_by_us) << c.what;
    // Running again for every case, so a restore that wrongly acted would show up in the calls.
    s.running(true);
    s.answer(c.on_answer);
    s.clear_calls();
    guard.restore();
    EXPECT_FALSE(guard.off_by_us.load()) << c.what;
    EXPECT_EQ(s.has_marker(), c.marker_after_restore) << c.what;
    EXPECT_EQ(!s.calls().empty(), c.off_by_us) << c.what << ": a restore acts only after our switch-off";
    // A marker left behind makes the next start restore again.
    Guard next(kShort);
    next.read_marker();
    EXPECT_EQ(next.off_by_us.load(), c.marker_after_restore) << c.what;
  }
}

TEST(BttGuard, WithoutHomeOrItsFolderNoMarkerIsKeptAndNothingFails) {
  {
    // HOME exists here but lacks the folder: the switch-off is still remembered in memory, and the
    // guard must not create the folder itself.
    Stand s(true, true, false);
    Guard guard(kShort);
    guard.switch_off();
    EXPECT_TRUE(guard.off_by_us.load());
    EXPECT_FALSE(fs::exists(s.home / ".brindlemar"));
  }
  Stand s;
  // Set after Stand has pointed HOME at its own folder, so this override is the one in force.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(marker_path().has_value());
  Guard guard(kShort);
  guard.read_marker();
  EXPECT_FALSE(guard.off_by_us.load());
  guard.switch_off();
  EXPECT_TRUE(guard.off_by_us.load());
  guard.restore();
  // The flag in memory is enough for a restore; the marker matters only to a later process.
  EXPECT_EQ(s.calls().back(), "osascript 1");
}

TEST(BttGuard, TheSwitchOffIsLogged) {
  for (const bool running : {true, false}) {
    Stand s;
    s.running(running);
    ::test_support::LogCapture log;
    Guard(kShort).switch_off();
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), running ? "|info|BetterTouchTool off for the match: done"
                                    : "|info|BetterTouchTool off for the match: (no answer)");
  }
}

// An app with the guard's systems and the online flow's states.
struct GuardApp {
  // Declared before the app so that it is destroyed after it, as the installed systems work on
  // this guard.
  Guard guard{kShort};
  app::App app;
  GuardApp() {
    app.init_state(AppState::Menu);
    app.init_state(OnlineFlow::Offline);
    install(app, guard);
  }
  // One update applies the queued state and runs its transition. The guard's calls run on a
  // worker, so a test has to settle() before it reads them.
  void go(AppState s) {
    app.world().resource_mut<app::NextState<AppState>>()->set(s);
    app.update();
  }
  void go(OnlineFlow s) {
    app.world().resource_mut<app::NextState<OnlineFlow>>()->set(s);
    app.update();
  }
  void settle() { app.world().resource<GuardWorker>().worker->wait_idle(); }
};

TEST(BttGuard, EachMatchTriesOnceAndRestoresOnceAtItsEnd) {
  Stand s;
  GuardApp g;
  g.app.update();
  for (int match = 0; match < 2; ++match) {
    g.go(AppState::InGame);
    // The extra frames would expose a guard that tried again on every frame of the match.
    for (int i = 0; i < 5; ++i) g.app.update();
    g.settle();
    g.go(AppState::Menu);
    // Waiting on both sides of the change keeps the calls of one match from mixing with the next.
    g.settle();
  }
  EXPECT_EQ(s.calls(), (std::vector<std::string>{kPgrep, "osascript 0", kPgrep, "osascript 1", kPgrep, "osascript 0",
                                                 kPgrep, "osascript 1"}));
  EXPECT_FALSE(s.has_marker());
}

TEST(BttGuard, TheOnlineResultsEndTheMatchWhileStillInGame) {
  Stand s;
  GuardApp g;
  g.go(AppState::InGame);
  g.settle();
  g.go(OnlineFlow::Results);
  // The app state is still InGame in these frames, so a guard that looked at it alone would switch
  // the utility off again.
  for (int i = 0; i < 5; ++i) g.app.update();
  g.settle();
  EXPECT_EQ(g.app.world().resource<app::State<AppState>>().current, AppState::InGame);
  EXPECT_EQ(s.calls(), (std::vector<std::string>{kPgrep, "osascript 0", kPgrep, "osascript 1"}));
  EXPECT_FALSE(g.guard.tried.load());
}

TEST(BttGuard, AMatchThatEndsBeforeTheSwitchOffAnswersStillEndsSwitchedOn) {
  Stand s;
  // The utility takes a while to answer.
  s.script("osascript", "echo \"osascript $3\" >> " + s.dir.path().string() +
                            "/calls\ni=0\nwhile [ $i -lt 20000 ]; do i=$((i+1)); done\necho done\n");
  GuardApp g;
  g.go(AppState::InGame);
  // Leaves the match without settling first. A restore that ran before the switch-off was answered
  // would find off_by_us false, do nothing and leave the utility off, so the two jobs must run in
  // order.
  g.go(AppState::Menu);
  g.settle();
  EXPECT_EQ(s.calls(), (std::vector<std::string>{kPgrep, "osascript 0", kPgrep, "osascript 1"}));
  EXPECT_FALSE(g.guard.off_by_us.load());
  EXPECT_FALSE(s.has_marker());
}

TEST(BttGuard, AMarkerFromAnEarlierRunIsRestoredAtTheFirstOccasion) {
  Stand s;
  // An empty file is enough: the marker's presence is what counts.
  std::ofstream(s.marker()).close();
  s.answer("skip");
  GuardApp g;
  // True before any update, because installing the guard already reads the marker.
  EXPECT_TRUE(g.guard.off_by_us.load());
  g.go(AppState::InGame);
  g.go(AppState::Menu);
  g.settle();
  EXPECT_FALSE(s.has_marker());
  EXPECT_FALSE(g.guard.off_by_us.load());
}

TEST(BttGuardDeathTest, AnAbortRestoresTheUtilityBeforeTheOtherHooksReport) {
  Stand s;
  const fs::path calls = s.dir.path() / "calls";
  // The block runs in a child process, so its flag and hooks never reach this one; the calls file
  // carries the evidence back. The reporter hook is added before the plugin, so the order checked
  // below does not follow from the order of registration.
  EXPECT_DEATH(
      {
        add_fatal_hook("reporter", [calls](std::string_view) { std::ofstream(calls, std::ios::app) << "reported\n"; });
        app::App app;
        app.add_plugins(plugin);
        process_guard().off_by_us.store(true);
        fatal_invariant("broken");
      },
      "broken");
  EXPECT_EQ(s.calls(), (std::vector<std::string>{kPgrep, "osascript 1", "reported"}));
}

TEST(BttGuardDeathTest, TheProcessExitRestoresTheUtility) {
  Stand s;
  // std::exit does not destroy local objects, so app's destructor never runs here and the restore
  // has to come from something tied to the process's own exit.
  EXPECT_EXIT(
      {
        app::App app;
        app.add_plugins(plugin);
        process_guard().off_by_us.store(true);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EQ(s.calls(), (std::vector<std::string>{kPgrep, "osascript 1"}));
  EXPECT_FALSE(s.has_marker());
}

}  // namespace
}  // namespace brindlemar::client::btt_guard
