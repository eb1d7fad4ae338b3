// Faults a player met in online play, run as a player meets them: the local game server and two copies
// of the real program on the loopback address, headless on the software renderer, each driven by a
// play script through the menus and keys. Offline play after online play has its players; a missing or
// a wrong connection key is told on screen, once; the banner of a dropped connection goes with its
// session; and a server's arena other than the client's is told instead of played, with the way out. Each run leaves
// screenshots (BRINDLEMAR_TEST_SHOT_DIR keeps them).
#include <cmath>
#include <regex>

#include "client/testing/program_run.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using namespace program_run;

struct Player {
  std::string name;
  std::string script;
  std::string args;        // after the program
  std::string extra_env;   // "NAME=value " pairs
  std::optional<fs::path> key;  // none: no key file at all
};

std::string player_command(const fs::path& dir, const Player& p) {
  const fs::path home = dir / ("home-" + p.name);
  fs::create_directories(home);
  std::string key_env = p.key ? "BRINDLEMAR_NET_KEY_FILE='" + p.key->string() + "' " : std::string("-u BRINDLEMAR_NET_KEY_FILE ");
  return "cd '" BRINDLEMAR_SOURCE_DIR "' && env -u BRINDLEMAR_PARSEABLE_URL -u BRINDLEMAR_PARSEABLE_USERNAME"
         " -u BRINDLEMAR_PARSEABLE_PASSWORD " + key_env + "HOME='" + home.string() +
         "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 " + p.extra_env +
         "BRINDLEMAR_PLAY_SCRIPT='" + p.script + "' BRINDLEMAR_PLAY_SCRIPT_DIR='" + (dir / p.name).string() +
         "' BRINDLEMAR_EXIT_AFTER=280 timeout 300 '" BRINDLEMAR_CLIENT_PROGRAM "' " + p.args;
}

// The server's own process, so stopping it stops the server.
Background start_server(const fs::path& dir, const fs::path& key, const std::string& address, const std::string& mode) {
  Background run{dir / "server.log", dir / "server.status"};
  run.pid = start_in_background("BRINDLEMAR_NET_KEY_FILE='" + key.string() + "' timeout 340 '" BRINDLEMAR_TESTSERVER_PROGRAM
                                "' " + mode + " --content '" BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron' --bind " +
                                address + " >'" + run.log.string() + "' 2>&1");
  return run;
}

void stop(const Background& run) {
  if (run.pid > 0) ::kill(run.pid, SIGTERM);
}

// Both players ended well; their screenshots are 1280 by 720 and are kept when asked.
void expect_passed(const fs::path& dir, const std::string& test, const Player& p, const ProgramRun& run,
                   const std::vector<std::string>& shots) {
  SCOPED_TRACE(p.name);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(count_lines_with(run.output, "play-script: passed"), 1u) << run.output;
  for (const std::string& shot : shots) {
    const fs::path path = dir / p.name / shot;
    ASSERT_TRUE(fs::exists(path)) << path;
    const auto image = read_png(path);
    EXPECT_EQ(image.width, 1280u) << path;
    EXPECT_EQ(image.height, 720u) << path;
    if (const char* keep = std::getenv("BRINDLEMAR_TEST_SHOT_DIR"))
      fs::copy_file(path, fs::path(keep) / (test + "_" + p.name + "_" + shot), fs::copy_options::overwrite_existing);
  }
}

const std::string kOfflineDemo = "press:Start Demo;press:Hard;press:Level 1;press:Wizard;press:Demo Arena;match;wait:2";

TEST(OnlineFaultsRun, OfflinePlayAfterOnlinePlayHasItsPlayers) {
  TempDir dir;
  const fs::path key = dir.path() / "net.key";
  write_network_key(key);
  const std::string address = loopback_address();
  const Background server = start_server(dir.path(), key, address, "--lobby");
  // Ann joins the lobby and leaves it; Bob tries a server that is not there and walks away from the card.
  const Player ann{"ann",
                   "press:Play Online;key:Backspace*16;type:Ann;key:Enter;see:THE LOBBY;shot:lobby;key:Escape;key:Enter;" +
                       kOfflineDemo + ";shot:offline-after-the-lobby",
                   "", "BRINDLEMAR_SERVER=" + address + " ", key};
  const Player bob{"bob",
                   "press:Play Online;key:Enter;see:reach the server;shot:unreachable;key:Escape;" + kOfflineDemo +
                       ";shot:offline-after-no-server",
                   "", "BRINDLEMAR_SERVER=" + unused_loopback_address() + " ", key};
  const Background a = start_logged(player_command(dir.path(), ann), dir.path(), ann.name);
  const Background b = start_logged(player_command(dir.path(), bob), dir.path(), bob.name);
  const ProgramRun runs[] = {finish(a, 300), finish(b, 300)};
  stop(server);
  const std::string server_output = read_text(server.log);
  EXPECT_EQ(count_lines_with(server_output, "joined as Ann"), 1u) << server_output;

  for (const auto& [p, run, shots] :
       {std::tuple{&ann, &runs[0], std::vector<std::string>{"01-lobby.png", "02-offline-after-the-lobby.png"}},
        std::tuple{&bob, &runs[1], std::vector<std::string>{"01-unreachable.png", "02-offline-after-no-server.png"}}}) {
    expect_passed(dir.path(), "offline_after_online", *p, *run, shots);
    // The local player and eight bots, as in any demo.
    EXPECT_EQ(count_lines_with(run->output, "play-script: in a match on DemoArena with 9 players"), 1u) << run->output;
    EXPECT_EQ(count_lines_with(run->output, "spawn: online"), 0u) << run->output;
  }
}

TEST(OnlineFaultsRun, AMissingOrAWrongKeyIsToldOnScreenOnce) {
  TempDir dir;
  const fs::path key = dir.path() / "net.key";
  write_network_key(key);
  const fs::path other = dir.path() / "other.key";
  write_network_key(other);
  const std::string address = loopback_address();
  const Background server = start_server(dir.path(), key, address, "--game");
  // Cam has no key file at all and joins on the card; Dee has a key of her own and connects directly.
  const Player cam{"cam", "press:Play Online;key:Enter;see:no connection key;shot:no-key;wait:3;absent:Connecting to", "",
                   "BRINDLEMAR_SERVER=" + address + " ", std::nullopt};
  const Player dee{"dee", "see:Connection timed out;shot:wrong-key", "--connect " + address, "", other};
  const Background c = start_logged(player_command(dir.path(), cam), dir.path(), cam.name);
  const Background d = start_logged(player_command(dir.path(), dee), dir.path(), dee.name);
  const ProgramRun runs[] = {finish(c, 300), finish(d, 300)};
  stop(server);
  const std::string server_output = read_text(server.log);
  EXPECT_EQ(count_lines_with(server_output, " plays "), 0u) << server_output;

  expect_passed(dir.path(), "key_problems", cam, runs[0], {"01-no-key.png"});
  EXPECT_EQ(count_lines_with(runs[0].output, "cannot build netcode client"), 1u) << runs[0].output;
  EXPECT_EQ(count_lines_with(runs[0].output, "no connection key at"), 1u) << runs[0].output;
  expect_passed(dir.path(), "key_problems", dee, runs[1], {"01-wrong-key.png"});
  EXPECT_EQ(count_lines_with(runs[1].output, "with the same connection key"), 1u) << runs[1].output;
}

TEST(OnlineFaultsRun, TheBannerOfADroppedConnectionGoesWithItsSession) {
  TempDir dir;
  const fs::path key = dir.path() / "net.key";
  write_network_key(key);
  const std::string address = loopback_address();
  const Background server = start_server(dir.path(), key, address, "--game --bots 1");
  // Eve leaves the match herself; then the server stops under Fay, who pauses, goes to the menu and
  // plays offline.
  const Player eve{"eve", "match;wait:2;key:Escape;press:Return to Menu;see:Start Demo;absent:Disconnected;shot:menu",
                   "--connect " + address, "", key};
  const Player fay{"fay",
                   "match;see:Disconnected from server;shot:dropped;key:Escape;see:PAUSED;absent:Disconnected;"
                   "shot:paused;press:Return to Menu;see:Start Demo;absent:Disconnected;shot:menu;" +
                       kOfflineDemo + ";absent:Disconnected;shot:offline",
                   "--connect " + address, "", key};
  const Background e = start_logged(player_command(dir.path(), eve), dir.path(), eve.name);
  const Background f = start_logged(player_command(dir.path(), fay), dir.path(), fay.name);
  const ProgramRun eve_run = finish(e, 300);
  ASSERT_TRUE(wait_until([&] { return read_text(f.log).find("play-script: in a match") != std::string::npos; }, 200))
      << read_text(f.log);
  stop(server);
  const ProgramRun fay_run = finish(f, 300);

  expect_passed(dir.path(), "banner", eve, eve_run, {"01-menu.png"});
  EXPECT_EQ(count_lines_with(eve_run.output, "disconnected: this client hung up"), 1u) << eve_run.output;
  expect_passed(dir.path(), "banner", fay, fay_run, {"01-dropped.png", "02-paused.png", "03-menu.png", "04-offline.png"});
  EXPECT_EQ(count_lines_with(fay_run.output, "play-script: in a match on DemoArena with 9 players"), 1u) << fay_run.output;
}

std::vector<float> positions(const std::string& output) {
  std::vector<float> out;
  const std::regex at("the local player at (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), at); it != std::sregex_iterator(); ++it)
    for (int i = 1; i <= 3; ++i) out.push_back(std::stof((*it)[i].str()));
  return out;
}

TEST(OnlineFaultsRun, TheServerPlaysTheArenaItWasStartedOnAndAClientOnAnotherIsTold) {
  TempDir dir;
  const fs::path key = dir.path() / "net.key";
  write_network_key(key);
  const std::string address = loopback_address();
  const Background server = start_server(dir.path(), key, address, "--game --map keep --bots 1");
  // Gus chose the keep as the server did and walks; then Hal, who chose the demo ground, comes (one
  // after the other, so a loaded machine still lets Gus walk his few metres).
  const Player gus{"gus", "match;where;wait:5;where;shot:keep", "--connect " + address + " --map keep",
                   "BRINDLEMAR_REVIEW_HOLD=wish=1:0 ", key};
  const Player hal{"hal", "see:The server plays;see:Return to Menu, to leave;shot:refused", "--connect " + address + " --map demo", "", key};
  const Background g = start_logged(player_command(dir.path(), gus), dir.path(), gus.name);
  const ProgramRun gus_run = finish(g, 300);
  const Background h = start_logged(player_command(dir.path(), hal), dir.path(), hal.name);
  const ProgramRun runs[] = {gus_run, finish(h, 300)};
  stop(server);

  expect_passed(dir.path(), "arena", gus, runs[0], {"01-keep.png"});
  EXPECT_EQ(count_lines_with(runs[0].output, "play-script: in a match on VezuviroKeepLab"), 1u) << runs[0].output;
  EXPECT_EQ(count_lines_with(runs[0].output, "the server plays"), 0u) << runs[0].output;
  const auto at = positions(runs[0].output);
  ASSERT_EQ(at.size(), 6u) << runs[0].output;
  EXPECT_GT(std::hypot(at[3] - at[0], at[5] - at[2]), 1.0f) << "the player walks on the server's arena";
  expect_passed(dir.path(), "arena", hal, runs[1], {"01-refused.png"});
  EXPECT_EQ(count_lines_with(runs[1].output, "the server plays VezuviroKeepLab; hanging up"), 1u) << runs[1].output;
}

}  // namespace
