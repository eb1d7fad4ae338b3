#pragma once
// Cast overlays: the class-tinted cast effect on a caster's hands, for local casts, casts that began
// and, online, the server's view of a remote cast. The local player never wears one.
#include <optional>

#include "client/base/app_state.hpp"
#include "client/effects/nif_effect/bias_overlays.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_effect/overlays.hpp"
#include "engine/ecs/system.hpp"
#include "net/views.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::nif_effect {

// The cast effect of a class, else the default; null when there is neither.
EffectHandle cast_effect(const NifEffects& effects, std::optional<sim::ClassKind> class_kind);

struct CasterRow {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&, const sim::Velocity*, const sim::CastIntent*,
                                     const sim::ClassKind*, engine::ecs::Has<LocalPlayer>>;
  const engine::scene::Transform& at;
  const sim::Velocity* velocity;
  const sim::CastIntent* intent;
  const sim::ClassKind* class_kind;
  bool local;
};

// Who may get a cast overlay this run, and who already wears an overlay.
struct CastCandidates {
  using Fields = engine::ecs::Fields<
      std::optional<engine::ecs::MessageReader<sim::SpellCast>>,
      engine::ecs::Query<engine::ecs::Entity,
                         engine::ecs::Or<engine::ecs::Added<sim::Casting>, engine::ecs::Added<net::CastStart>>>,
      engine::ecs::Query<const CastOverlayOf&>, engine::ecs::Query<const BiasOverlay&>>;
  std::optional<engine::ecs::MessageReader<sim::SpellCast>> casts;
  engine::ecs::Query<engine::ecs::Entity,
                     engine::ecs::Or<engine::ecs::Added<sim::Casting>, engine::ecs::Added<net::CastStart>>>
      began;
  engine::ecs::Query<const CastOverlayOf&> overlays;
  engine::ecs::Query<const BiasOverlay&> bias;
};

void spawn_cast_overlays(engine::ecs::Commands commands, engine::ecs::Res<NifEffects> effects,
                         CastCandidates candidates, engine::ecs::Query<CasterRow> casters);

}  // namespace brindlemar::client::nif_effect
