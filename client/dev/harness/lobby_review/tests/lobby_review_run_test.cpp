// The lobby as two players meet in it: the real program twice, headless on the software renderer,
// against the local game server's lobby over UDP on the loopback address. Both join by name on the
// entry card, take a team, chat, the leader steps the map round, both get ready, play a short match
// and come back through the results to the lobby, all through the screens' controls; each captures
// the entry card, the lobby with an open player menu, the lobby, the loading screen, the results and
// the lobby again.
#include <chrono>
#include <future>
#include <thread>

#include "client/testing/program_run.hpp"
#include "core/knobs.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using namespace program_run;

std::string client_command(const fs::path& home, const fs::path& key, const std::string& server, const fs::path& dir,
                           const std::string& name, const std::string& team) {
  return "cd '" BRINDLEMAR_SOURCE_DIR "' && env -u BRINDLEMAR_PARSEABLE_URL HOME='" + home.string() +
         "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 BRINDLEMAR_NET_KEY_FILE='" + key.string() +
         "' BRINDLEMAR_SERVER=" + server + " BRINDLEMAR_LOBBY_REVIEW='" + dir.string() +
         "' BRINDLEMAR_LOBBY_REVIEW_NAME=" + name + " BRINDLEMAR_LOBBY_REVIEW_TEAM=" + team +
         " BRINDLEMAR_EXIT_AFTER=300 '" BRINDLEMAR_CLIENT_PROGRAM "' 2>&1";
}

}  // namespace

TEST(LobbyReviewRun, TwoPlayersMeetPlayAndComeBack) {
  TempDir dir;
  const fs::path key = dir.path() / "net.key";
  write_network_key(key);
  const std::string address = loopback_address();
  const fs::path server_log = dir.path() / "server.log";
  const int server_pid = start_in_background("BRINDLEMAR_NET_KEY_FILE='" + key.string() + "' timeout 340 '" BRINDLEMAR_TESTSERVER_PROGRAM
                                             "' --lobby --match-secs 5 --content '" BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron' --bind " + address + " >'" +
                                             server_log.string() + "' 2>&1");
  ASSERT_NE(server_pid, 0);

  fs::create_directories(dir.path() / "home-ann");
  fs::create_directories(dir.path() / "home-bob");
  auto ann = std::async(std::launch::async, run_command,
                        client_command(dir.path() / "home-ann", key, address, dir.path() / "ann", "Ann", "red"));
  // Ann joins first and leads: Bob starts once the server has taken her in, since on a loaded machine
  // either program may take far longer than the other to reach the entry card.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (read_text(server_log).find("joined as Ann") == std::string::npos &&
         std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  auto bob = std::async(std::launch::async, run_command,
                        client_command(dir.path() / "home-bob", key, address, dir.path() / "bob", "Bob", "blue"));
  const ProgramRun a = ann.get();
  const ProgramRun b = bob.get();
  ::kill(server_pid, SIGTERM);
  const std::string server_output = read_text(server_log);

  for (const auto& [name, run] : {std::pair{"Ann", &a}, std::pair{"Bob", &b}}) {
    ASSERT_EQ(run->status, 0) << name << "\n" << run->output << "\nserver:\n" << server_output;
    EXPECT_EQ(count_lines_with(run->output, "lobby-review: " + std::string(name) + " plays the match"), 1u) << run->output;
    // A run only gets past the gathering once it has heard the other player's hello.
    EXPECT_EQ(count_lines_with(run->output, "lobby-review: passed"), 1u) << run->output;
  }
  // The leader stepped the map once round, back to the demo ground.
  EXPECT_EQ(count_lines_with(a.output, "map_steps=6"), 1u) << a.output;

  const char* shots[] = {"01-entry.png",   "02-lobby-player-menu.png", "03-lobby.png",
                         "04-loading.png", "05-results.png",           "06-lobby-again.png"};
  for (const char* player : {"ann", "bob"})
    for (const char* shot : shots) {
      const fs::path path = dir.path() / player / shot;
      ASSERT_TRUE(fs::exists(path)) << path;
      const auto image = read_png(path);
      EXPECT_EQ(image.width, 1280u) << path;
      EXPECT_EQ(image.height, 720u) << path;
    }
  if (const char* keep = core::process_c_str(core::Knob::TestShotDir))
    for (const char* shot : shots)
      fs::copy_file(dir.path() / "ann" / shot, fs::path(keep) / (std::string("lobby_ann_") + shot),
                    fs::copy_options::overwrite_existing);
}
