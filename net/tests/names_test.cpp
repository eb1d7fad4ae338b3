// Display names: the sanitiser, the validity rules and the default from the computer's name.
#include <gtest/gtest.h>

#include <map>

#include "net/names.hpp"

using namespace brindlemar::net;

TEST(Names, Sanitize) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Letters, digits, '_', '-' and single spaces stay; other bytes are dropped, not replaced, so a
  // tab between two letters joins them and a name in another script can end up empty. The ends are
  // trimmed after the cut to 16 as well: "Abcdefghijklmno pq" is cut right behind its space, which
  // then goes too.
  const Case cases[] = {
      {"  Bob  ", "Bob"},
      {"a  b", "a b"},
      {"a! b", "a b"},
      {"_x-1_", "_x-1_"},
      {"J\xC3\xB6hn Smith", "Jhn Smith"},
      {"\xE6\x97\xA5\xE6\x9C\xAC", ""},
      {"a\tb", "ab"},
      {"Abcdefghijklmnop", "Abcdefghijklmnop"},
      {"Abcdefghijklmnopq", "Abcdefghijklmnop"},
      {"Abcdefghijklmno pq", "Abcdefghijklmno"},
      {"\xFF\xFEok\x80", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize_name(c.in), c.out) << c.in;
}

TEST(Names, Validity) {
  struct Case {
    const char* name;
    bool valid;
  };
  // A name needs at least three characters. "admin" and "server" are reserved in any case, but
  // only as the whole name, so "admin1" and "servers" are fine.
  const Case cases[] = {{"ab", false},    {"abc", true},      {"ADMIN", false},     {"Admin", false},
                        {"admin", false}, {"admin1", true},   {"the admin", true},  {"SeRvEr", false},
                        {"", false},      {"servers", true}};
  for (const Case& c : cases) EXPECT_EQ(name_is_valid(c.name), c.valid) << c.name;
}

namespace {

// Stand-in sources: program outputs by name (none: fails) and the environment, counting runs.
struct FakeSources {
  std::map<std::string, std::optional<std::string>> programs;
  std::optional<std::string> hostname_env;
  // Programs in the order they were asked for, including those that failed.
  std::vector<std::string> ran;

  // Both callbacks capture `this`, so the FakeSources must outlive the NameSources it returns.
  NameSources sources() {
    return {[this](const std::string& program, const std::vector<std::string>&) -> std::optional<std::string> {
              ran.push_back(program);
              auto it = programs.find(program);
              return it == programs.end() ? std::nullopt : it->second;
            },
            [this](const char*) { return hostname_env; }};
  }
};

}  // namespace

TEST(Names, ComputerNameDefault) {
  struct Case {
    const char* what;
    std::optional<std::string> scutil;
    std::optional<std::string> env;
    std::optional<std::string> hostname;
    const char* expected;
    std::vector<std::string> ran;
  };
  // The order is scutil, then HOSTNAME, then the hostname program. An empty scutil answer counts
  // as none, but a HOSTNAME that is set ends the search even when empty or unusable, and the
  // result is then "Player". "Office's MacBook Pro" loses its apostrophe, is cut to 16 characters
  // and then loses the space at the end.
  const Case cases[] = {
      {"scutil answers", "Studio-Mac", std::nullopt, "host", "Studio-Mac", {"scutil"}},
      {"cut and trimmed", "Office's MacBook Pro", std::nullopt, std::nullopt, "Offices MacBook", {"scutil"}},
      {"HOSTNAME too short, hostname not run", std::nullopt, "x", "goodhost", "Player", {"scutil"}},
      {"HOSTNAME empty is still taken", std::nullopt, "", "goodhost", "Player", {"scutil"}},
      {"blank scutil, no HOSTNAME", "", std::nullopt, "buildbox", "buildbox", {"scutil", "hostname"}},
      {"nothing answers", std::nullopt, std::nullopt, std::nullopt, "Player", {"scutil", "hostname"}},
      {"a reserved name", std::nullopt, "server", std::nullopt, "Player", {"scutil"}},
  };
  for (const Case& c : cases) {
    FakeSources fake;
    // A program left out of the map fails when it is run, which is how an unset column is played.
    if (c.scutil) fake.programs["scutil"] = c.scutil;
    if (c.hostname) fake.programs["hostname"] = c.hostname;
    fake.hostname_env = c.env;
    EXPECT_EQ(computer_name_default(fake.sources()), c.expected) << c.what;
    // Catches a source that is asked needlessly, which the resulting name alone would not show.
    EXPECT_EQ(fake.ran, c.ran) << c.what;
  }
}

TEST(Names, ComputerNameDefaultOnThisMachineIsValid) {
  // Uses the real sources, so the name differs between machines and only its validity can be
  // checked.
  EXPECT_TRUE(name_is_valid(computer_name_default()));
}
