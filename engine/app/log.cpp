#include "engine/app/log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "engine/base/log.hpp"

namespace engine::app {
namespace {

// A record's fields after its message, so what a layer forwards apart is on the terminal too.
class FieldsFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view fields = log::current_fields();
    while (!fields.empty() && fields.back() == ' ') fields.remove_suffix(1);
    if (fields.empty()) return;
    dest.push_back(' ');
    dest.append(fields.data(), fields.data() + fields.size());
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<FieldsFlag>(); }
};

}  // namespace

std::unique_ptr<spdlog::formatter> terminal_formatter() {
  auto formatter = std::make_unique<spdlog::pattern_formatter>();
  formatter->add_flag<FieldsFlag>('*').set_pattern("%+%*");
  return formatter;
}

void install_logger(spdlog::level::level_enum level, const std::vector<std::shared_ptr<spdlog::sinks::sink>>& layers) {
  auto terminal = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  terminal->set_formatter(terminal_formatter());
  std::vector<spdlog::sink_ptr> sinks{terminal};
  for (const auto& layer : layers)
    if (layer) sinks.push_back(layer);
  // Unnamed, so layers that sort records by area read the message's own prefix ("net: ...").
  auto logger = std::make_shared<spdlog::logger>("", sinks.begin(), sinks.end());
  logger->set_level(level);
  logger->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(std::move(logger));
}

void LogPlugin::build(App&) const { install_logger(level, layers); }

}  // namespace engine::app
