#pragma once
// The components the visual effects put on their entities: transient flashes, particles and beams,
// light requests, the parts of a dressed projectile and the policy of an authored spell scene.
#include <cstdint>
#include <optional>
#include <string>

#include "client/effects/vfx/spell_looks.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/color.hpp"
#include "engine/render_records/material.hpp"
#include "sim/model/status_effect.hpp"

namespace brindlemar::client::vfx {

// A coloured shape that grows, fades and may carry a light.
struct Flash {
  engine::render::AlphaMode alpha_mode;
  float remaining = 0;  // seconds
  float lifetime = 0;
  float start_size = 0;
  float end_size = 0;
  engine::Vec3 shape{1.0f};  // per-axis factors of the size
  float light_intensity = 0;  // peak intensity of its VfxLight
  engine::Vec4 colour{0.0f};  // linear, after the family's opacity rule; alpha is the peak opacity
  std::uint8_t alpha_step = 32;  // the opacity step (of 32) whose material it wears
};

// A small sprite that ages through the columns of one row of the particle material table.
struct Particle {
  std::uint32_t fade_step = 0;    // 0 to 9
  std::uint32_t palette_row = 0;  // 0 to 20
  float remaining = 0;            // seconds
  float lifetime = 0;
  engine::Vec3 velocity{0.0f};  // units per second
  float gravity = 0;            // units per second squared off the vertical velocity
  float drag = 0;               // per second
  float start_size = 0;
  float end_size = 0;
};

// On glint particles: twinkle cycles per second.
struct GlintTwinkle {
  float rate = 0;
};

// A card that turns towards the camera.
struct SoftGlowBillboard {
  float scale = 1;
};

// A request for a point light; the light pool serves the brightest.
struct VfxLight {
  engine::render::Color colour = engine::render::Color::white();
  float intensity = 0;
  float range = 0;  // world units
};

// The look name of the spell a procedural effect root shows.
struct SpellCue {
  std::string name;
};

// A beam root; its children are the beam's segments and its light.
struct Beam {
  float remaining = 0;
  float lifetime = 0;
  float light_intensity = 0;
};

// Marks a dressed projectile. `model_id` is the spell's id when the projectile shows its own look.
struct ProjectileVisual {
  std::optional<std::string> model_id;
  std::uint32_t look = 0;
};

// The flicker phase of a dressed projectile, in radians.
struct BoltFlicker {
  float phase = 0;
};

// A child part of a dressed projectile.
struct BoltPart {
  enum Role : std::uint32_t { Core = 0, Glow = 1, Light = 2, Spark = 3, Model = 4 };
  std::uint32_t role = Core;
  std::uint32_t index = 0;  // the spark number, from 0
};

// The trail of a projectile without a flight effect; all zero when it starts.
struct TrailEmitter {
  float accumulator = 0;
  float helix_angle = 0;
  float glint_accumulator = 0;
};

// On a support scene: the status that keeps it, or none for a plain visual.
struct SupportVisual {
  std::optional<sim::StatusEffect> effect;
};

// On every entity that holds an authored spell scene: how its materials are treated, once.
struct SpellScenePolicy {
  std::string name;  // the look name of the spell it presents
  std::uint64_t meshes = 0;  // meshes visited when it was treated
  SpellFamily family = SpellFamily::Energy;
  bool applied = false;
  bool ready = false;  // the scene instance exists
};

// On a projectile's model scene that shows a developer run's art in place of its model
// (overrides.hpp); the effect materials leave such a scene to the run.
struct OverrideScene {
  std::size_t index = 0;  // in ArtOverrides::art
  engine::ecs::Entity projectile;
};

}  // namespace brindlemar::client::vfx
