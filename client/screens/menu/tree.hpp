#pragma once
// The main menu's tree, built whole on every entry into the menu and despawned on leaving it: a
// backdrop holding nine panels (one shown at a time, by MenuScreen) and the key-help footer.
#include "client/base/content.hpp"
#include "client/screens/menu/screen.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::menu {

void build_menu(engine::ecs::Commands commands, engine::ecs::Res<LoadedContent> content);

// The team options: own team, team count and opponent; with the size stepper also the team size and
// whether the opponents act.
void spawn_setup_row(engine::ecs::ChildSpawner& parent, bool size_stepper);

}  // namespace brindlemar::client::menu
