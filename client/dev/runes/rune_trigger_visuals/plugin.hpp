#pragma once
#include "engine/app/app.hpp"

namespace brindlemar::client {

// The Explosion rune trigger visual of the live rune review; idle without its ledger.
struct RuneTriggerVisualPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
