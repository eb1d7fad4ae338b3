#include "client/dev/spell_lab/systems.hpp"
#include "engine/ecs/query.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

// The lab window sits at a fixed spot so repeated runs line up on screen.
void pin_window(ecs::World& world) {
  if (auto window = ecs::query<window::Window&, ecs::With<window::PrimaryWindow>>(world).single())
    window->position = IVec2(40, 40);
}

}  // namespace brindlemar::client::spell_lab
