#pragma once
// What counts as a live, correctly dressed translucent scene: the child scenes of a bounce or a death,
// the support looks of the resistance buffs, and the buffs themselves on the two friends.
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/dev/spell_lab/translucency/review.hpp"
#include "client/effects/vfx/observation.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab::translucency {

// The spawn position lies within 0.002 of the event position.
bool child_matches(engine::Vec3 expected, engine::Vec3 spawn);

// Ready, treated and bound, of the family, every material available in the alpha mode with an alpha
// in [0, 1].
bool policy_ready(const vfx::VfxSceneObservation& scene, std::string_view family, std::string_view alpha_mode);

// A child scene of role "bounce" or "death" that lives as the step's projectile declares.
bool child_live(const vfx::VfxSceneObservation& scene, engine::ecs::Entity caster, std::uint8_t slot,
                std::string_view role, engine::Vec3 expected, const ChildSpec& spec, std::uint64_t step);

// A living actor carrying heat, cold and light resistance that still runs.
bool carries_resistances(float health, const sim::StatusEffects& effects);

// The three support looks live and bound on both friends.
bool support_ready(const Review& review, const vfx::VfxSnapshot& snapshot);

// Snapshot records of role "bounce" or "death".
std::uint64_t live_children(const vfx::VfxSnapshot& snapshot);

}  // namespace brindlemar::client::spell_lab::translucency
