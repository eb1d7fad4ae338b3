// The candidate review as a developer runs it: the real program, headless, from the generated
// tree's repository, bounded by the timed exit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/file.hpp"
#include "core/knobs.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "tools/gen_t_candidates/tree.hpp"

namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;

struct ProgramRun {
  // Stays -1 when the shell could not be started or did not exit normally, so it cannot be
  // mistaken for the program's own 0 or 1.
  int status = -1;
  std::string output;
  std::size_t count(const std::string& needle) const {
    std::size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would be counted
    // too.
    for (auto at = output.find(needle); at != std::string::npos; at = output.find(needle, at + 1)) ++n;
    return n;
  }
};

// The generated tree is costly enough to share: it is built once for a suite and used by all of
// its tests. A test that changes a file in it must write the original back before it ends, or the
// tests after it start from a broken tree.
class CandidateRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const auto tree = brindlemar::gen_t_candidates::generate(BRINDLEMAR_SOURCE_DIR);
    std::string error;
    // A fatal failure here keeps the suite from running against a tree that was written in part.
    ASSERT_TRUE(brindlemar::gen_t_candidates::write_tree(tree, dir_->path() / "out", error)) << error;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Runs the client through the shell and collects its output and exit code. The paths built here
  // are quoted, but env and args go into the command as they are, so a caller has to quote a value
  // that holds a path.
  static ProgramRun run(const std::string& env, const std::string& args) {
    // A new home for each run keeps settings or files left by one run from changing the next.
    TempDir home;
    // The program starts inside the generated repository, so its relative paths resolve there. The
    // environment is cleared down to what is listed here, which keeps a developer's own BRINDLEMAR
    // variables out, and the offscreen and dummy drivers let it run without a display or sound
    // device. Standard error is merged in because the tests search a single text.
    const std::string command = "cd '" + (dir_->path() / "out/repo").string() + "' && env -i PATH=\"$PATH\" HOME='" +
                                home.path().string() + "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + env +
                                " '" BRINDLEMAR_CLIENT_PROGRAM "' " + args + " 2>&1";
    ProgramRun out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 4096> buffer;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.output.append(buffer.data(), n);
    // The pipe has been read to its end by now. Closing it earlier could cut off a program that is
    // still writing.
    const int raw = pclose(pipe);
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
  }

  // Checks one admitted start-up: a clean exit, one validation line, one terrain replacement
  // naming the scene, and the material02 line just when a material was asked for.
  static void expect_admitted(const std::string& candidate, const std::string& material, const std::string& scene) {
    const std::string env = "BRINDLEMAR_T_MAP_CANDIDATE=" + candidate + " BRINDLEMAR_EXIT_AFTER=8" +
                            (material.empty() ? "" : " BRINDLEMAR_T_MAP_MATERIAL=" + material);
    const ProgramRun r = run(env, "--quickstart --map " + candidate);
    EXPECT_EQ(r.status, 0) << r.output;
    // An exact count of one also catches a validation or a replacement that happens twice.
    EXPECT_EQ(r.count("T map candidate: validated " + candidate + "; local review only, no fidelity acceptance"), 1u)
        << r.output;
    EXPECT_EQ(r.count("T map candidate: exactly one source terrain replaced by " + scene), 1u) << r.output;
    EXPECT_EQ(r.count("T map material02: strict current receipt validated"), material.empty() ? 0u : 1u);
  }

  // Static, because the suite hooks are static and gtest makes a new fixture object for each test.
  static inline std::unique_ptr<TempDir> dir_;
};

TEST_F(CandidateRuns, TempleBase) {
  expect_admitted("temple", "", "dev://maps/grid01/t-temple-layered-slopes.glb#Scene0");
}
TEST_F(CandidateRuns, TempleMaterial02) {
  expect_admitted("temple", "material-02", "dev://maps/grid01/t-temple-material-02.glb#Scene0");
}
TEST_F(CandidateRuns, RuinsBase) {
  expect_admitted("ruins", "", "dev://maps/grid02/t-ruins-layered-slopes-primary-arches-static-primary.glb#Scene0");
}
TEST_F(CandidateRuns, RuinsMaterial02) {
  expect_admitted("ruins", "material-02", "dev://maps/grid02/t-ruins-material-02.glb#Scene0");
}

// Every stage's line from material-02 up, in order, and the top stage's scene installed once.
TEST_F(CandidateRuns, TempleMaterial09) {
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_MAP_MATERIAL=material-09 BRINDLEMAR_EXIT_AFTER=8",
                           "--quickstart --map temple");
  EXPECT_EQ(r.status, 0) << r.output;
  // Each search starts where the last line was found, so a stage that reports too early makes the
  // test fail even though its line is in the output.
  std::size_t at = 0;
  for (const std::string line :
       {"T map material02: strict current receipt validated", "T map material04: exact strict lower wall30 stage validated",
        "T map material05: exact14 lower floor53 faces validated", "T map material06: wall30 triplet only",
        "T map material07: floor53 triplet only", "T map material08: exact85 floor55 faces only",
        "T map material09: exact39 floor73 faces only"}) {
    const auto found = r.output.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n" << r.output;
    at = found;
  }
  EXPECT_EQ(r.count("T map candidate: exactly one source terrain replaced by dev://maps/grid01/t-temple-material-09.glb#Scene0"), 1u)
      << r.output;
}

TEST_F(CandidateRuns, RuinsMaterial04) {
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=ruins BRINDLEMAR_T_MAP_MATERIAL=material-04 BRINDLEMAR_EXIT_AFTER=8",
                           "--quickstart --map ruins");
  EXPECT_EQ(r.status, 0) << r.output;
  // The position of the material03 line is the starting point for the material04 search, which
  // proves the order as well as the presence of both.
  const auto m03 = r.output.find("T Ruins material03: exact48 lower wall15 faces validated");
  ASSERT_NE(m03, std::string::npos) << r.output;
  EXPECT_NE(r.output.find("T Ruins material04: reviewed open-source wall15 triplet only", m03), std::string::npos) << r.output;
  EXPECT_EQ(r.count("T map candidate: exactly one source terrain replaced by dev://maps/grid02/t-ruins-material-04.glb#Scene0"), 1u)
      << r.output;
}

TEST_F(CandidateRuns, RuinsMaterial06) {
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=ruins BRINDLEMAR_T_MAP_MATERIAL=material-06 BRINDLEMAR_EXIT_AFTER=8",
                           "--quickstart --map ruins");
  EXPECT_EQ(r.status, 0) << r.output;
  // Asking for material-06 still passes through the material04 stage, whose line has to come
  // first.
  const auto m04 = r.output.find("T Ruins material04: reviewed open-source wall15 triplet only");
  ASSERT_NE(m04, std::string::npos) << r.output;
  EXPECT_NE(r.output.find("T Ruins material06: reviewed successor only; static local trial, NO-SHIP", m04),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.count("T map candidate: exactly one source terrain replaced by dev://maps/grid02/t-ruins-material-06.glb#Scene0"), 1u)
      << r.output;
}

TEST_F(CandidateRuns, ABrokenMaterial08ReceiptStopsMaterial09) {
  const fs::path receipt = dir_->path() / "out/repo/dev-assets/reports/t-temple-material-08.json";
  std::string error;
  const std::string original = *core::read_file(receipt, error);
  // A newline at the end leaves the JSON meaning the same, so the refusal must come from the
  // file's exact bytes and not from its parsed content.
  ASSERT_TRUE(core::write_file_atomically(receipt, original + "\n", error)) << error;
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_MAP_MATERIAL=material-09 BRINDLEMAR_EXIT_AFTER=8",
                           "--quickstart --map temple");
  // The receipt is put back before the results are checked, so a failed expectation cannot leave
  // the shared tree changed.
  ASSERT_TRUE(core::write_file_atomically(receipt, original, error)) << error;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.count("Stale or mismatched candidate dependency "), 1u) << r.output;
  EXPECT_EQ(r.count("t-temple-material-08.json"), 1u) << r.output;
  // Stage 07 reports and stage 08 does not, which shows that the stages are checked in turn and
  // that the first refusal ends the chain before any terrain is replaced.
  EXPECT_EQ(r.count("T map material07: floor53 triplet only"), 1u) << r.output;
  EXPECT_EQ(r.count("T map material08:"), 0u) << r.output;
  EXPECT_EQ(r.count("exactly one source terrain replaced"), 0u) << r.output;
  EXPECT_EQ(r.count("render: "), 0u) << "refused before a window opens\n" << r.output;
}

TEST_F(CandidateRuns, AChangedSourceByteRefusesStartUp) {
  const fs::path grid = dir_->path() / "out/Thornwick/Content/Grids/grid01/GRID.DAT";
  std::string error;
  std::string bytes = *core::read_file(grid, error);
  const std::string original = bytes;
  // Flips a single bit and keeps the file's length, so a check of the size alone would not notice.
  // The file is source game data outside the repository folder, and no material is selected, so
  // the base candidate itself must depend on it.
  bytes[200] = static_cast<char>(bytes[200] ^ 0x20);
  ASSERT_TRUE(core::write_file_atomically(grid, bytes, error)) << error;
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_EXIT_AFTER=8", "--quickstart --map temple");
  ASSERT_TRUE(core::write_file_atomically(grid, original, error)) << error;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.count("Stale or mismatched candidate dependency "), 1u) << r.output;
  EXPECT_EQ(r.count("exactly one source terrain replaced"), 0u) << r.output;
  EXPECT_EQ(r.count("render: "), 0u) << "refused before a window opens\n" << r.output;
}

// ---- the views, the trace, the captures and the floor mip review ----

std::vector<std::string> lines_with(const ProgramRun& r, const std::string& needle) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < r.output.size()) {
    const auto end = r.output.find('\n', at);
    const std::string line = r.output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.find(needle) != std::string::npos) out.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// Returns the complete lines of a file, and an empty list when it cannot be read. Text after the
// last newline is dropped, so an event that was written in part does not count as one.
std::vector<std::string> file_lines(const fs::path& file) {
  std::vector<std::string> out;
  std::string error;
  const auto text = core::read_file(file, error);
  if (!text) return out;
  std::size_t at = 0;
  while (at < text->size()) {
    const auto end = text->find('\n', at);
    if (end == std::string::npos) break;
    out.push_back(text->substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::size_t pngs_in(const fs::path& dir) {
  std::size_t n = 0;
  // Adds 1 for each match, in this directory alone and not below it. A missing directory makes the
  // iterator throw, which gtest reports as a failure of the test.
  for (const auto& entry : fs::directory_iterator(dir)) n += entry.path().extension() == ".png";
  return n;
}

TEST_F(CandidateRuns, SpawnFloor73TurnsTheViewOnce) {
  const ProgramRun r = run(
      "BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_MAP_MATERIAL=material-08 BRINDLEMAR_T_MAP_VIEW=spawn-floor73 "
      "BRINDLEMAR_EXIT_AFTER=6",
      "--quickstart --map temple");
  EXPECT_EQ(r.status, 0) << r.output;
  // The text stops at the opening bracket because the actor's coordinates are not fixed here. One
  // match means the view was turned once and not on each frame.
  const auto views = lines_with(r, "T map spawn-floor73 review: one-time diagnostic yaw=0 pitch=-0.55 at unchanged actor Vec3(");
  EXPECT_EQ(views.size(), 1u) << r.output;
}

TEST_F(CandidateRuns, RuinsRouteTraceSamplesTenTimesASecond) {
  const ProgramRun r = run(
      "BRINDLEMAR_T_MAP_CANDIDATE=ruins BRINDLEMAR_T_MAP_MATERIAL=material-04 BRINDLEMAR_T_RUINS_ROUTE_TRACE=1 "
      "BRINDLEMAR_EXIT_AFTER=6",
      "--quickstart --map ruins");
  EXPECT_EQ(r.status, 0) << r.output;
  const auto samples = lines_with(r, "T_RUINS_ROUTE_TRACE {");
  // At most ten a second of real time (one a frame when frames are slower), for the seconds in game.
  EXPECT_GE(samples.size(), 5u) << r.output;
  // A negative value marks that there is no earlier sample, so the first one is not compared with
  // anything.
  double last = -1.0;
  for (const std::string& line : samples) {
    const auto at = line.find("\"real_seconds\":");
    ASSERT_NE(at, std::string::npos) << line;
    // The key with its quotes and colon is 15 characters long, so the number starts right after
    // it.
    const double real = std::stod(line.substr(at + 15));
    if (last >= 0.0) {
      // The small allowance covers rounding in the subtraction, where two times exactly 0.1 apart
      // may come out slightly closer.
      EXPECT_GE(real - last, 0.1 - 1e-9) << line;
    }
    last = real;
  }
  // The count check above does not stop the test, so this one has to before the first and last
  // samples are read.
  ASSERT_FALSE(samples.empty());
  EXPECT_NE(samples[0].find(R"("map":"RorivuzeziRuins")"), std::string::npos) << samples[0];
  EXPECT_NE(samples[0].find(R"("sample":0,)"), std::string::npos) << samples[0];
  EXPECT_NE(samples[0].find(R"("stage":"material-04")"), std::string::npos) << samples[0];
  // The last sample is used because the replacement has to be in place by the end of the trace.
  EXPECT_NE(samples.back().find(R"("terrain_replacements":1)"), std::string::npos) << samples.back();
}

// Where the captures of a run are kept for a person to look at, when the developer asks for them.
void keep_for_review(const fs::path& dir, const std::string& name) {
  // Nothing is copied unless the knob is set. Copy errors go into the error code and are ignored,
  // so a bad target folder cannot fail the test; files of the same name from an earlier run are
  // overwritten.
  if (const char* keep = core::process_c_str(core::Knob::TestKeepCaptures)) {
    std::error_code ec;
    fs::copy(dir, fs::path(keep) / name, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
  }
}

TEST_F(CandidateRuns, TempleMaterial07CapturesItsFiveViews) {
  TempDir out;
  // The directory is named but not created, because the program insists on making it itself and
  // refuses one that exists.
  const fs::path dir = out.path() / "capture";
  // No timed exit is given, so the run has to end by itself once its captures are done.
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_MAP_MATERIAL=material-07 "
                           "BRINDLEMAR_T_MAP_CAPTURE_DIR='" + dir.string() + "'",
                           "--quickstart --map temple");
  EXPECT_EQ(r.status, 0) << r.output;
  // Copied before the checks, so the pictures can still be looked at when one of them fails.
  keep_for_review(dir, "temple-material-07");
  EXPECT_EQ(pngs_in(dir), 5u);
  for (const char* name : {"00-spawn.png", "01-lower-room.png", "02-lower-ceiling.png", "03-upper-room.png", "04-sky-opening.png"})
    EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
  const auto events = file_lines(dir / "events.jsonl");
  // Seven events are one opening record, five captures and the closing one. The test must stop on
  // another count, since the loop below reads entries 1 to 5.
  ASSERT_EQ(events.size(), 7u) << r.output;
  // The whole record is compared, which also holds the run to reporting no visual acceptance even
  // when it succeeds.
  EXPECT_EQ(events.back(),
            R"({"captures_on_disk":5,"captures_requested":5,"event":"complete","success":true,"visual_acceptance":false})");
  for (std::size_t i = 1; i < 6; ++i) EXPECT_NE(events[i].find(R"("pose_matches":true)"), std::string::npos) << events[i];
}

TEST_F(CandidateRuns, RuinsWall8CapturesItsSixViews) {
  TempDir out;
  const fs::path dir = out.path() / "wall8";
  // The preset replaces the usual five views with six of its own, and the opening event has to
  // name it.
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=ruins BRINDLEMAR_T_MAP_MATERIAL=material-06 "
                           "BRINDLEMAR_T_MAP_CAPTURE_PRESET=ruins-wall8 BRINDLEMAR_T_MAP_CAPTURE_DIR='" + dir.string() + "'",
                           "--quickstart --map ruins");
  EXPECT_EQ(r.status, 0) << r.output;
  keep_for_review(dir, "ruins-wall8");
  EXPECT_EQ(pngs_in(dir), 6u);
  EXPECT_TRUE(fs::is_regular_file(dir / "02-sky20-context.png"));
  const auto events = file_lines(dir / "events.jsonl");
  // Reading the first and last events needs at least one, and an unreadable file gives an empty
  // list.
  ASSERT_FALSE(events.empty()) << r.output;
  EXPECT_NE(events.front().find(R"("preset":"RuinsWall8")"), std::string::npos) << events.front();
  EXPECT_NE(events.back().find(R"("event":"complete","success":true)"), std::string::npos) << events.back();
}

// The staged site props: admitted against their pinned digests, loaded for the pool markers and the
// nexus models, and shown by the five site views of the capture run.
TEST_F(CandidateRuns, TempleSitePropsCaptureTheirFiveViews) {
  TempDir out;
  const fs::path dir = out.path() / "site-02";
  // No capture preset or material is named: selecting the site props is enough to change the five
  // views to those of the pool and the nexus models.
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_SITE_PROPS=site-02 "
                           "BRINDLEMAR_T_MAP_CAPTURE_DIR='" + dir.string() + "'",
                           "--quickstart --map temple");
  EXPECT_EQ(r.status, 0) << r.output;
  keep_for_review(dir, "temple-site-02");
  EXPECT_EQ(r.count("T site props: validated site-02 for VadarovoTemple; review only, final rock art remains on hold"),
            1u)
      << r.output;
  // The staged folder must not appear in the output at all, so a load warning that names one of
  // its files fails the test.
  EXPECT_EQ(r.count("t-site-props/site-02"), 0u) << "no warning names a staged file\n" << r.output;
  EXPECT_EQ(pngs_in(dir), 5u);
  for (const char* name : {"00-pool-near.png", "01-pool-gameplay.png", "02-nexus-red.png", "03-nexus-blue.png",
                           "04-nexus-yellow.png"})
    EXPECT_TRUE(fs::is_regular_file(dir / name)) << name;
  const auto events = file_lines(dir / "events.jsonl");
  ASSERT_EQ(events.size(), 7u) << r.output;
  EXPECT_NE(events.front().find(R"("map":"VadarovoTemple")"), std::string::npos) << events.front();
  for (std::size_t i = 1; i < 6; ++i) EXPECT_NE(events[i].find(R"("pose_matches":true)"), std::string::npos) << events[i];
  EXPECT_EQ(events.back(),
            R"({"captures_on_disk":5,"captures_requested":5,"event":"complete","success":true,"visual_acceptance":false})");
}

// One changed byte of a staged prop refuses start-up before a window opens.
TEST_F(CandidateRuns, AChangedSitePropRefusesStartUp) {
  const fs::path nexus = dir_->path() / "out/repo/dev-assets/staging/t-site-props/site-02/t-nexus-site-02.glb";
  std::string error;
  const std::string original = *core::read_file(nexus, error);
  // One added space changes both the length and the digest of the file.
  ASSERT_TRUE(core::write_file_atomically(nexus, original + " ", error)) << error;
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_SITE_PROPS=site-02 BRINDLEMAR_EXIT_AFTER=8",
                           "--quickstart --map temple");
  ASSERT_TRUE(core::write_file_atomically(nexus, original, error)) << error;
  EXPECT_EQ(r.status, 1) << r.output;
  // The message has to carry the full path of the changed prop, so that a developer can tell which
  // file was refused.
  EXPECT_EQ(r.count("Stale T site review dependency " + nexus.string()), 1u) << r.output;
  EXPECT_EQ(r.count("render: "), 0u) << "refused before a window opens\n" << r.output;
}

TEST_F(CandidateRuns, AnExistingCaptureDirectoryRefusesTheRun) {
  TempDir out;
  // The temporary directory itself is passed, and it exists already. The timed exit is there to
  // end the run if it were not refused.
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_MAP_CAPTURE_DIR='" + out.path().string() +
                               "' BRINDLEMAR_EXIT_AFTER=20",
                           "--quickstart --map temple");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.count("T map capture: cannot create fresh evidence directory: "), 1u) << r.output;
  // A refused run must leave nothing behind in a directory that it did not create.
  EXPECT_FALSE(fs::exists(out.path() / "events.jsonl"));
}

// Inherits the suite hooks as well, so gtest builds a second tree for this suite after the first
// suite has released its own.
class FloorMipRuns : public CandidateRuns, public ::testing::WithParamInterface<const char*> {};

TEST_P(FloorMipRuns, RecordConfiguredCpuAndGpuReadyThenPoses) {
  const std::string mode = GetParam();
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_MAP_MATERIAL=material-07 "
                           "BRINDLEMAR_T_FLOOR53_MIPS=" + mode + " BRINDLEMAR_EXIT_AFTER=10",
                           "--quickstart --map temple");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.count("T floor53 mip review FAILED"), 0u) << r.output;
  // The png mode keeps a single texture level, while both mips modes are expected to have 10.
  const std::string levels = mode == "png" ? "1" : "10";
  std::size_t at = 0;
  // The records must follow one another: configured, ready on the CPU, ready on the GPU, then the
  // first pose. Both ready stages have to give the same number of levels.
  for (const std::string& record : std::vector<std::string>{
           "T floor53 mip review: {\"NO_SHIP\":true,\"event\":\"configured\",", "\"event\":\"CPU_READY\"",
        "\"cpu_levels\":" + levels, "T floor53 mip review: {\"NO_SHIP\":true,\"event\":\"GPU_READY\"",
        "\"gpu_texture_levels\":" + levels, "T floor53 mip review: {\"app_real_seconds\":"}) {
    const auto found = r.output.find(record, at);
    ASSERT_NE(found, std::string::npos) << record << "\n" << r.output;
    // The next search starts at this hit and not after it, so two records may be found in the same
    // output line.
    at = found;
  }
  // Poses come at most every 0.05 s of real time; how many a 10-second run holds depends on the frame rate.
  std::vector<double> times;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    // Other review records may pass through here, so just the pose events give a time.
    if (line.find("\"event\":\"pose\"") == std::string::npos) continue;
    const auto key = line.find("\"app_real_seconds\":");
    ASSERT_NE(key, std::string::npos) << line;
    // The key with its quotes and colon takes up 19 characters.
    times.push_back(std::stod(line.substr(key + 19)));
  }
  EXPECT_GE(times.size(), 3u) << r.output;
  // Compares neighbouring poses from the second one on, with a small allowance for rounding.
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], 0.05 - 1e-9) << i;
}

// gtest allows letters, digits and underscores in a parameter's name, so the hyphen in mips-aniso8
// rules out using the mode as it is. A mode added to the list needs a branch of its own here, or
// it would also be called Png and clash with the first one.
INSTANTIATE_TEST_SUITE_P(Modes, FloorMipRuns, ::testing::Values("png", "mips", "mips-aniso8"),
                         [](const auto& info) { return std::string(info.param) == "mips-aniso8" ? std::string("MipsAniso8")
                                                       : std::string(info.param) == "mips" ? std::string("Mips")
                                                                                           : std::string("Png"); });

}  // namespace
