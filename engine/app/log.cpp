#include "engine/app/log.hpp"

#include <spdlog/sinks/stdout_color_sinks.h>

namespace engine::app {

void install_logger(spdlog::level::level_enum level, const std::vector<std::shared_ptr<spdlog::sinks::sink>>& layers) {
  std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_color_sink_mt>()};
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
