#include "telemetry/config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

namespace brindlemar::telemetry {
namespace {

namespace fs = std::filesystem;

TEST(ParseEnvFile, LineRules) {
  struct Case {
    std::string text;
    EnvMap expected;
  };
  const Case cases[] = {
      {"export BRINDLEMAR_RUN_LABEL='night run'\n", {{"BRINDLEMAR_RUN_LABEL", "night run"}}},
      // Without the space after export the key is a different, unused one.
      {"exportBRINDLEMAR_RUN_LABEL='x'", {{"exportBRINDLEMAR_RUN_LABEL", "x"}}},
      {"export  A=1", {{"A", "1"}}},
      {"A=\"quoted\"", {{"A", "quoted"}}},
      {"A=\"mixed'", {{"A", "\"mixed'"}}},
      {"A='", {{"A", "'"}}},
      {"A=''", {{"A", ""}}},
      {"A=' inner '", {{"A", " inner "}}},
      {"A=\"a\\nb\"", {{"A", "a\\nb"}}},
      {"A=x # not a comment", {{"A", "x # not a comment"}}},
      {"A==starts with equals", {{"A", "=starts with equals"}}},
      {"  # comment\n\n   \nno equals sign\nB = spaced \n", {{"B", "spaced"}}},
      {"A=1\nA=2", {{"A", "2"}}},
      {"A=$HOME/x", {{"A", "$HOME/x"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_env_file(c.text), c.expected) << c.text;

  const std::string lf = "A=1\nB='two'\n# c\nC=3\n";
  std::string crlf;
  for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(parse_env_file(crlf), parse_env_file(lf));
}

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("telemetry-config-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(workdir());
    fs::create_directories(home());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path workdir() const { return root_ / "work"; }
  fs::path home() const { return root_ / "home"; }
  fs::path local_file() const { return workdir() / ".local" / "parseable.env"; }
  fs::path home_file() const { return home() / ".brindlemar" / "parseable.env"; }

  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  std::optional<Config> load(std::map<std::string, std::string> env, bool with_home = true) {
    if (with_home) env.emplace("HOME", home().string());
    return Config::from_env(
        [env](const std::string& name) -> std::optional<std::string> {
          auto it = env.find(name);
          if (it == env.end()) return std::nullopt;
          return it->second;
        },
        workdir());
  }

  fs::path root_;
};

const std::map<std::string, std::string> kComplete{
    {"BRINDLEMAR_PARSEABLE_URL", "https://logs.example"},
    {"BRINDLEMAR_PARSEABLE_USERNAME", "ann"},
    {"BRINDLEMAR_PARSEABLE_PASSWORD", "secret"},
};

TEST_F(ConfigTest, EnvironmentAloneWithDefaults) {
  const auto config = load(kComplete);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->url, "https://logs.example");
  EXPECT_EQ(config->username, "ann");
  EXPECT_EQ(config->password, "secret");
  EXPECT_EQ(config->stream, "thornwick-local-qa");
  EXPECT_EQ(config->run_label, "");
}

TEST_F(ConfigTest, TrailingSlashesAreRemoved) {
  struct Case {
    std::string url, expected;
  };
  const Case cases[] = {
      {"https://logs.example/", "https://logs.example"},
      {"https://logs.example///", "https://logs.example"},
      {"/", ""},  // empty, and still a configuration
  };
  for (const auto& c : cases) {
    auto env = kComplete;
    env["BRINDLEMAR_PARSEABLE_URL"] = c.url;
    const auto config = load(env);
    ASSERT_TRUE(config) << c.url;
    EXPECT_EQ(config->url, c.expected);
  }
}

TEST_F(ConfigTest, MissingOrBlankRequiredKeyGivesNone) {
  for (const char* key : {"BRINDLEMAR_PARSEABLE_URL", "BRINDLEMAR_PARSEABLE_USERNAME",
                          "BRINDLEMAR_PARSEABLE_PASSWORD"}) {
    auto env = kComplete;
    env.erase(key);
    EXPECT_FALSE(load(env)) << key;
    env[key] = " \t ";
    EXPECT_FALSE(load(env)) << key;
  }
}

TEST_F(ConfigTest, BlankOrNonUtf8EnvironmentFallsThroughToTheFile) {
  write(local_file(),
        "BRINDLEMAR_PARSEABLE_USERNAME=from-file\nBRINDLEMAR_PARSEABLE_STREAM=file-stream\n");
  auto env = kComplete;
  env["BRINDLEMAR_PARSEABLE_USERNAME"] = "   ";
  env["BRINDLEMAR_PARSEABLE_STREAM"] = "\xff\xfe";
  env["BRINDLEMAR_RUN_LABEL"] = "  label  ";
  const auto config = load(env);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->username, "from-file");
  EXPECT_EQ(config->stream, "file-stream");
  EXPECT_EQ(config->run_label, "label");
  EXPECT_EQ(config->password, "secret");  // the environment wins when set
}

TEST_F(ConfigTest, OnlyTheFirstReadableEnvFileIsUsed) {
  const std::string complete =
      "BRINDLEMAR_PARSEABLE_URL=https://home.example\n"
      "BRINDLEMAR_PARSEABLE_USERNAME=u\nBRINDLEMAR_PARSEABLE_PASSWORD=p\n";
  write(home_file(), complete);
  EXPECT_TRUE(load({}));

  // An empty working-directory file still wins, so the home file is never read.
  write(local_file(), "");
  EXPECT_FALSE(load({}));

  // Unreadable (a directory) or not UTF-8: the next candidate is tried.
  fs::remove(local_file());
  fs::create_directories(local_file());
  EXPECT_TRUE(load({}));
  fs::remove(local_file());
  write(local_file(), "BRINDLEMAR_PARSEABLE_URL=https://\xff\n");
  ASSERT_TRUE(load({}));
  EXPECT_EQ(load({})->url, "https://home.example");

  // Without HOME only the working-directory file is a candidate.
  fs::remove(local_file());
  EXPECT_FALSE(load({}, /*with_home=*/false));
}

TEST(UrlAllowed, HttpsOrLoopbackHttp) {
  struct Case {
    std::string_view url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://logs.example", true},
      {"HTTPS://logs.example:8443/x", true},
      {"http://127.0.0.1:8000", true},
      {"http://127.9.9.9", true},
      {"http://localhost", true},
      {"http://LOCALHOST:80/path", true},
      {"http://[::1]:8000", true},
      {"http://user:pw@127.0.0.1/", true},
      {"http://logs.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://localhost.evil.example/", false},
      {"http://127.0.0.1@evil.example/", false},
      {"http://[::2]", false},
      {"http://127.0.0.256", false},
      {"ftp://127.0.0.1", false},
      {"", false},
      {"logs.example", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_allowed(c.url), c.allowed) << c.url;
}

TEST(TildeHome, ReplacesTheHomeDirectoryAsAPathComponent) {
  struct Case {
    std::string_view text, home, expected;
  };
  const Case cases[] = {
      {"open /home/ann/x.png failed", "/home/ann", "open ~/x.png failed"},
      {"open /home/ann/x.png failed", "/home/ann/", "open ~/x.png failed"},
      {"/home/ann and /home/ann/b", "/home/ann", "~ and ~/b"},
      {"/home/anna/x", "/home/ann", "/home/anna/x"},
      {"'/home/ann'", "/home/ann", "'~'"},
      {"/x/y", "/", "/x/y"},
      {"/x/y", "", "/x/y"},
  };
  for (const auto& c : cases) EXPECT_EQ(tilde_home(c.text, c.home), c.expected) << c.text;
}

}  // namespace
}  // namespace brindlemar::telemetry
