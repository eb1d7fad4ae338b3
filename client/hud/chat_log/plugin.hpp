#pragma once
// The combat log: the lines collected from the rules' messages, their canvas, and the hit log.
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct ChatLogPlugin {
  // BRINDLEMAR_HIT_LOG is exactly "1".
  bool hit_log = false;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
