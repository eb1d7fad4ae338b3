#include "telemetry/log_layer.hpp"

#include <array>

#include "engine/base/log.hpp"

namespace brindlemar::telemetry {
namespace {

// libcurl and OpenSSL never log through spdlog; a wrapper that names its logger after them is
// kept out all the same.
constexpr std::array<std::string_view, 3> kSkippedTargets{kLogTarget, "curl", "openssl"};

std::string_view view(spdlog::string_view_t s) { return {s.data(), s.size()}; }

bool is_prefix_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; }

}  // namespace

bool forwarded_target(std::string_view target) {
  for (auto skipped : kSkippedTargets)
    if (target.starts_with(skipped)) return false;
  return true;
}

std::string_view log_target(std::string_view logger_name, std::string_view message) {
  if (!logger_name.empty()) return logger_name;
  const std::size_t colon = message.find(": ");
  if (colon == std::string_view::npos || colon == 0 || colon > 32) return {};
  const auto prefix = message.substr(0, colon);
  for (char c : prefix)
    if (!is_prefix_char(c)) return {};
  return prefix;
}

WarnLayer::WarnLayer(Telemetry& telemetry) : telemetry_(telemetry) {
  set_level(spdlog::level::warn);
}

void WarnLayer::log(const spdlog::details::log_msg& msg) {
  std::string_view level;
  switch (msg.level) {
    case spdlog::level::warn: level = "warn"; break;
    case spdlog::level::err:
    case spdlog::level::critical: level = "error"; break;
    default: return;
  }
  const std::string_view message = view(msg.payload);
  const std::string_view target = log_target(view(msg.logger_name), message);
  if (!forwarded_target(target)) return;
  LogRecord record;
  record.level = level;
  record.target = target;
  record.message = message;
  record.fields = engine::log::current_fields();
  if (msg.source.filename != nullptr) record.file = engine::log::in_tree(msg.source.filename);
  record.line = msg.source.line;
  telemetry_.forward_log(record);
}

}  // namespace brindlemar::telemetry
