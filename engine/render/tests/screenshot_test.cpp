#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/render/screenshot.hpp"

using namespace engine::render;
namespace fs = std::filesystem;

TEST(Screenshot, SavedOnlyOntoARegularFileOrNothing) {
  const fs::path dir = fs::temp_directory_path() / ("screenshot-test-" + std::to_string(::getpid()));
  const std::vector<std::uint8_t> rgba(2 * 2 * 4, 200);
  struct Case {
    const char* what;
    std::function<fs::path(const fs::path&)> target;
    bool saved;
  };
  const Case cases[] = {
      {"new file", [](const fs::path& d) { return d / "a.png"; }, true},
      {"old screenshot", [](const fs::path& d) { std::ofstream(d / "a.png") << "old"; return d / "a.png"; }, true},
      {"FIFO, as a device node would be", [](const fs::path& d) { ::mkfifo((d / "f").c_str(), 0600); return d / "f"; },
       false},
      {"directory", [](const fs::path& d) { fs::create_directory(d / "sub"); return d / "sub"; }, false},
      {"missing folder", [](const fs::path& d) { return d / "none" / "a.png"; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path target = c.target(dir);
    const fs::file_type before = fs::symlink_status(target).type();
    const auto r = write_png_rgb8(target, 2, 2, rgba);
    EXPECT_EQ(r.ok(), c.saved) << (r.ok() ? "" : r.error().text);
    if (c.saved) {
      EXPECT_GT(fs::file_size(target), 33u);
    } else {
      EXPECT_NE(r.error().text.find(target.string()), std::string::npos) << r.error().text;
      EXPECT_EQ(fs::symlink_status(target).type(), before);
    }
  }
  fs::remove_all(dir);
  EXPECT_FALSE(write_png_rgb8(dir / "x.png", 0, 0, {}).ok());
}

TEST(Screenshot, WriterKeepsFailuresUntilAsked) {
  const ScreenshotWriter writer;
  writer.submit([&writer] { writer.note_failure("cannot write /x.png: it is not a regular file"); });
  writer.wait_idle();
  const auto failures = writer.take_failures();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0], "cannot write /x.png: it is not a regular file");
  EXPECT_TRUE(writer.take_failures().empty());
}
