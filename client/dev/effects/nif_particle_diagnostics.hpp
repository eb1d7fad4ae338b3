#pragma once
// The particle review snapshot: every playing effect as one JSON document, putting what the effect
// runtime holds (anchors, clocks, live particles) beside what the engine is about to draw (each draw
// entity's bindings, readiness, geometry and material). Reads only; for review runs, not for play.
#include <cstddef>
#include <optional>

#include "client/effects/nif_effect/effect_def.hpp"
#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_effect {

inline constexpr const char* kParticleSnapshotSchema = "brindlemar.nif-particle-snapshot.v1";

// What a draw entity belongs to: one particle system of a playing effect.
struct DrawSystem {
  const SystemState& state;
  const format::SystemDef& def;
  const SystemLook& look;
  const NifEffects* library = nullptr;
};

// The engine's stores, each optional, and the position digests one snapshot has taken already, so a
// batch mesh described once per particle slot is hashed once.
class DrawReader {
 public:
  explicit DrawReader(const engine::ecs::World& world);
  // The draw object of draw `index` of `system`, drawn by `entity`. Missing pieces give null or false.
  core::json::Value draw_object(const DrawSystem& system, std::size_t index, engine::ecs::Entity entity);
  const engine::render::Mesh* mesh_of(engine::ecs::Entity entity) const;

 private:
  const std::string& digest_of(const engine::render::Mesh& mesh, engine::asset::AssetId<engine::render::Mesh> id);
  const engine::ecs::World& world_;
  const MeshStore* meshes_;
  const MaterialStore* materials_;
  const engine::asset::Assets<engine::render::Image>* images_;
  std::vector<std::pair<engine::asset::AssetId<engine::render::Mesh>, std::string>> digests_;
};

// The document ("brindlemar.nif-particle-snapshot.v1") of every entity with `NifEffectInstance`, in
// query order. Takes the world whole for its query; changes nothing.
core::json::Value particle_review_snapshots(engine::ecs::World& world);

// The pieces the snapshot computes, for tests.
// The transform of quad `quad` of a batch mesh: it maps (1, 1, 0), (-1, 1, 0) and (-1, -1, 0) onto the
// quad's first three vertices; none when the mesh holds fewer than 4 quad + 4 positions.
std::optional<engine::Mat4> quad_matrix(const std::vector<engine::Vec3>& positions, std::size_t quad);
// The transform a clone of the particle receives: its grow or fade scale, its applied spin, its place.
engine::Mat4 clone_wrapper_matrix(const Particle& particle, const format::SystemDef& def);
// The batch and quad of every particle slot of a particles or instances system, max_particles of
// them: slots past the live ones draw nothing and read batch 0, quad 0.
struct SlotDraw {
  std::size_t batch = 0;
  std::size_t quad = 0;
};
std::vector<SlotDraw> slot_draws(const SystemState& state, const format::SystemDef& def, const SystemLook& look);

}  // namespace brindlemar::client::nif_effect
