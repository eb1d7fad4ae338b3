#pragma once
// The review's fixture: the caster alone on the Demo range, two friends of its team and a third body
// of the other, the review's scenes loading, and the Review resource.
#include "client/dev/spell_lab/translucency/admission.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/transform.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::spell_lab::translucency {

struct Body {
  engine::ecs::Entity body;
  engine::ecs::Entity avatar;
};

// One Wizard body of `team` at `at`, an ordinary player with pools and movement but no spellbook.
Body spawn_body(engine::ecs::World& world, engine::ecs::Commands& commands, const data::GameContent& content,
                sim::Team team, engine::Vec3 at);

struct FixtureCaster {
  engine::ecs::Entity entity;
  engine::scene::Transform* transform;
  sim::Team team;
};

// Creates the directory (a stop when it cannot), despawns the other players and builds the fixture.
void build_fixture(engine::ecs::World& world, engine::ecs::Commands& commands, const data::GameContent& content,
                   FixtureCaster caster, Request request, double real_now);

}  // namespace brindlemar::client::spell_lab::translucency
