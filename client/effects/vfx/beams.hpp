#pragma once
// Resolved beams on screen: a muzzle flash, an end flash, a short-lived core and glow cylinder with
// a light between the two points and a line of sparks; then the beam thins and fades over its life.
#include <optional>

#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/vfx/spawner.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::vfx {

inline constexpr float kBeamLifetime = 0.16f;
inline constexpr float kBeamLightIntensity = 420'000.0f;

// One segment of a beam (its core or its glow).
struct BeamPart {
  engine::render::AlphaMode alpha_mode;
  float width = 0;            // cross-section scale at full life
  engine::Vec4 colour{0.0f};  // linear; alpha is the peak opacity
  std::uint8_t alpha_step = 32;
};

// Sparks along a beam of length `length`: 4 below 5 by the density rule, at most 12.
std::uint32_t beam_spark_count(float length);

// A beam colour after its family's opacity rule (the flashes' rule).
FlashLook beam_look(engine::Vec4 colour, SpellFamily family, const VfxAssets& assets);

void spawn_beam_vfx(VfxSpawner spawner, engine::ecs::MessageReader<sim::BeamCast> beams,
                    engine::ecs::MessageReader<sim::SpellCast> casts, engine::ecs::Query<const sim::ClassKind&> classes,
                    std::optional<engine::ecs::Res<nif_effect::NifEffects>> effects);

struct BeamRoot {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, Beam&, const engine::ecs::Children*>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<Beam> beam;
  const engine::ecs::Children* children;
};

struct BeamSegment {
  using Fields = engine::ecs::Fields<BeamPart&, engine::scene::Transform&, engine::render::MeshMaterial3d<>&>;
  engine::ecs::Mut<BeamPart> part;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<engine::render::MeshMaterial3d<>> material;
};

// The beam's width falls with its remaining fraction, its opacity with the square of the step
// fraction (33 shared materials per colour), its light with the fraction.
void tick_beams(engine::ecs::Res<engine::app::Time<>> time, engine::ecs::Commands commands,
                engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                engine::ecs::ResMut<FadeMaterials> fades, engine::ecs::Query<BeamRoot, engine::ecs::Without<BeamPart>> beams,
                engine::ecs::Query<BeamSegment> segments,
                engine::ecs::Query<VfxLight&, engine::ecs::Without<BeamPart>, engine::ecs::Without<Beam>> lights);

}  // namespace brindlemar::client::vfx
