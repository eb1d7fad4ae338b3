// The diagnostics as a developer runs them: the real program, headless on the software renderer,
// bounded by the timed exit, each run in a fresh folder. Scheduled screenshots with a review hold,
// the lift and corridor reviews' logs, the face-remote review, and path recording against a
// loopback telemetry service.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "core/json.hpp"
#include "core/knobs.hpp"
#include "engine/asset/image_loader.hpp"
#include "client/testing/program_run.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "telemetry/tests/http_stub.hpp"

namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;

using program_run::ProgramRun;

// The program from the source tree with a private HOME and four render threads, as ctest gives each
// run four processors; telemetry only where `env` names a service.
ProgramRun run_program(const std::string& env, const std::string& args) {
  // Held in a local so that the private HOME exists for as long as the program runs.
  TempDir home;
  // The order matters: `env -u` first drops any telemetry service inherited from the developer's
  // shell, and `env` comes after the defaults, so a test can put the service back or replace a
  // default such as SDL_VIDEODRIVER. The text goes through a shell, so callers quote values that
  // hold spaces. With 2>&1 the output holds stderr as well as stdout.
  const std::string command =
      "cd '" BRINDLEMAR_SOURCE_DIR "' && env -u BRINDLEMAR_PARSEABLE_URL -u BRINDLEMAR_PARSEABLE_USERNAME"
      " -u BRINDLEMAR_PARSEABLE_PASSWORD HOME='" + home.path().string() +
      "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=4 " + env + " '" BRINDLEMAR_CLIENT_PROGRAM "' " + args + " 2>&1";
  return program_run::run_command(command);
}

// Splits the output at '\n' and keeps each line that holds the needle as plain text, so a line
// with two matches counts once. The tests use the size of the result to check that a message was
// logged exactly once.
std::vector<std::string> lines_with(const std::string& output, const std::string& needle) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (line.find(needle) != std::string::npos) out.push_back(line);
    // A last line without a newline has been looked at by now; going on would wrap `end + 1` round
    // to 0 and start again.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// ASSERT macros cannot be used in a function that returns a value, so a failed decode is recorded
// with EXPECT and an empty image is returned for the caller's own checks to meet.
engine::render::Image read_png(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto image = engine::asset::decode_image(bytes, {});
  auto* decoded = std::get_if<engine::render::Image>(&image);
  EXPECT_TRUE(decoded) << path;
  return decoded ? std::move(*decoded) : engine::render::Image{};
}

// Pixels in the box drawn in the overlay's colour (sRGB 0.5, 1.0, 0.6 and its antialiased edges).
int overlay_pixels(const engine::render::Image& image, int x0, int y0, int x1, int y1) {
  // x1 and y1 are exclusive and cut to the image size, so an empty image counts 0. x0 and y0 are
  // not cut and must not be negative.
  int n = 0;
  for (int y = y0; y < y1 && y < static_cast<int>(image.height); ++y)
    for (int x = x0; x < x1 && x < static_cast<int>(image.width); ++x) {
      // Rows are packed with four bytes a pixel: in a 1280-wide image, pixel (8, 8) starts at byte
      // (8 * 1280 + 8) * 4 = 40992.
      const std::uint8_t* p = &image.data[(static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4];
      // The overlay's colour is about 128, 255, 153 in bytes. The windows around it let in edge
      // pixels that are partly blended with the scene behind.
      if (p[1] > 200 && p[0] > 90 && p[0] < 170 && p[2] > 110 && p[2] < 200) ++n;
    }
  return n;
}

// Mean absolute difference per byte, on a scale of 0 to 255. Images that are empty or differ in
// size give 0.0, so the check for a large difference fails on them instead of passing.
double mean_difference(const engine::render::Image& a, const engine::render::Image& b) {
  if (a.data.size() != b.data.size() || a.data.empty()) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.data.size(); ++i) sum += std::abs(int(a.data[i]) - int(b.data[i]));
  return sum / static_cast<double>(a.data.size());
}

// One run yields both shots: the hold keeps the overlay up while it turns the view and walks
// forward, and the exit at 4 s leaves a second and a half after the last mark for the file to be
// written.
TEST(DiagnosticsRuns, ScheduledShotsShowTheHeldOverlayAndATurnedView) {
  TempDir shots;
  const ProgramRun run = run_program("BRINDLEMAR_SHOTS=1,2.5 BRINDLEMAR_SHOT_DIR='" + shots.path().string() +
                                  "' BRINDLEMAR_REVIEW_HOLD='overlay spin=45 wish=1:0' BRINDLEMAR_EXIT_AFTER=4",
                              "--quickstart");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lines_with(run.output, "diagnostics: capturing screenshot to ").size(), 2u) << run.output;
  const auto first = read_png(shots.path() / "brindlemar_shot_1s.png");
  const auto second = read_png(shots.path() / "brindlemar_shot_2.5s.png");
  ASSERT_EQ(first.width, 1280u);
  ASSERT_EQ(first.height, 720u);
  // The overlay's seven or five lines of 14-pixel text in the top-left corner, and none elsewhere.
  EXPECT_GT(overlay_pixels(first, 8, 8, 320, 110), 300);
  // The second shot is taken well into the turn, so the same count here shows that the overlay
  // stays in its corner while the view moves.
  EXPECT_GT(overlay_pixels(second, 8, 8, 320, 110), 300);
  EXPECT_LT(overlay_pixels(second, 640, 360, 1280, 720), 50);
  // Offline there are five lines: nothing where the two network lines would be.
  EXPECT_LT(overlay_pixels(first, 8, 96, 320, 126), 20);
  // A second and a half at 45 degrees a second turns the view by about 67 degrees.
  EXPECT_GT(mean_difference(first, second), 8.0);
  // The temporary folder is private to the test, so a developer who wants to look at the shots
  // names a folder of their own. It must exist already, as copy_file makes no folders.
  if (const char* keep = core::process_c_str(core::Knob::TestShotDir)) {
    fs::copy_file(shots.path() / "brindlemar_shot_1s.png", fs::path(keep) / "diagnostics_shot_1s.png",
                  fs::copy_options::overwrite_existing);
    fs::copy_file(shots.path() / "brindlemar_shot_2.5s.png", fs::path(keep) / "diagnostics_shot_2.5s.png",
                  fs::copy_options::overwrite_existing);
  }
}

// Runs a real server beside the client on the loopback address. Both are given the same key file,
// and the shot at 6 s leaves time to connect and spawn before the overlay is read.
TEST(DiagnosticsRuns, OnlineTheOverlayAddsRoundTripRollbacksAndThroughput) {
  TempDir dir;
  const fs::path key = dir.path() / "net.key";
  {
    // The inner block closes the stream, which flushes the 32 random bytes to disk before either
    // process opens the key.
    std::ofstream out(key, std::ios::binary);
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::array<char, 32> bytes{};
    random.read(bytes.data(), bytes.size());
    out.write(bytes.data(), bytes.size());
  }
  fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
  // A port of its own, as other test programs may run a server at the same time.
  const std::string address = "127.0.0.1:" + std::to_string(20000 + ::getpid() % 20000);
  // The server's own output goes to a log, so the pipe carries just the process ID from `echo $!`.
  // That ID belongs to `timeout`, which passes a SIGTERM on to the server and also ends it after
  // 40 s if the test never gets as far as the kill.
  const std::string server = "BRINDLEMAR_NET_KEY_FILE='" + key.string() + "' timeout 40 '" BRINDLEMAR_TESTSERVER_PROGRAM
                             "' --game --bind " + address + " >'" + (dir.path() / "server.log").string() +
                             "' 2>&1 & echo $!";
  FILE* started = popen(server.c_str(), "r");
  ASSERT_TRUE(started);
  int server_pid = 0;
  ASSERT_EQ(std::fscanf(started, "%d", &server_pid), 1);
  // Waits for the shell alone, which ends after the echo; the server runs on in the background.
  pclose(started);
  const ProgramRun run = run_program("BRINDLEMAR_NET_KEY_FILE='" + key.string() + "' BRINDLEMAR_SHOTS=6 BRINDLEMAR_SHOT_DIR='" +
                                         dir.path().string() + "' BRINDLEMAR_REVIEW_HOLD=overlay BRINDLEMAR_EXIT_AFTER=7",
                                     "--connect " + address);
  ::kill(server_pid, SIGTERM);
  ASSERT_EQ(run.status, 0) << run.output;
  // The network lines mean something only once the player is in the match, so a run that never got
  // there stops here with its output and not with a puzzling pixel count.
  ASSERT_FALSE(lines_with(run.output, "net: local player ready").empty()) << run.output;
  const auto shot = read_png(dir.path() / "brindlemar_shot_6s.png");
  // The same box must stay under 20 pixels in the offline test, so text here can only be the lines
  // added online.
  EXPECT_GT(overlay_pixels(shot, 8, 96, 320, 126), 100) << "the rtt and net lines";
  if (const char* keep = core::process_c_str(core::Knob::TestShotDir))
    fs::copy_file(dir.path() / "brindlemar_shot_6s.png", fs::path(keep) / "diagnostics_online_6s.png",
                  fs::copy_options::overwrite_existing);
}

// The run lasts 12 s but at least five reports are asked for, which leaves room for loading and
// for the lift review to begin.
TEST(DiagnosticsRuns, TheLiftReviewLogsItsStartAndEverySecondOnTheTemple) {
  const ProgramRun run = run_program("BRINDLEMAR_REVIEW_LIFT=1 BRINDLEMAR_EXIT_AFTER=12", "--quickstart --map temple");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lines_with(run.output, "lift-review: starting at Vec3(").size(), 1u) << run.output;
  const auto seconds = lines_with(run.output, "lift-review: t=");
  ASSERT_GE(seconds.size(), 5u) << run.output;
  // The trailing `$` makes the three decimals of vertical_speed the end of the line, and `-?`
  // allows movement in either direction.
  const std::regex line(R"(lift-review: t=(\d+), y=-?\d+\.\d{3}, vertical_speed=-?\d+\.\d{3}$)");
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(seconds[i], m, line)) << seconds[i];
    // Reports count from 1 without a gap or a repeat, so the entry at index 0 must say t=1.
    EXPECT_EQ(std::stoul(m[1]), i + 1) << seconds[i];
  }
}

// The whole start line is matched as text, which pins the pose as well as the name: the yaw is
// -3/4 of pi, a diagonal heading. The t=1 line then shows that the review went on reporting after
// its start.
TEST(DiagnosticsRuns, TheCorridorReviewStartsAtItsPoseInTheGlacierLab) {
  const ProgramRun run = run_program("BRINDLEMAR_REVIEW_GLACIER_CORRIDOR=diagonal11 BRINDLEMAR_EXIT_AFTER=9", "--glacier-lab");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lines_with(run.output, "corridor-review: start=Res(Diagonal11), position=Vec3(-87.5, 14.0, -73.5), "
                                   "yaw=-2.3561945, pitch=0; normal input follows")
                .size(),
            1u)
      << run.output;
  EXPECT_FALSE(lines_with(run.output, "corridor-review: t=1, position=").empty()) << run.output;
}

// The 20 s exit is only a backstop. Status 1 together with no "auto-exit" line shows that the
// refusal itself ended the run.
TEST(DiagnosticsRuns, TheCorridorReviewOutsideTheGlacierLabEndsWithStatusOne) {
  const ProgramRun run = run_program("BRINDLEMAR_REVIEW_GLACIER_CORRIDOR=west BRINDLEMAR_EXIT_AFTER=20", "--quickstart");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_EQ(lines_with(run.output, "Corridor review requires --glacier-lab").size(), 1u) << run.output;
  EXPECT_TRUE(lines_with(run.output, "auto-exit").empty()) << "it ended before the timed exit";
}

// Nothing is asked of the log here: the run must reach its timed exit with status 0.
TEST(DiagnosticsRuns, TheFaceRemoteReviewRunsAMatchToItsTimedEnd) {
  const ProgramRun run = run_program("BRINDLEMAR_REVIEW_FACE_REMOTE=0 BRINDLEMAR_EXIT_AFTER=4", "--quickstart");
  EXPECT_EQ(run.status, 0) << run.output;
}

TEST(DiagnosticsRuns, RefusedKnobsEndStartUpWithTheirMessage) {
  struct Case {
    std::string env;
    std::string error;
  };
  // Each error is the full text, causes included, up to its newline. The pool case pairs a bad
  // pool with a corridor name that parses, so the message must come from the pool.
  const Case cases[] = {
      {"BRINDLEMAR_REVIEW_HOLD=Descend", "Error: BRINDLEMAR_REVIEW_HOLD: unknown part 'Descend'\n"},
      {"BRINDLEMAR_REVIEW_HOLD=spin=inf", "Error: spin=<deg/s>\n\nCaused by:\n    not a finite number\n"},
      {"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR=west BRINDLEMAR_REVIEW_POOL=7x",
       "Error: review pool ID must be a u8\n\nCaused by:\n    invalid digit found in string\n"},
      {"BRINDLEMAR_REVIEW_NEXUS_ATTACK=1 BRINDLEMAR_EXIT_AFTER=", "Error: Nexus attack review owns strict bounded exit\n"},
  };
  for (const Case& c : cases) {
    // With no usable video driver or display, a program that tried to open its window first would
    // fail in another way. Finding the knob's message, and no "render:" line, shows that knobs are
    // refused before rendering starts.
    const ProgramRun run = run_program("SDL_VIDEODRIVER=none DISPLAY= " + c.env, "--quickstart");
    EXPECT_EQ(run.status, 1) << c.env << "\n" << run.output;
    EXPECT_NE(run.output.find(c.error), std::string::npos) << c.env << "\n" << run.output;
    EXPECT_EQ(run.output.find("render:"), std::string::npos) << c.env << "\n" << run.output;
  }
}

// The events of every batch the service received, in order.
std::vector<core::json::Value> events_of(const std::vector<brindlemar::telemetry::testing::StubRequest>& requests) {
  std::vector<core::json::Value> out;
  for (const auto& r : requests) {
    const auto batch = core::json::read(r.body);
    // A batch is a JSON array of events; a body that does not parse or is not an array adds
    // nothing.
    if (!batch || !batch.value->as_array()) continue;
    for (const auto& e : *batch.value->as_array()) out.push_back(e);
  }
  return out;
}

// A missing kind, or one that is not a string, reads as empty, so callers can compare without a
// check of their own.
std::string kind_of(const core::json::Value& e) {
  const auto* k = e.find("kind");
  return k && k->as_string() ? *k->as_string() : "";
}

// Follows one recording from the program to the service: the events must open with the start,
// close with the stop, share one ID and number their samples in order.
TEST(DiagnosticsRuns, PathRecordingSendsItsStartSamplesAndStopToTelemetry) {
  brindlemar::telemetry::testing::HttpStub service(200);
  const ProgramRun run = run_program("BRINDLEMAR_RECORD_PATH= BRINDLEMAR_EXIT_AFTER=5 BRINDLEMAR_PARSEABLE_URL=" + service.url() +
                                  " BRINDLEMAR_PARSEABLE_USERNAME=u BRINDLEMAR_PARSEABLE_PASSWORD=p",
                              "--quickstart");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lines_with(run.output, "path record: started rec-").size(), 1u) << run.output;
  EXPECT_NE(run.output.find("(telemetry on)"), std::string::npos) << run.output;
  std::vector<std::string> kinds;
  std::vector<double> indices;  // telemetry writes every number as a float
  std::string id;
  for (const auto& e : events_of(service.requests())) {
    const std::string kind = kind_of(e);
    // Other telemetry arrives in the same batches and would upset the checks on the first and last
    // event.
    if (!kind.starts_with("path_")) continue;
    kinds.push_back(kind);
    if (const auto* rec = e.find("recording_id"); rec && rec->as_string()) {
      // The first ID seen becomes the one that later path events must match.
      if (id.empty()) id = *rec->as_string();
      EXPECT_EQ(*rec->as_string(), id);
    }
    if (kind == "path_sample") indices.push_back(*e.find("sample_index")->as_f64());
  }
  // Start and stop make two, so at least two more path events must lie between them.
  ASSERT_GE(kinds.size(), 4u) << run.output;
  EXPECT_EQ(kinds.front(), "path_record_start");
  EXPECT_EQ(kinds.back(), "path_record_stop");
  ASSERT_FALSE(indices.empty());
  // Samples must arrive as 0, 1, 2 and so on, so a lost, repeated or reordered one fails at its
  // place.
  for (std::size_t i = 0; i < indices.size(); ++i) EXPECT_EQ(indices[i], static_cast<double>(i));
}

// Start-up's own warnings go to telemetry like any later one: the screenshot folder that cannot be made
// is warned about while the diagnostics are built, after the log layer exists.
TEST(DiagnosticsRuns, TheShotFolderWarningReachesTelemetryWithItsLocation) {
  brindlemar::telemetry::testing::HttpStub service(200);
  TempDir tmp;
  // A plain file stands where a parent folder is needed, so making "file/shots" fails with "Not a
  // directory" whatever rights the user has.
  tmp.write("file", "x");
  const std::string blocked = (tmp.path() / "file" / "shots").string();
  // The mark at 60 s lies far beyond the exit at 1 s, so no shot is taken and the warning must
  // come from start-up.
  const ProgramRun run = run_program("BRINDLEMAR_SHOTS=60 BRINDLEMAR_SHOT_DIR='" + blocked +
                                         "' BRINDLEMAR_EXIT_AFTER=1 BRINDLEMAR_PARSEABLE_URL=" + service.url() +
                                         " BRINDLEMAR_PARSEABLE_USERNAME=u BRINDLEMAR_PARSEABLE_PASSWORD=p",
                                     "--quickstart");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::string message = "BRINDLEMAR_SHOT_DIR " + blocked + ": Not a directory";
  EXPECT_EQ(lines_with(run.output, message).size(), 1u) << run.output;
  std::vector<core::json::Value> warnings;
  for (const auto& e : events_of(service.requests()))
    if (kind_of(e) == "log" && e.find("message") && e.find("message")->as_string() &&
        *e.find("message")->as_string() == message)
      warnings.push_back(e);
  ASSERT_EQ(warnings.size(), 1u) << run.output;
  EXPECT_EQ(*warnings[0].find("level")->as_string(), "warn");
  // The pattern takes any line number that does not start with 0, so edits to the source file do
  // not break the test while the path must still match.
  const std::string location = *warnings[0].find("location")->as_string();
  EXPECT_TRUE(std::regex_match(location, std::regex("client/diagnostics/knobs\\.cpp:[1-9][0-9]*"))) << location;
}

// run_program removes the service variables and none is put back, so the recording has nowhere to
// go and must say so once.
TEST(DiagnosticsRuns, PathRecordingWithTelemetryOffSaysNothingIsSent) {
  const ProgramRun run = run_program("BRINDLEMAR_RECORD_PATH=1 BRINDLEMAR_EXIT_AFTER=3", "--quickstart");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(lines_with(run.output, "(telemetry off: nothing is sent)").size(), 1u) << run.output;
}

}  // namespace
