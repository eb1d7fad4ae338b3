#pragma once
// Areas of the client that are not built yet, as app assembly adds them: each plugin, observer and
// review step holds its place in the order and does nothing. The work that builds an area moves it
// to its own file and fills it in; the order in assembly.cpp stays as it is.
#include <cstdint>

#include "client/screens/lobby_ui/screen.hpp"
#include "client/base/options.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client {

#define BRINDLEMAR_PENDING_PLUGIN(Name) \
  struct Name {                         \
    void build(engine::app::App&) const {} \
  }

// Rigid bodies and colliders; the engine has no physics layer yet.
BRINDLEMAR_PENDING_PLUGIN(PhysicsPlugins);

#undef BRINDLEMAR_PENDING_PLUGIN

}  // namespace brindlemar::client
