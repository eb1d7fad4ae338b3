#pragma once
// Particle simulation of one system: carry, retire, move, force, spin and emit, with a per-system
// linear congruential generator so that two systems seeded alike give identical particles.
#include <cstdint>
#include <optional>
#include <span>

#include "client/effects/nif_effect/instance.hpp"

namespace brindlemar::client::nif_effect {

// next(x) = x * 214013 + 2531011 (mod 2^32); a draw is the 15 bits above bit 16 over 32767.
float draw(std::uint32_t& state);

// Fills the field frames from the system's gravity then bomb records.
void reset_fields(SystemState& state, const format::SystemDef& system);

// Advances the system by dt at time t; `carry` re-expresses last frame's particles first.
void step(SystemState& state, const format::SystemDef& system, const std::optional<engine::Mat4>& carry, float t,
          float dt);

// Moves one particle for dt against the spherical colliders (the first one hit only).
void move_part(std::span<const format::ColliderDef> colliders, Particle& particle, float dt);

// Gravity and bomb fields on one particle's velocity.
void apply_forces(const format::SystemDef& system, std::span<const FieldFrame> frames, Particle& particle, float dt,
                  float t);

}  // namespace brindlemar::client::nif_effect
