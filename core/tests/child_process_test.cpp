// Running outside programs: their output and status, programs that are missing, and programs that
// do not end in time.
#include "core/child_process.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(ChildProcess, OutputStatusMissingProgramsAndTimeOuts) {
  struct Case {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::optional<int> status;  // none: no result at all
    std::string out;
  };
  const Case cases[] = {
      {"output and success", "sh", {"-c", "printf 'a b\\n'; echo c >&2"}, 0, "a b\n"},
      {"a failing status", "sh", {"-c", "echo x; exit 3"}, 3, "x\n"},
      {"arguments pass as they are", "sh", {"-c", "printf '%s|' \"$@\"", "-", "one two", "", "*"}, 0, "one two||*|"},
      {"a missing program", "no-such-program-here", {}, std::nullopt, ""},
      {"a program that does not end", "sh", {"-c", "echo early; while :; do :; done"}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto got = core::run_child(c.program, c.args, 300ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.what;
    ASSERT_EQ(got.has_value(), c.status.has_value()) << c.what;
    if (!got) continue;
    EXPECT_EQ(got->exit_status, c.status) << c.what;
    EXPECT_EQ(got->out, c.out) << c.what;
  }
}

TEST(ChildProcess, ASignalEndsWithoutAStatus) {
  const auto got = core::run_child("sh", {"-c", "kill -9 $$"}, 1s);
  ASSERT_TRUE(got.has_value());
  EXPECT_FALSE(got->exit_status.has_value());
}

}  // namespace
