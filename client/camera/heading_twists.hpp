#pragma once
// A heading twist turns the local view with the body the rules turned.
#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::camera {

void apply_heading_twists(
    engine::ecs::MessageReader<sim::HeadingTwisted> twists,
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>, engine::ecs::Without<sim::Respawning>>
        living,
    engine::ecs::ResMut<LookState> look);

}  // namespace brindlemar::client::camera
