// The golden orders: for each file under tests/golden/, the tool run on the command line the file
// names prints exactly what the file holds. A difference names the first line that differs; taking
// the files again is in the tool's README.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(BRINDLEMAR_SOURCE_DIR) / "tools/schedule/tests/golden";

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs from the checkout's root with nothing of the caller's environment but what `env` names.
ToolRun run_tool(const std::string& env, const std::string& args) {
  const std::string home = (fs::temp_directory_path() / ("schedule-golden-home-" + std::to_string(::getpid()))).string();
  fs::create_directories(home);
  const std::string command = "cd '" BRINDLEMAR_SOURCE_DIR "' && env -i HOME='" + home +
                              "' ASAN_OPTIONS=detect_leaks=0 " + env + " '" SCHEDULE_PROGRAM "' " + args +
                              " 2>/dev/null";
  ToolRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer;
  while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.out.append(buffer.data(), n);
  const int raw = pclose(pipe);
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  fs::remove_all(home);
  return run;
}

struct Golden {
  std::string env, args;  // from the "# env: " and "# args: " lines
  std::string listing;    // everything after the header lines
};

Golden read_golden(const fs::path& path) {
  std::ifstream in(path);
  Golden g;
  std::string line;
  while (in.peek() == '#' && std::getline(in, line)) {
    if (line.starts_with("# env: ")) g.env = line.substr(7);
    if (line.starts_with("# args: ")) g.args = line.substr(8);
  }
  g.listing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return g;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The first differing line with a little of what came before it, for a message that shows the move.
std::string first_difference(const std::string& want, const std::string& got) {
  const auto a = lines_of(want), b = lines_of(got);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  std::string where;
  for (std::size_t k = i >= 3 ? i - 3 : 0; k < i; ++k) where += "    " + a[k] + "\n";
  where += "  - " + (i < a.size() ? a[i] : std::string("(end)")) + "\n";
  where += "  + " + (i < b.size() ? b[i] : std::string("(end)")) + "\n";
  return "line " + std::to_string(i + 1) + ":\n" + where;
}

std::vector<fs::path> golden_files() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(kGolden))
    if (entry.path().extension() == ".txt") out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScheduleGolden, EveryAssemblyPrintsItsPinnedOrder) {
  const auto files = golden_files();
  ASSERT_FALSE(files.empty());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.filename().string());
    const Golden golden = read_golden(file);
    ASSERT_FALSE(golden.listing.empty());
    const ToolRun run = run_tool(golden.env, golden.args);
    ASSERT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == golden.listing) << first_difference(golden.listing, run.out);
  }
}

TEST(ScheduleGolden, ARefusedStartPrintsNoOrderAndFails) {
  struct Case {
    const char* args;
    int status;
  };
  for (const Case& c : {Case{"--map nowhere", 1}, Case{"--no-such-option", 2}}) {
    SCOPED_TRACE(c.args);
    const ToolRun run = run_tool("", c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
