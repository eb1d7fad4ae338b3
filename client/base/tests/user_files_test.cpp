// The files read at start-up and at a match's start when something other than a regular file stands
// in their place: a FIFO there must not wait for a writer; each reader gives what it gives for an
// unreadable file.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "client/base/content.hpp"
#include "client/base/user_files.hpp"
#include "client/hud/crosshair_style.hpp"
#include "client/camera/mouse_sensitivity.hpp"
#include "client/testing/support.hpp"
#include "client/voice/settings.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client {
namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using test_support::ScopedEnv;

TEST(UserFiles, AFifoInAPerUserFilesPlaceGivesItsDefaultAtOnce) {
  struct Case {
    const char* file;  // under ~/.brindlemar
    std::function<bool()> read_gives_default;
  };
  const Case cases[] = {
      {"mouse_sensitivity", [] { return load_mouse_sensitivity(std::nullopt) == MouseSensitivity{}; }},
      {"crosshair", [] { return load_crosshair() == CrosshairStyle::TeamTint; }},
      {"voice", [] { return voice::load_voice_settings() == voice::VoiceSettings{}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    ScopedEnv home("HOME", dir.path().string());
    const fs::path fifo = dir.path() / ".brindlemar" / c.file;
    fs::create_directories(fifo.parent_path());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto read = std::async(std::launch::async, c.read_gives_default);
    if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
      // The reader waits for a writer: one that opens and closes at once lets it go on.
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      ADD_FAILURE() << "the read waited for a writer";
    }
    EXPECT_TRUE(read.get());
  }
}

TEST(UserFiles, AContentFileThatIsNoRegularFileIsReportedAsUnreadable) {
  TempDir dir;
  const fs::path fifo = dir.path() / "content.ron";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  test_support::LogCapture log;
  auto read = std::async(std::launch::async, [&] { return load_content(fifo); });
  if (read.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    ADD_FAILURE() << "the read waited for a writer";
  }
  EXPECT_TRUE(read.get().content.classes.empty());
  EXPECT_EQ(log.lines(), std::vector<std::string>{"|warning|content: could not read " + fifo.string() +
                                                  " (not a regular file); using sim defaults"});
}

// A file far larger than any the game writes is not read at all: a settings file over its limit gives
// the defaults with a warning naming its size, a content file over its own the content plugin's
// warning. The files are sparse, so only their size is large.
TEST(UserFiles, AFileOverItsLimitIsNotReadAndSaysItsSize) {
  TempDir dir;
  ScopedEnv home("HOME", dir.path().string());
  struct Case {
    const char* file;  // under ~/.brindlemar, or beside them for the content file
    std::uintmax_t size;
    std::function<bool()> read_gives_default;
    std::string warning;  // empty: the file reads
  };
  const std::string user = (dir.path() / ".brindlemar/").string();
  const fs::path content = dir.path() / "content.ron";
  const auto over = [](std::uintmax_t limit) { return std::to_string(limit + 1) + " bytes, more than the " + std::to_string(limit); };
  const Case cases[] = {
      {"mouse_sensitivity", kMaxUserFileBytes + 1, [] { return load_mouse_sensitivity(std::nullopt) == MouseSensitivity{}; },
       "|warning|" + user + "mouse_sensitivity not read (file too large: " + over(kMaxUserFileBytes) +
           " read); its defaults stand"},
      {"crosshair", kMaxUserFileBytes + 1, [] { return load_crosshair() == CrosshairStyle::TeamTint; },
       "|warning|" + user + "crosshair not read (file too large: " + over(kMaxUserFileBytes) + " read); its defaults stand"},
      {"voice", kMaxUserFileBytes + 1, [] { return voice::load_voice_settings() == voice::VoiceSettings{}; },
       "|warning|" + user + "voice not read (file too large: " + over(kMaxUserFileBytes) + " read); its defaults stand"},
      // At the limit a file is read: the spaces read as no crosshair label, so the default again, quietly.
      {"crosshair", kMaxUserFileBytes, [] { return load_crosshair() == CrosshairStyle::TeamTint; }, ""},
      {"", data::kMaxContentBytes + 1, [&] { return load_content(content).content.classes.empty(); },
       "|warning|content: could not read " + content.string() + " (file too large: " + over(data::kMaxContentBytes) +
           " read); using sim defaults"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.size) + " bytes");
    const fs::path file = *c.file ? dir.path() / ".brindlemar" / c.file : content;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << ' ';
    fs::resize_file(file, c.size);
    test_support::LogCapture log;
    EXPECT_TRUE(c.read_gives_default());
    EXPECT_EQ(log.lines(), c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
  }
}

}  // namespace
}  // namespace brindlemar::client
