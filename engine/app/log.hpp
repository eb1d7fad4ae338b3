#pragma once
// The process's logging: one unnamed logger writing to standard error, plus extra layers that see
// every record the logger passes (telemetry's warning forwarder is one).
#include <spdlog/common.h>

#include <memory>
#include <vector>

#include "engine/app/app.hpp"

namespace spdlog {
class formatter;
namespace sinks {
class sink;
}
}  // namespace spdlog

namespace engine::app {

// How the terminal shows a record: spdlog's full line (time, level, [file:line] when the call
// gave them, message) and then the fields of the call, if any.
std::unique_ptr<spdlog::formatter> terminal_formatter();

// Makes the process's logger: standard error plus the given layers, at `level`.
void install_logger(spdlog::level::level_enum level = spdlog::level::info,
                    const std::vector<std::shared_ptr<spdlog::sinks::sink>>& layers = {});

struct LogPlugin {
  spdlog::level::level_enum level = spdlog::level::info;
  // Null entries are skipped, so an optional layer can be passed as it comes.
  std::vector<std::shared_ptr<spdlog::sinks::sink>> layers;

  void build(App& app) const;
};

}  // namespace engine::app
