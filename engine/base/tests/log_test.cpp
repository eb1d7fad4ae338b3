// Warnings and errors carry where they were written and the call's fields to every sink.
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/base/log.hpp"

namespace {

using engine::log::Fields;

// What a sink sees of each record while it is logged.
struct Seen {
  spdlog::level::level_enum level;
  std::string file;
  int line;
  std::string message;
  std::string fields;
};

class SeeingSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Seen> seen;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    seen.push_back({msg.level, msg.source.filename ? msg.source.filename : "", msg.source.line,
                    std::string(msg.payload.data(), msg.payload.size()), std::string(engine::log::current_fields())});
  }
  void flush_() override {}
};

// The default logger replaced by one seeing sink for the test.
struct Seeing {
  std::shared_ptr<SeeingSink> sink = std::make_shared<SeeingSink>();
  std::shared_ptr<spdlog::logger> previous = spdlog::default_logger();
  Seeing() { spdlog::set_default_logger(std::make_shared<spdlog::logger>("", sink)); }
  ~Seeing() { spdlog::set_default_logger(previous); }
};

TEST(LogFields, TextsAreQuotedAndEscapedNumbersAndSwitchesPlain) {
  struct Case {
    const char* what;
    Fields fields;
    std::string text;
  };
  const Case cases[] = {
      {"text", Fields().text("server", "[::1]:5000"), R"(server="[::1]:5000" )"},
      {"empty text", Fields().text("name", ""), R"(name="" )"},
      {"quote and backslash", Fields().text("said", R"(a "b" \c)"), R"(said="a \"b\" \\c" )"},
      {"line feed and tab", Fields().text("t", "a\nb\tc"), R"(t="a\nb\tc" )"},
      {"other control character", Fields().text("t", std::string("a\x01z")), R"(t="a\u{1}z" )"},
      {"integers", Fields().number("n", 3).number("m", -2), "n=3 m=-2 "},
      {"largest unsigned", Fields().number("big", std::numeric_limits<std::uint64_t>::max()),
       "big=18446744073709551615 "},
      {"float", Fields().number("x", 0.5f).number("y", 1e-7), "x=0.5 y=1e-07 "},
      {"switch", Fields().flag("ok", true).flag("late", false), "ok=true late=false "},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fields.str(), c.text) << c.what;
}

TEST(LogFields, TheCurrentFieldsAreThoseOfTheCallUnderWay) {
  EXPECT_EQ(engine::log::current_fields(), "");
  {
    const engine::log::FieldsScope outer(Fields().number("a", 1));
    EXPECT_EQ(engine::log::current_fields(), "a=1 ");
    {
      const engine::log::FieldsScope inner(Fields().number("b", 2));
      EXPECT_EQ(engine::log::current_fields(), "b=2 ");
    }
    EXPECT_EQ(engine::log::current_fields(), "a=1 ");
  }
  EXPECT_EQ(engine::log::current_fields(), "");
}

TEST(LogCalls, SinksSeeTheFileFromTheCheckoutsRootTheLineAndTheFields) {
  Seeing log;
  const int warn_line = __LINE__ + 1;
  ENGINE_WARN("asset: {} is {} bytes", "a.png", 3);
  const int error_line = __LINE__ + 1;
  ENGINE_ERROR_FIELDS(Fields().text("server", "h:1").number("tries", 2), "net: cannot dial");
  ENGINE_WARN_FIELDS(Fields().flag("once", true), "walls: {}", "odd");
  ENGINE_ERROR("no arguments");
  EXPECT_EQ(engine::log::current_fields(), "");

  struct Expected {
    spdlog::level::level_enum level;
    int line;
    const char* message;
    const char* fields;
  };
  const Expected expected[] = {
      {spdlog::level::warn, warn_line, "asset: a.png is 3 bytes", ""},
      {spdlog::level::err, error_line, "net: cannot dial", R"(server="h:1" tries=2 )"},
      {spdlog::level::warn, error_line + 1, "walls: odd", "once=true "},
      {spdlog::level::err, error_line + 2, "no arguments", ""},
  };
  ASSERT_EQ(log.sink->seen.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const Seen& s = log.sink->seen[i];
    EXPECT_EQ(s.level, expected[i].level) << i;
    EXPECT_EQ(s.file, "engine/base/tests/log_test.cpp") << i;
    EXPECT_EQ(s.line, expected[i].line) << i;
    EXPECT_EQ(s.message, expected[i].message) << i;
    EXPECT_EQ(s.fields, expected[i].fields) << i;
  }
}

TEST(LogCalls, PathsOutsideTheCheckoutStayAsTheyAre) {
  EXPECT_EQ(engine::log::in_tree(__FILE__), "engine/base/tests/log_test.cpp");
  EXPECT_EQ(engine::log::in_tree("/usr/include/spdlog/spdlog.h"), "/usr/include/spdlog/spdlog.h");
  EXPECT_EQ(engine::log::in_tree(""), "");
}

}  // namespace
