#pragma once
// The logging layer: every WARN and ERROR record of every thread becomes a rate-limited `log`
// event. Records of telemetry itself (and of the HTTP and TLS libraries) are never forwarded, so
// a failing service cannot feed itself.
#include <spdlog/sinks/sink.h>

#include <string_view>

#include "telemetry/telemetry.hpp"

namespace brindlemar::telemetry {

// False for targets whose records must not come back as events.
bool forwarded_target(std::string_view target);

// The logger's name; for the unnamed default logger, the area prefix of the message ("net" for
// "net: ..."), else empty.
std::string_view log_target(std::string_view logger_name, std::string_view message);

class WarnLayer final : public spdlog::sinks::sink {
 public:
  explicit WarnLayer(Telemetry& telemetry);

  void log(const spdlog::details::log_msg& msg) override;
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  Telemetry& telemetry_;
};

}  // namespace brindlemar::telemetry
