// The candidate review as a developer runs it: the real program, headless, from the generated
// tree's repository, bounded by the timed exit.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>

#include "core/file.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "tools/gen_t_candidates/tree.hpp"

namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;

// Status stays -1 when the pipe could not be opened or the shell was ended by a signal, so neither
// case can pass for the exit codes 0 and 1 the tests expect.
struct ProgramRun {
  int status = -1;
  std::string output;
  // Steps one character past each match, so overlapping ones count too: "aa" occurs twice in
  // "aaa". Comparing with exactly 1 catches a line printed twice as well as a missing one.
  std::size_t count(const std::string& needle) const {
    std::size_t n = 0;
    for (auto at = output.find(needle); at != std::string::npos; at = output.find(needle, at + 1)) ++n;
    return n;
  }
};

// The tests share one generated tree, so a test that alters a file in it has to put the original
// bytes back.
class CandidateRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<TempDir>();
    const auto tree = brindlemar::gen_t_candidates::generate(BRINDLEMAR_SOURCE_DIR);
    std::string error;
    ASSERT_TRUE(brindlemar::gen_t_candidates::write_tree(tree, dir_->path() / "out", error)) << error;
  }
  static void TearDownTestSuite() { dir_.reset(); }

  // Each run gets a fresh temporary HOME, and env -i passes on nothing of the caller's environment
  // but PATH, so neither earlier runs nor the developer's own variables can choose a candidate.
  // Both parameters stay unquoted for the shell to split into words.
  static ProgramRun run(const std::string& env, const std::string& args) {
    TempDir home;
    const std::string command = "cd '" + (dir_->path() / "out/repo").string() + "' && env -i PATH=\"$PATH\" HOME='" +
                                home.path().string() + "' SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy " + env +
                                " '" BRINDLEMAR_CLIENT_PROGRAM "' " + args + " 2>&1";
    ProgramRun out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    // Read to the end before closing: a client that prints more than the pipe holds would
    // otherwise block or lose output.
    std::array<char, 4096> buffer;
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.output.append(buffer.data(), n);
    // pclose waits for the shell and returns a raw wait status; an exit code can be taken from it
    // only after a normal exit.
    const int raw = pclose(pipe);
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
  }

  // An empty material leaves its variable out of the environment altogether rather than setting it
  // to nothing, and then the material02 line must not appear.
  static void expect_admitted(const std::string& candidate, const std::string& material, const std::string& scene) {
    const std::string env = "BRINDLEMAR_T_MAP_CANDIDATE=" + candidate + " BRINDLEMAR_EXIT_AFTER=8" +
                            (material.empty() ? "" : " BRINDLEMAR_T_MAP_MATERIAL=" + material);
    const ProgramRun r = run(env, "--quickstart --map " + candidate);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.count("T map candidate: validated " + candidate + "; local review only, no fidelity acceptance"), 1u)
        << r.output;
    EXPECT_EQ(r.count("T map candidate: exactly one source terrain replaced by " + scene), 1u) << r.output;
    EXPECT_EQ(r.count("T map material02: strict current receipt validated"), material.empty() ? 0u : 1u);
  }

  // A pointer, so that the directory is created in SetUpTestSuite and released after the last
  // test.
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
  // The search position only moves forward, so a stage line fails if it appears solely before the
  // line of the stage below it. Resuming at the match itself is enough, since no two of the texts
  // are equal.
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
  const auto m03 = r.output.find("T Ruins material03: exact48 lower wall15 faces validated");
  ASSERT_NE(m03, std::string::npos) << r.output;
  // Searched from the material03 line onward, so the order is checked as well as the presence.
  EXPECT_NE(r.output.find("T Ruins material04: reviewed open-source wall15 triplet only", m03), std::string::npos) << r.output;
  EXPECT_EQ(r.count("T map candidate: exactly one source terrain replaced by dev://maps/grid02/t-ruins-material-04.glb#Scene0"), 1u)
      << r.output;
}

TEST_F(CandidateRuns, RuinsMaterial06) {
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=ruins BRINDLEMAR_T_MAP_MATERIAL=material-06 BRINDLEMAR_EXIT_AFTER=8",
                           "--quickstart --map ruins");
  EXPECT_EQ(r.status, 0) << r.output;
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
  // The added newline leaves the JSON value as it was but changes the file's bytes, so it is the
  // digest check that has to refuse it.
  ASSERT_TRUE(core::write_file_atomically(receipt, original + "\n", error)) << error;
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_T_MAP_MATERIAL=material-09 BRINDLEMAR_EXIT_AFTER=8",
                           "--quickstart --map temple");
  // Put back before the result is checked, because TempleMaterial09 reads the same receipt from
  // the shared tree.
  ASSERT_TRUE(core::write_file_atomically(receipt, original, error)) << error;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.count("Stale or mismatched candidate dependency "), 1u) << r.output;
  EXPECT_EQ(r.count("t-temple-material-08.json"), 1u) << r.output;
  // The stages run upwards: material07 has already reported when the material08 receipt is
  // refused, and neither the material08 line nor the scene replacement may follow.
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
  // XOR with 0x20 flips one bit, so the byte differs whatever it held (0x41 becomes 0x61) while
  // the file keeps its length.
  bytes[200] = static_cast<char>(bytes[200] ^ 0x20);
  ASSERT_TRUE(core::write_file_atomically(grid, bytes, error)) << error;
  const ProgramRun r = run("BRINDLEMAR_T_MAP_CANDIDATE=temple BRINDLEMAR_EXIT_AFTER=8", "--quickstart --map temple");
  ASSERT_TRUE(core::write_file_atomically(grid, original, error)) << error;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.count("Stale or mismatched candidate dependency "), 1u) << r.output;
  EXPECT_EQ(r.count("exactly one source terrain replaced"), 0u) << r.output;
  EXPECT_EQ(r.count("render: "), 0u) << "refused before a window opens\n" << r.output;
}

}  // namespace
