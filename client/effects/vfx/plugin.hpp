#pragma once
// The visual effects plugin: the effect resources, the start-up assets and light pool, the per-frame
// spawners and tickers, the light pool's assignment and the clean-up when a match is left.
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct VfxPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
