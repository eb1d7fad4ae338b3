#pragma once
// Per-frame rewrites of an instance's draw entities after playback stepped it: particle and
// instance batches, clone-mesh slots, flipbook frames, scene nodes and meshes, and planes. Every
// write is compared first, so a still effect changes no asset and no transform.
#include <optional>
#include <vector>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/nif_effect/tracks.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_effect {

// The camera as playback sees it: absent means identity axes and no camera light.
struct ViewAxes {
  bool present = false;
  engine::Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  engine::Vec3 position{0.0f};
  engine::Vec3 right{1.0f, 0.0f, 0.0f};
  engine::Vec3 up{0.0f, 1.0f, 0.0f};
  engine::Vec3 look{0.0f, 0.0f, -1.0f};
};

// One particle of a batch this frame.
struct ScratchQuad {
  engine::Vec3 position{0.0f};
  float half_size = 0;
  engine::Vec4 colour{1.0f};
};

// Resource: scratch kept across frames.
struct DrawScratch {
  std::vector<ScratchQuad> quads;
  std::vector<engine::Vec3> positions;
  std::vector<engine::Vec3> normals;
  std::vector<engine::Vec4> colours;
  std::vector<engine::Vec2> uvs;
};

struct DrawContext {
  engine::ecs::World& world;
  MeshStore* meshes;
  MaterialStore* materials;
  const ViewAxes& view;
  DrawScratch& scratch;
};

// The grow/fade size factor of a particle.
float size_factor(const format::SystemDef& system, const Particle& particle);
// Lights of lit colours: the camera light when present, then the record's entity light at `anchor`.
std::vector<PointLight> lights_for(const format::LitDef& lit, const ViewAxes& view, engine::Vec3 anchor);

// The batch entities of one particle system. `system_alpha` is the system's alpha at its time.
void update_system(DrawContext& ctx, const EffectDef& effect, std::size_t index, SystemState& state,
                   const engine::Mat4& system_matrix, float system_time, engine::Vec3 anchor);

// Flipbook, scene and planes of an instance at play time t.
void update_instance_entities(DrawContext& ctx, const NifEffectInstance& instance, const engine::Mat4& effect_matrix,
                              engine::Vec3 anchor, float t);

// Writes a transform and visibility only when they change.
void write_transform(engine::ecs::World& world, engine::ecs::Entity e, const engine::Vec3& translation,
                     const engine::Quat& rotation, const engine::Vec3& scale);
void write_visible(engine::ecs::World& world, engine::ecs::Entity e, bool visible);
// Sets a material's base colour when it differs.
void write_colour(MaterialStore* materials, const MaterialHandle& handle, engine::Vec4 colour);

}  // namespace brindlemar::client::nif_effect
