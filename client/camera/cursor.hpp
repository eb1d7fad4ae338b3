#pragma once
// The cursor during a match: locked and hidden for mouse look, free while paused or once the match
// has ended, and freed for the menus when the match is left.
#include <optional>

#include "client/flow/pause.hpp"
#include "engine/ecs/system.hpp"
#include "engine/window/window.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client::camera {

void manage_cursor(
    std::optional<engine::ecs::Res<Paused>> paused, std::optional<engine::ecs::Res<sim::MatchState>> match,
    engine::ecs::Query<engine::window::CursorOptions&, engine::ecs::With<engine::window::PrimaryWindow>> windows);

void release_cursor(
    engine::ecs::Query<engine::window::CursorOptions&, engine::ecs::With<engine::window::PrimaryWindow>> windows);

}  // namespace brindlemar::client::camera
