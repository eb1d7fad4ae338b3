#pragma once
// The spell lab's plugin, added only in a lab run: every lab system with its schedule, order and
// run condition. Each review's systems are gated on the resource its set-up inserts.
#include "client/base/env.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct SpellLabPlugin {
  Env env;  // the switches read while the plugin is built
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
