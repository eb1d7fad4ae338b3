#pragma once
// The components of the cue scenes shown where a projectile bounced, ended or died on the ground: the
// origin record of an authored spell scene, the motion of a posed cue model, the marker of a bounce
// effect and the flight of a thrown death cue.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::vfx {

// Where and why an authored spell scene was spawned.
struct VfxSceneOrigin {
  std::optional<float> lifetime;  // seconds, as declared when spawned
  std::string role;               // "bounce", "death", "hit", "support"
  engine::ecs::Entity caster = engine::ecs::Entity::PLACEHOLDER;
  engine::Vec3 point{0.0f};
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
  std::uint8_t slot = 0;
};

// On a cue scene child whose pose comes from the cue pose table; its parent carries the Lifetime.
struct LateCueMotion {
  std::string model_id;
  float duration = 0;  // seconds: the cue's whole lifetime
};

// Marks a bounce effect instance, so that only a few play at once.
struct BouncePuff {};

// A death cue thrown about as a piece of debris.
struct DeathDebris {
  bool bounces = false;
  float restitution = 0;        // share of speed kept at a bounce, in (0, 1]
  std::uint8_t bounces_left = 0;  // 255: without end
  engine::Vec3 velocity{0.0f};  // units per second
  float gravity = 0;            // units per second squared
};

}  // namespace brindlemar::client::vfx
