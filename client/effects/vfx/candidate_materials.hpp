#pragma once
// The pass a candidate scene gets in place of the usual effect materials: every mesh must be one of
// the candidate's authored cards, which are marked for the facing systems and drawn additive, unlit
// and two-sided. A candidate that breaks these rules stops the program.
#include <cstdint>
#include <vector>

#include "client/effects/vfx/candidates.hpp"
#include "client/effects/vfx/scene_materials.hpp"

namespace brindlemar::client::vfx {

engine::render::StandardMaterial candidate_billboard_material(const engine::render::StandardMaterial& source);
// `gain` lights the card's texture: base colour (gain, gain, gain, 1), no emissive, no fog.
engine::render::StandardMaterial candidate_card_material(const engine::render::StandardMaterial& source,
                                                         std::uint8_t gain);

// What a candidate pass works with; `meshes` are the scene's meshes, all materials loaded.
struct CandidatePass {
  engine::ecs::Entity scene;
  const std::vector<engine::ecs::Entity>& meshes;
  SceneMeshes& materials_of;
  engine::ecs::Query<SceneNames>& names;
  engine::asset::Assets<engine::render::StandardMaterial>& store;
  SpellMaterialCache& cache;
  engine::ecs::Commands& commands;
};

void apply_sunfires_candidate(const SunfiresCandidateScene& marker, CandidatePass pass);
void apply_firestreak_candidate(const FirestreakCandidateScene& marker, CandidatePass pass);

}  // namespace brindlemar::client::vfx
