// Online play as a player runs it: the local game server with two bots a team and a short match,
// and two copies of the real program, headless on the software renderer, joining it over UDP on the
// loopback address. Each turns (one also walks) on a review hold, is shown the other five players, plays
// the match to its end and leaves screenshots from the middle and from after the end.
#include <future>

#include "client/testing/program_run.hpp"
#include "core/knobs.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using namespace program_run;

double mean_difference(const engine::render::Image& a, const engine::render::Image& b) {
  if (a.data.size() != b.data.size() || a.data.empty()) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
  return sum / static_cast<double>(a.data.size());
}

constexpr int kMatchSecs = 12;

TEST(OnlineMatchRun, TwoClientsPlayAThreeAgainstThreeMatchToItsEndOverUdp) {
  TempDir dir;
  const fs::path key = dir.path() / "net.key";
  write_network_key(key);
  const std::string address = loopback_address();
  const std::string server = "BRINDLEMAR_NET_KEY_FILE='" + key.string() + "' timeout 60 '" BRINDLEMAR_TESTSERVER_PROGRAM
                             "' --game --bots 2 --match-secs " + std::to_string(kMatchSecs) +
                             " --content '" BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron' --bind " + address +
                             " >'" + (dir.path() / "server.log").string() + "' 2>&1";
  const int server_pid = start_in_background(server);
  ASSERT_NE(server_pid, 0);

  // Each client its own home, screenshots and way of walking; both run at once.
  const auto client = [&](int n, const std::string& hold) {
    const fs::path home = dir.path() / ("home" + std::to_string(n));
    const fs::path shots = dir.path() / ("shots" + std::to_string(n));
    fs::create_directories(home);
    fs::create_directories(shots);
    return std::async(std::launch::async, [=] {
      return run_command("cd '" BRINDLEMAR_SOURCE_DIR "' && env -u BRINDLEMAR_PARSEABLE_URL -u BRINDLEMAR_PARSEABLE_USERNAME"
                         " -u BRINDLEMAR_PARSEABLE_PASSWORD HOME='" + home.string() +
                         "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 BRINDLEMAR_NET_KEY_FILE='" +
                         key.string() + "' BRINDLEMAR_SHOTS=3," + std::to_string(kMatchSecs + 4) +
                         " BRINDLEMAR_SHOT_DIR='" + shots.string() + "' BRINDLEMAR_REVIEW_HOLD='" + hold +
                         "' BRINDLEMAR_EXIT_AFTER=" + std::to_string(kMatchSecs + 6) + " timeout 90 '" BRINDLEMAR_CLIENT_PROGRAM
                         "' --connect " + address + " 2>&1");
    });
  };
  auto first = client(1, "spin=30");
  auto second = client(2, "wish=1:0 spin=-45");
  const ProgramRun runs[] = {first.get(), second.get()};
  ::kill(server_pid, SIGTERM);
  const std::string server_output = read_text(dir.path() / "server.log");
  // One red and one blue player, taken in by their hellos.
  EXPECT_EQ(count_lines_with(server_output, " plays Red "), 1u) << server_output;
  EXPECT_EQ(count_lines_with(server_output, " plays Blue "), 1u) << server_output;

  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE(n);
    const ProgramRun& run = runs[n - 1];
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(count_lines_with(run.output, "net: local player ready"), 1u) << run.output;
    // The other human and the four bots.
    EXPECT_EQ(count_lines_with(run.output, "net: remote player appeared"), 5u) << run.output;
    EXPECT_EQ(count_lines_with(run.output, "net: connection timed out"), 0u) << run.output;
    const fs::path shots = dir.path() / ("shots" + std::to_string(n));
    const auto playing = read_png(shots / "brindlemar_shot_3s.png");
    const auto ended = read_png(shots / ("brindlemar_shot_" + std::to_string(kMatchSecs + 4) + "s.png"));
    ASSERT_EQ(playing.width, 1280u);
    ASSERT_EQ(ended.width, 1280u);
    EXPECT_GT(mean_difference(playing, ended), 4.0) << "the view moved and the end overlay came up";
    if (const char* keep = core::process_c_str(core::Knob::TestShotDir)) {
      for (const auto& entry : fs::directory_iterator(shots))
        fs::copy_file(entry.path(), fs::path(keep) / ("online_client" + std::to_string(n) + "_" + entry.path().filename().string()),
                      fs::copy_options::overwrite_existing);
    }
  }
}

}  // namespace
