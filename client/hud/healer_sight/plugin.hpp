#pragma once
#include "engine/app/app.hpp"

namespace brindlemar::client {

// The healer's health bars over visible allies, updated every frame of a match.
struct HealerSightPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
