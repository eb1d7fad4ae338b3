#pragma once
// Path recording through telemetry (see recording.hpp), in one plugin.
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct PathRecordPlugin {
  // BRINDLEMAR_RECORD_PATH is set (to any value): record from the start of every match.
  bool record_path = false;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
