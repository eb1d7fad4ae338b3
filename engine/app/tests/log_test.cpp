// The terminal shows where a warning came from and the call's fields after its message.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <string>

#include "engine/app/log.hpp"
#include "engine/base/log.hpp"

namespace {

TEST(TerminalLog, ALineEndsWithItsFieldsAndNamesItsCall) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  sink->set_formatter(engine::app::terminal_formatter());
  const auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("", sink));
  const int line = __LINE__ + 1;
  ENGINE_ERROR_FIELDS(engine::log::Fields().text("server", "[::1]:5000").number("tries", 2), "net: cannot dial");
  ENGINE_WARN("asset: no fields");
  spdlog::info("app: no call site");
  spdlog::set_default_logger(previous);

  std::istringstream lines(out.str());
  std::string error, warn, info;
  std::getline(lines, error);
  std::getline(lines, warn);
  std::getline(lines, info);
  EXPECT_TRUE(error.ends_with(R"(net: cannot dial server="[::1]:5000" tries=2)")) << error;
  EXPECT_NE(error.find("[log_test.cpp:" + std::to_string(line) + "]"), std::string::npos) << error;
  EXPECT_TRUE(warn.ends_with("asset: no fields")) << warn;
  EXPECT_TRUE(info.ends_with("app: no call site")) << info;
  EXPECT_EQ(info.find(".cpp:"), std::string::npos) << info;
}

}  // namespace
