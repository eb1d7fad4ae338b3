// The voice settings file: line rules on reading, and saving through a temporary file.
#include <gtest/gtest.h>

#include <filesystem>

#include "client/testing/support.hpp"
#include "client/voice/settings.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "core/file.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client::voice {
namespace {

using engine::asset::test_support::TempDir;
using engine::window::KeyCode;
using engine::window::PhysicalKey;
using test_support::ScopedEnv;

VoiceSettings vs(bool enabled, KeyCode key, std::optional<std::string> device = std::nullopt) {
  return {std::move(device), PhysicalKey::named(key), enabled};
}

TEST(VoiceSettingsFile, ReadsLineByLine) {
  struct Case {
    const char* text;
    VoiceSettings want;
  };
  const Case cases[] = {
      {"0\n", vs(false, KeyCode::KeyV)},
      {"1\r\n Space \r\nUSB Mic \r\n", vs(true, KeyCode::Space, "USB Mic ")},
      {" 0 \nKeyV\n\n", vs(false, KeyCode::KeyV)},
      {"00\n", vs(true, KeyCode::KeyV)},
      {"no\n", vs(true, KeyCode::KeyV)},
      {"1\nkeyv\n", vs(true, KeyCode::KeyV)},
      {"1\nUnidentified\n", vs(true, KeyCode::KeyV)},
      {"1\nUnidentified:42\n", vs(true, KeyCode::KeyV)},
      {"1\nDigit1\n", vs(true, KeyCode::Digit1)},
      {"0", vs(false, KeyCode::KeyV)},
      {"", vs(true, KeyCode::KeyV)},
      {"1\nF5\n  Mic  ", vs(true, KeyCode::F5, "  Mic  ")},
      {"1\nKeyB\n\nextra\nlines\n", vs(true, KeyCode::KeyB)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_voice_file(c.text), c.want) << '"' << c.text << '"';
}

TEST(VoiceSettingsFile, SavesAndReadsBack) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  const auto file = home.path() / ".brindlemar" / "voice";
  std::string error;

  VoiceSettings{}.save();
  EXPECT_EQ(core::read_file(file, error), "1\nKeyV\n\n");
  EXPECT_EQ(load_voice_settings(), VoiceSettings{});

  const auto chosen = vs(false, KeyCode::ShiftLeft, " Headset ");
  chosen.save();
  EXPECT_EQ(core::read_file(file, error), "0\nShiftLeft\n Headset \n");
  EXPECT_EQ(load_voice_settings(), chosen);

  // An unidentified key is written with its scan code, which does not read back.
  VoiceSettings odd;
  odd.key = PhysicalKey::unidentified(99);
  odd.save();
  EXPECT_EQ(load_voice_settings().key, PhysicalKey::named(KeyCode::KeyV));
  // Nothing but the file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

TEST(VoiceSettingsFile, DefaultsWithoutHomeOrReadableText) {
  {
    ScopedEnv env("HOME", std::nullopt);
    EXPECT_EQ(load_voice_settings(), VoiceSettings{});
    VoiceSettings{}.save();  // nothing to write to, nothing logged
  }
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  std::filesystem::create_directories(home.path() / ".brindlemar");
  std::string error;
  ASSERT_TRUE(core::write_file_atomically(home.path() / ".brindlemar" / "voice", "0\nKeyB\n\xff\xfe\n", error));
  EXPECT_EQ(load_voice_settings(), VoiceSettings{});
}

TEST(VoiceSettingsFile, AFailedSaveWarnsAndKeepsTheSettings) {
  TempDir home;
  ScopedEnv env("HOME", home.path().string());
  std::filesystem::create_directories(home.path() / ".brindlemar" / "voice");  // a folder in the way
  test_support::LogCapture log;
  vs(false, KeyCode::KeyB).save();
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("warning|could not save voice settings to " + (home.path() / ".brindlemar" / "voice").string() + ": "),
            std::string::npos)
      << lines[0];
}

}  // namespace
}  // namespace brindlemar::client::voice
