#include "client/dev/spell_lab/stop.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "engine/base/log.hpp"

namespace brindlemar::client::spell_lab {

namespace {
StopHandler& handler() {
  static StopHandler h;
  return h;
}
}  // namespace

void set_stop_handler(StopHandler h) { handler() = std::move(h); }

void stop(std::string_view message) {
  ENGINE_ERROR("{}", message);
  if (handler()) handler()(message);
  spdlog::default_logger()->flush();
  std::fflush(stdout);
  std::fflush(stderr);
  // Static destructors would race the engine's threads; the logs are already out.
  std::_Exit(1);
}

}  // namespace brindlemar::client::spell_lab
