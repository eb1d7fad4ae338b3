#pragma once
// Online, the local player's intents become the tick's PlayerInput. The bridge consumes the
// one-shot requests and predicts what the server will decide anyway, so the player hears a refused
// cast and sees the cooldown without waiting a round trip; the cast request is sent in every case.
#include "client/base/app_state.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/input.hpp"
#include "net/player_input.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

inline constexpr float kTickSecs = 1.0f / 60.0f;
inline constexpr float kFatigueLockoutSecs = 0.5f;
inline constexpr float kInstantCastSecs = 0.002f;

struct BridgedPlayer {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::MoveIntent&, sim::CastIntent&, sim::BiasIntent&,
                                     engine::netcode::InputState<net::PlayerInput>&, sim::CastCooldown*,
                                     const sim::SpellBook*, const sim::Power*, const sim::Fatigue*, const sim::Level*,
                                     engine::ecs::Has<sim::Casting>>;
  engine::ecs::Entity entity;
  const sim::MoveIntent& move;
  engine::ecs::Mut<sim::CastIntent> cast;
  engine::ecs::Mut<sim::BiasIntent> bias;
  engine::ecs::Mut<engine::netcode::InputState<net::PlayerInput>> input;
  engine::ecs::Mut<sim::CastCooldown> cooldown;
  const sim::SpellBook* book;
  const sim::Power* power;
  const sim::Fatigue* fatigue;
  const sim::Level* level;
  bool casting;
};

// Fixed pre-update, in the step where the client writes its input.
void bridge_local_intents(engine::ecs::Query<BridgedPlayer, engine::ecs::With<LocalPlayer>> players,
                          std::optional<engine::ecs::Res<sim::MapDef>> map,
                          engine::ecs::MessageWriter<sim::CastFailed> failures);

}  // namespace brindlemar::client
