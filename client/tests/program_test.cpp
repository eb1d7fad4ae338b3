// The game program as a player starts it: its exit status and what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "client/testing/program_run.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;

using program_run::ProgramRun;

// Runs the program from `cwd` with a private HOME and no telemetry service; `env` goes before it.
ProgramRun run_program(const fs::path& cwd, const std::string& env, const std::string& args, bool in_x_server = false) {
  // The private home must outlast the run, so it is a local here and goes only after run_command
  // has returned the result.
  TempDir home;
  // The -u words drop telemetry settings inherited from the tester's shell. HOME and `env` are
  // NAME=value words read by the env command, so they have to stand before the program. Paths are
  // in single quotes, while `args` is left bare for the shell to split into words.
  std::string command = "cd '" + cwd.string() + "' && env -u BRINDLEMAR_PARSEABLE_URL -u BRINDLEMAR_PARSEABLE_USERNAME" +
                        " -u BRINDLEMAR_PARSEABLE_PASSWORD HOME='" + home.path().string() + "' " + env + " ";
  // Placed after the variables and before the program, so both the X server wrapper and the game
  // inherit them; -a picks a free display number.
  if (in_x_server) command += "xvfb-run -a ";
  // Joining stderr to stdout lets one search of run.output find logs and errors alike.
  command += "'" BRINDLEMAR_CLIENT_PROGRAM "' " + args + " 2>&1";
  return program_run::run_command(command);
}

bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// Damages a copy of the asset tree, never the source tree, and starts the program inside that
// copy.
TEST(Program, AChangedPinnedModelStopsStartUpNamingTheToolToRun) {
  TempDir tree;
  fs::copy(BRINDLEMAR_SOURCE_DIR "/assets", tree.path() / "assets", fs::copy_options::recursive);
  const fs::path shrine = tree.path() / "assets/models/props/keep_shrine.glb";
  // Opening for both reading and writing keeps the content; writing alone would empty the model.
  std::fstream file(shrine, std::ios::in | std::ios::out | std::ios::binary);
  file.seekg(100);
  const char byte = static_cast<char>(file.get());
  // Reading one byte moved the position to 101, and a file stream also needs a seek between a read
  // and a write.
  file.seekp(100);
  // Flipping the lowest bit changes the byte whatever it was, for example 0x41 to 0x40, and leaves
  // the file's length as it is.
  file.put(static_cast<char>(byte ^ 0x01));
  // Closing flushes the changed byte to disk before the program reads the model.
  file.close();

  const ProgramRun run = run_program(tree.path(), "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy", "--quickstart");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("Error: Keep fixture model models/props/keep_shrine.glb differs from the validated "
                            "build; run tools/generate_keep_lab and rebuild\n"),
            std::string::npos)
      << run.output;
}

TEST(Program, RefusedOptionsAndChoicesEndBeforeAnyWindow) {
  // An option the parser refuses ends with status 2 and is matched by its name; a well-formed
  // option with an impossible value ends with 1 and is matched by its whole error line.
  struct Case {
    std::string args;
    int status;
    std::string in_output;
  };
  const Case cases[] = {
      {"--frobnicate", 2, "--frobnicate"},
      {"--teams 4", 2, "--teams"},
      {"--map volcano", 1, "Error: --map/BRINDLEMAR_MAP: unknown map 'volcano' (demo|keep|temple|ruins|glacier|duel)\n"},
      {"--vs red", 1, "Error: --vs: Red is your own team; pick another (red|blue|yellow)\n"},
  };
  for (const auto& c : cases) {
    // No display at all: a window would fail to open, and nothing here may try.
    const ProgramRun run = run_program(BRINDLEMAR_SOURCE_DIR, "SDL_VIDEODRIVER=none DISPLAY= SDL_AUDIODRIVER=dummy", c.args);
    EXPECT_EQ(run.status, c.status) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.in_output), std::string::npos) << c.args << "\n" << run.output;
    // No renderer line in the output shows that the refusal came before rendering was set up.
    EXPECT_EQ(run.output.find("render:"), std::string::npos) << c.args << "\n" << run.output;
  }
}

TEST(Program, ATimedQuickStartAnnouncesItsModeAndEndsWithSuccess) {
  // With xvfb-run the program opens its window on a virtual X display; without it SDL's offscreen
  // driver is named instead, so the test runs either way.
  const bool x = have_xvfb();
  // The GL driver's and the system bus's one-off allocations are not the program's (see
  // cmake/test_support/platform_leaks.cpp); sanitizer builds check everything else.
  const ProgramRun run = run_program(BRINDLEMAR_SOURCE_DIR,
                                     std::string("BRINDLEMAR_EXIT_AFTER=2 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0") +
                                                         (x ? "" : " SDL_VIDEODRIVER=offscreen"),
                              "--quickstart --map duel", x);
  EXPECT_EQ(run.status, 0) << run.output;
  for (const char* line : {"no mode flag given; running the local arena (use --listen)", "match: arena = DuelArena",
                           "auto-exit: sending AppExit (success=true)"})
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "\n" << run.output;
}

}  // namespace
