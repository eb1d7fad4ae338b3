#pragma once
#include "engine/app/app.hpp"

namespace brindlemar::client {

// The damage flash: its overlay built on every match entry and driven every frame of the match.
struct DamageFeedbackPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
