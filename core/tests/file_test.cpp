// Whole-file writes that replace a file in one step; reads that take regular files only.
#include "core/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

namespace {

namespace fs = std::filesystem;

struct Dir {
  fs::path path;
  Dir() {
    std::string pattern = (fs::temp_directory_path() / "brindlemar-file-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Dir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, ec);
    fs::remove_all(path, ec);
  }
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), {})); }
};

std::string read(const fs::path& p) {
  std::string error;
  return core::read_file(p, error).value_or("<unreadable: " + error + ">");
}

TEST(File, AnAtomicWriteReplacesTheWholeFileAndLeavesNothingBehind) {
  Dir d;
  const fs::path file = d.path / "settings";
  std::string error;
  ASSERT_TRUE(core::write_file_atomically(file, "first, and longer\n", error)) << error;
  ASSERT_TRUE(core::write_file_atomically(file, "2nd", error)) << error;
  EXPECT_EQ(read(file), "2nd");
  ASSERT_TRUE(core::write_file_atomically(file, "", error)) << error;
  EXPECT_EQ(read(file), "");
  EXPECT_EQ(d.entries(), 1u);
}

TEST(File, AFailedAtomicWriteKeepsTheOldFileAndSaysWhy) {
  Dir d;
  std::string error;
  EXPECT_FALSE(core::write_file_atomically(d.path / "missing/settings", "x", error));
  EXPECT_EQ(error, "No such file or directory");

  const fs::path file = d.path / "settings";
  ASSERT_TRUE(core::write_file_atomically(file, "old", error));
  if (::geteuid() != 0) {  // root writes anywhere
    fs::permissions(d.path, fs::perms::owner_read | fs::perms::owner_exec);
    error.clear();
    EXPECT_FALSE(core::write_file_atomically(file, "new", error));
    EXPECT_EQ(error, "Permission denied");
    fs::permissions(d.path, fs::perms::owner_all);
    EXPECT_EQ(read(file), "old");
    EXPECT_EQ(d.entries(), 1u);
  }
  // A folder in the file's place cannot be replaced.
  fs::create_directory(d.path / "folder");
  EXPECT_FALSE(core::write_file_atomically(d.path / "folder", "x", error));
  EXPECT_EQ(d.entries(), 2u);
}

TEST(File, OnlyARegularFileIsReadAndAFifoNeverBlocksTheRead) {
  Dir d;
  const fs::path fifo = d.path / "content.ron";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto reading = std::async(std::launch::async, [&] {
    std::string error;
    const auto bytes = core::read_file(fifo, error);
    return bytes ? std::string("read ") + *bytes : error;
  });
  if (reading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // A reader stuck in the open: a writer that opens and closes at once lets it finish.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "the read of a FIFO waited for a writer";
  }
  EXPECT_EQ(reading.get(), "not a regular file");

  std::string error;
  EXPECT_FALSE(core::read_file(d.path, error));
  EXPECT_EQ(error, "Is a directory");
  EXPECT_FALSE(core::read_file("/dev/null", error));
  EXPECT_EQ(error, "not a regular file");
  std::ofstream(d.path / "plain") << "text";
  EXPECT_EQ(read(d.path / "plain"), "text");
}

TEST(File, AFileOverItsLimitIsRefusedWithItsSize) {
  Dir d;
  struct Case {
    std::size_t size, limit;
    bool reads;
    const char* path = nullptr;  // a file the system holds, whose size the case does not know
  };
  const Case cases[] = {
      {0, 0, true}, {100, 100, true}, {101, 100, false}, {200'000, 70'000, false}, {70'000, 200'000, true},
      // States a size of 0 and holds far more than 16 bytes: the limit counts what is read.
      {0, 16, false, "/proc/self/status"}, {0, 1'000'000, true, "/proc/self/status"},
  };
  for (const Case& c : cases) {
    const fs::path file = c.path ? fs::path(c.path) : d.path / "content.ron";
    SCOPED_TRACE(file.string() + ", " + std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    if (!c.path) std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(c.size, 'x');
    std::string error;
    const auto bytes = core::read_file(file, error, c.limit);
    EXPECT_EQ(bytes.has_value(), c.reads) << error;
    if (bytes) {
      if (c.path) {
        EXPECT_NE(bytes->find("Name:"), std::string::npos) << *bytes;
      } else {
        EXPECT_EQ(bytes->size(), c.size);
      }
      continue;
    }
    const std::string tail = " bytes, more than the " + std::to_string(c.limit) + " read";
    EXPECT_TRUE(error.starts_with("file too large: ") && error.ends_with(tail)) << error;
    if (!c.path) {
      EXPECT_EQ(error, "file too large: " + std::to_string(c.size) + tail);
    }
  }
}

}  // namespace
