/*
 * Plays a client without anyone at the controls. One system equips the predicted player with input
 * and rule components; the other writes a walk computed from the timeline's tick alone, so equal
 * ticks give equal input.
 */
#include "tools/testserver/walking_client.hpp"

#include "engine/netcode/input.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/timeline.hpp"
#include "net/player_input.hpp"
#include "sim/components.hpp"

namespace brindlemar::testserver {
namespace {

using engine::ecs::Entity;
using OwnInput = engine::netcode::LocalInput<net::PlayerInput>;

// What the client's adoption gives its own player: what the rules move and cast with.
void adopt_own_player(engine::ecs::Query<Entity, engine::ecs::With<engine::netcode::Predicted>,
                                         engine::ecs::With<sim::Player>, engine::ecs::Without<OwnInput>>
                          adopted,
                      engine::ecs::Commands commands) {
  // OwnInput is also what the query excludes, so a player is equipped once and not reset on later
  // frames.
  for (const Entity e : adopted)
    commands.entity(e)
        .insert(OwnInput{})
        .insert(sim::MoveConfig{})
        .insert(sim::MoveIntent{})
        .insert(sim::CastIntent{})
        .insert(sim::BiasIntent{})
        .insert(sim::BiasCooldown{});
}

void write_walk(engine::ecs::Res<engine::netcode::LocalTimeline> timeline,
                engine::ecs::Query<engine::netcode::InputState<net::PlayerInput>&, engine::ecs::With<OwnInput>> inputs) {
  net::PlayerInput input;
  const auto t = timeline->tick;
  // Tick 100 gives x = 100/40%3 - 1 = 1 and z = 100/70%3 - 1 = 0. The cast to int precedes the
  // subtraction so that phase 0 can become -1.
  input.wish_dir = {static_cast<float>(static_cast<int>(t / 40 % 3) - 1), 0.0f,
                    static_cast<float>(static_cast<int>(t / 70 % 3) - 1)};
  input.yaw = static_cast<float>(t % 200) * 0.01f;
  for (auto state : inputs) state->value = input;
}

}  // namespace

void add_walking_client(engine::app::App& client) {
  using namespace engine::app;
  // Ordered so that a player replicated this frame has its components before rollback runs.
  client.add_systems(PreUpdate, system(adopt_own_player)
                                    .after(engine::netcode::NetSet::Replicate)
                                    .before(engine::netcode::NetSet::Rollback));
  client.add_systems(FixedPreUpdate, system(write_walk).in_set(engine::netcode::WriteClientInputs{}));
}

}  // namespace brindlemar::testserver
