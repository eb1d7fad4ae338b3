#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "engine/base/file_write.hpp"

namespace fs = std::filesystem;

namespace {

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FileWrite : public ::testing::Test {
 public:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("file-write-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

}  // namespace

TEST_F(FileWrite, ReplacesOnlyRegularFilesAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> before;  // prepares the target
    engine::FileWriteOptions options;
    const char* error;  // nullptr: written
  };
  const auto nothing = [](const fs::path&) {};
  const auto old_file = [](const fs::path& p) { std::ofstream(p) << "old"; };
  const Case cases[] = {
      {"new file", nothing, {}, nullptr},
      {"existing file", old_file, {}, nullptr},
      {"existing file, no replacing", old_file, {.replace = false}, "already exists"},
      {"directory", [](const fs::path& p) { fs::create_directory(p); }, {}, "not a regular file"},
      {"FIFO", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }, {}, "not a regular file"},
      {"symbolic link to a file",
       [](const fs::path& p) {
         std::ofstream(p.parent_path() / "target") << "old";
         fs::create_symlink(p.parent_path() / "target", p);
       },
       {},
       "not a regular file"},
      {"missing folder", [](const fs::path& p) { fs::remove_all(p.parent_path()); }, {}, "temporary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = dir / "case";
    fs::create_directories(folder);
    const fs::path target = folder / "out.txt";
    c.before(target);
    const auto before = fs::exists(folder) ? std::distance(fs::directory_iterator(folder), {}) : 0;
    const auto r = engine::write_file_atomically(target, std::string_view("new"), c.options);
    ASSERT_EQ(r.ok(), c.error == nullptr) << (r.ok() ? "" : r.error().text);
    if (c.error) {
      EXPECT_NE(r.error().text.find(c.error), std::string::npos) << r.error().text;
      EXPECT_NE(r.error().text.find(target.string()), std::string::npos) << r.error().text;
    } else {
      EXPECT_EQ(read(target), "new");
    }
    if (fs::exists(folder)) {
      const auto after = std::distance(fs::directory_iterator(folder), {});
      EXPECT_EQ(after, c.error ? before : 1);
    }
    if (fs::exists(folder / "target")) {
      EXPECT_EQ(read(folder / "target"), "old");
    }
    fs::remove_all(folder);
  }
}

TEST_F(FileWrite, ModeIsTheOneAskedForUnderTheUmask) {
  const mode_t old = ::umask(022);
  ASSERT_TRUE(engine::write_file_atomically(dir / "a", std::string_view("x"), {.mode = 0600}).ok());
  ASSERT_TRUE(engine::write_file_atomically(dir / "b", std::string_view("x")).ok());
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}
