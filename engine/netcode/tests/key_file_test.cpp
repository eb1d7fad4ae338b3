#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "engine/netcode/key_file.hpp"

using namespace engine::netcode;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSetting = "APP_KEY_FILE";
const std::string kHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

Key expected_key() {
  std::array<std::uint8_t, 32> bytes{};
  for (int i = 0; i < 32; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return Key(bytes);
}

// Sets or clears an environment variable for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

class KeyFile : public ::testing::Test {
 public:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("netcode-key-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& content, mode_t mode) {
    const auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << content;
    ::chmod(p.c_str(), mode);
    return p;
  }
  fs::path dir_;
};

TEST_F(KeyFile, AcceptsOnlyPrivateRegularFilesOfKeySize) {
  struct Case {
    const char* what;
    std::function<fs::path(KeyFile&)> make;
    const char* error;  // nullptr: accepted
  };
  const auto file = [](std::string content, mode_t mode) {
    return [=](KeyFile& t) { return t.write("k", content, mode); };
  };
  const Case cases[] = {
      {"hex with newline", file(kHex + "\n", 0600), nullptr},
      {"hex with CR LF", file(kHex + "\r\n", 0400), nullptr},
      {"raw bytes", file(std::string(reinterpret_cast<const char*>(expected_key().data()), 32), 0600), nullptr},
      {"readable by group", file(kHex, 0640), "group or others"},
      {"readable by all", file(kHex, 0644), "group or others"},
      {"writable by others", file(kHex, 0602), "group or others"},
      {"too short", file(kHex.substr(2), 0600), "32 bytes or 64 hex digits"},
      {"not hex", file(std::string(64, 'z'), 0600), "32 bytes or 64 hex digits"},
      {"huge", file(kHex + std::string(1 << 20, '\n'), 0600), "too large"},
      {"missing", [](KeyFile& t) { return t.dir_ / "missing"; }, "no connection key at"},
      {"directory",
       [](KeyFile& t) {
         fs::create_directory(t.dir_ / "d");
         ::chmod((t.dir_ / "d").c_str(), 0700);
         return t.dir_ / "d";
       },
       "not a regular file"},
      {"FIFO",
       [](KeyFile& t) {
         ::mkfifo((t.dir_ / "fifo").c_str(), 0600);
         return t.dir_ / "fifo";
       },
       "not a regular file"},
      {"symbolic link to a good key",
       [](KeyFile& t) {
         const fs::path target = t.write("real", kHex, 0600);
         fs::create_symlink(target, t.dir_ / "link");
         return t.dir_ / "link";
       },
       "symbolic link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto k = load_key_file(c.make(*this), kSetting);
    ASSERT_EQ(k.ok(), c.error == nullptr) << (k.ok() ? "" : k.error().text);
    if (c.error) {
      EXPECT_NE(k.error().text.find(c.error), std::string::npos) << k.error().text;
    } else {
      EXPECT_EQ(k.value(), expected_key());
    }
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
}

TEST_F(KeyFile, RefusesAKeyOwnedBySomeoneElse) {
  const fs::path p = write("k", kHex, 0600);
  if (::geteuid() != 0 || ::chown(p.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give the file away";
  const auto k = load_key_file(p, kSetting);
  ASSERT_FALSE(k.ok());
  EXPECT_NE(k.error().text.find("not owned"), std::string::npos) << k.error().text;
}

TEST_F(KeyFile, LocationComesFromTheEnvironmentThenAnAbsoluteHome) {
  struct Case {
    std::optional<std::string> file, home;
    std::optional<fs::path> path;  // nullopt: no location
  };
  const Case cases[] = {
      {std::nullopt, dir_.string(), dir_ / ".app" / "net.key"},
      {(dir_ / "elsewhere").string(), dir_.string(), dir_ / "elsewhere"},
      {(dir_ / "elsewhere").string(), std::nullopt, dir_ / "elsewhere"},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {"", "relative/home", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("(HOME unset)"));
    const KeyFileSetting setting{kSetting, c.file, fs::path(".app") / "net.key"};
    const EnvVar home("HOME", c.home);
    const auto p = default_key_path(setting);
    ASSERT_EQ(p.ok(), c.path.has_value()) << (p.ok() ? p->string() : p.error().text);
    if (c.path) {
      EXPECT_EQ(*p, *c.path);
    } else {
      EXPECT_NE(p.error().text.find(kSetting), std::string::npos);
      EXPECT_FALSE(load_private_key(setting).ok());
    }
  }
}

TEST_F(KeyFile, CreatedKeyIsPrivateReadsBackAndNeverReplacesOne) {
  const fs::path path = dir_ / "new" / "net.key";
  const auto made = create_key_file(path);
  ASSERT_TRUE(made.ok()) << made.error().text;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(path.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const auto read = load_key_file(path, kSetting);
  ASSERT_TRUE(read.ok()) << read.error().text;
  EXPECT_EQ(read.value(), made.value());

  const auto again = create_key_file(path);
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().text.find("already exists"), std::string::npos) << again.error().text;
  EXPECT_EQ(load_key_file(path, kSetting).value(), made.value());
  // Nothing but the key is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}
