#pragma once
// The pass a candidate scene gets in place of the usual effect materials: every mesh must be one of
// the candidate's authored cards, which are marked for the facing systems and drawn additive, unlit
// and two-sided. A candidate that breaks these rules stops the program.
#include <cstdint>
#include <vector>

#include "client/dev/effects/vfx_candidates/candidates.hpp"
#include "client/effects/vfx/overrides.hpp"
#include "client/effects/vfx/scene_materials.hpp"

namespace brindlemar::client::vfx {

engine::render::StandardMaterial candidate_billboard_material(const engine::render::StandardMaterial& source);
// `gain` lights the card's texture: base colour (gain, gain, gain, 1), no emissive, no fog.
engine::render::StandardMaterial candidate_card_material(const engine::render::StandardMaterial& source,
                                                         std::uint8_t gain);

// The visual effects hand the pass the scene's meshes, all materials loaded (`OverridePass`).
void apply_sunfires_candidate(const SunfiresCandidateScene& marker, OverridePass pass);
void apply_firestreak_candidate(const FirestreakCandidateScene& marker, OverridePass pass);

}  // namespace brindlemar::client::vfx
