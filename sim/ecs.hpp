#pragma once
// The engine names the rules are written in, for every namespace under brindlemar::sim.
#include "engine/app/time.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::sim {

using engine::ecs::Added;
using engine::ecs::Changed;
using engine::ecs::Commands;
using engine::ecs::Entity;
using engine::ecs::Has;
using engine::ecs::Local;
using engine::ecs::MessageReader;
using engine::ecs::MessageWriter;
using engine::ecs::Mut;
using engine::ecs::Or;
using engine::ecs::Query;
using engine::ecs::Ref;
using engine::ecs::Res;
using engine::ecs::ResMut;
using engine::ecs::With;
using engine::ecs::Without;
using engine::ecs::World;
using engine::scene::Transform;
using FixedTime = engine::app::Time<engine::app::Fixed>;

}  // namespace brindlemar::sim
