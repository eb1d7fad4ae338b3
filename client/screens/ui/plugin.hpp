#pragma once
// The interface shared by every screen: button colours and the generic button actions, in every
// application state.
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct UiPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
