#pragma once
// Bias overlays: an actor channelling a capture shows the bias effect in its team's colour above it,
// renewed every three seconds, gone at once when the channel goes idle.
#include <map>

#include "client/base/app_state.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_effect/overlays.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "sim/bias.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::nif_effect {

// On a bias effect: the actor it belongs to.
struct BiasOverlay {
  engine::ecs::Entity actor;
};

struct ChannelRow {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::BiasChannel&, const engine::scene::Transform&,
                                     const sim::Velocity*, const sim::CastIntent*, const sim::Team*,
                                     engine::ecs::Has<LocalPlayer>>;
  engine::ecs::Entity entity;
  const sim::BiasChannel& channel;
  const engine::scene::Transform& at;
  const sim::Velocity* velocity;
  const sim::CastIntent* intent;
  const sim::Team* team;
  bool local;
};

// Seconds until each channelling actor's next bias effect.
using BiasCountdowns = std::map<engine::ecs::Entity, float>;

void drive_bias_overlays(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<>> time,
                         engine::ecs::Res<NifEffects> effects, engine::ecs::Query<ChannelRow> channels,
                         engine::ecs::Query<engine::ecs::Entity, const BiasOverlay&> bias,
                         engine::ecs::Query<engine::ecs::Entity, const CastOverlayOf&,
                                            engine::ecs::Without<OverlayTimer>> casts,
                         engine::ecs::Local<BiasCountdowns> countdowns);

}  // namespace brindlemar::client::nif_effect
