#pragma once
// Each fixed step starts by turning every player's current network input into the intents the
// rules read, so the rules run unchanged on network input. Nothing is clamped or checked here: a
// cast request is checked before the input is recorded. Casts of predicted players are left alone:
// the server decides them.
#include "engine/app/app.hpp"
#include "engine/netcode/input.hpp"
#include "engine/netcode/markers.hpp"
#include "net/player_input.hpp"
#include "sim/components.hpp"

namespace brindlemar::net {

// apply_player_inputs and apply_cast_inputs in the fixed update, before the first simulation set.
struct NetInputApplyPlugin {
  void build(engine::app::App& app) const;
};

// A player whose input becomes its movement wish and, where it has one, its capture request.
struct InputMover {
  using Fields = engine::ecs::Fields<const engine::netcode::InputState<PlayerInput>&, sim::MoveIntent&,
                                     sim::BiasIntent*, engine::ecs::Has<engine::netcode::Predicted>>;
  const engine::netcode::InputState<PlayerInput>& input;
  engine::ecs::Mut<sim::MoveIntent> move;
  engine::ecs::Mut<sim::BiasIntent> bias;  // empty when the player has none
  bool predicted;
};

// A player whose input becomes its cast request.
struct InputCaster {
  using Fields = engine::ecs::Fields<const engine::netcode::InputState<PlayerInput>&, sim::CastIntent&>;
  const engine::netcode::InputState<PlayerInput>& input;
  engine::ecs::Mut<sim::CastIntent> cast;
};

// The movement wish of every player with an input; the capture request only where the player is not
// predicted (a predicted player's capture belongs to the server).
void apply_player_inputs(engine::ecs::Query<InputMover> players);

// Aim and slot of every player that is not predicted; a fire request stays until the casting
// rule takes it, so an input without fire never clears a pending one.
void apply_cast_inputs(engine::ecs::Query<InputCaster, engine::ecs::Without<engine::netcode::Predicted>> players);

}  // namespace brindlemar::net
