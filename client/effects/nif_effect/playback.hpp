#pragma once
// Per-frame playback of effect instances: place each one by its anchor, end it when it expires or
// loses its anchor, step its particle systems, and rewrite its draw entities. Also keeps the morph
// cue children of attached instances on their target.
#include "client/effects/nif_effect/instance.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_effect {

// Resource, present only while the particle review runs: the camera inputs of the latest run,
// written with its keys in insertion order.
struct ParticleTickInputs {
  core::json::Value value;
};

// The rotation taking the effect's authored heading and up onto a world direction and up; aborts
// with "effect heading and up are independent" when the authored pair is degenerate.
struct AuthoredAxes {
  engine::Vec3 heading{1.0f, 0.0f, 0.0f};
  engine::Vec3 up{0.0f, 0.0f, 1.0f};
};
AuthoredAxes authored_axes(const EffectDef& effect);
// [d, w, d x w] * [h, u, h x u]^T
engine::Mat3 map_axes(const AuthoredAxes& from, engine::Vec3 heading, engine::Vec3 up);
// The rotation of a Follow instance moving along `velocity`; none keeps the current one.
std::optional<engine::Mat3> follow_rotation(const EffectDef& effect, engine::Vec3 velocity);

// Exclusive system, eleventh of the effect chain.
void tick_nif_effects(engine::ecs::World& world);
// Exclusive system, last of the effect chain.
void follow_attached_morphs(engine::ecs::World& world);

}  // namespace brindlemar::client::nif_effect
