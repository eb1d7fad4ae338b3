#pragma once
// A built effect: the immutable definition the effect runtime plays, with everything an instance
// would otherwise create (textures, materials, meshes, clone placements) prepared once, and the
// natural lifetime of a one-shot effect. Shared by reference count between the library's tables and
// every playing instance; keys, curves, windows and paths stay as read, for the runtime.
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/effects/nif_effect/effect_materials.hpp"
#include "client/effects/nif_effect/format/effect_file.hpp"
#include "client/effects/nif_morph/cue.hpp"
#include "engine/base/result.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::nif_effect {

using MeshHandle = engine::asset::Handle<engine::render::Mesh>;
using MeshStore = engine::asset::Assets<engine::render::Mesh>;
struct TextureContext;

// One instance quad look: entry 0 is the system's own, entry k its k-th spawn-on-death generation.
struct InstanceLook {
  MaterialHandle material;
  float half_size = 0;  // half the drawn quad's edge, effect units
};

// The two matrices of a clone billboard (mode 0, never nested), as written (rows).
struct CloneBillboard {
  format::Mat4 to_clone{};
  format::Mat4 below{};
};

struct CloneMeshLook {
  std::optional<CloneBillboard> billboard;
  format::Mat4 to_clone{};
  MaterialHandle material;  // shared by the clone meshes of one system whose material keys are equal
};

// The prepared look of one particle system, by what it draws.
struct SystemLook {
  struct Particles {
    ImageHandle texture;  // empty: no texture
  };
  struct Instances {
    std::vector<InstanceLook> generations;
  };
  struct Meshes {
    std::vector<std::vector<CloneMeshLook>> sources;  // per clone source, per clone mesh
  };
  struct Nothing {};
  std::variant<Particles, Instances, Nothing, Meshes> look;
};

struct SceneMeshLook {
  format::SceneMeshDef def;
  MeshHandle mesh;
  ImageHandle texture;  // empty: none; its material is the runtime's
};

struct SceneLook {
  std::vector<format::SceneNodeDef> nodes;
  std::vector<SceneMeshLook> meshes;
};

struct PlaneLook {
  format::PlaneDef def;
  MeshHandle mesh;
  ImageHandle texture;  // empty: none; always requested without a sampler
};

struct Flipbook {
  std::vector<format::FrameDef> frames;
  std::vector<MaterialHandle> materials;  // one per frame
  bool billboard = true;
  format::Blend blend = format::Blend::Additive;
};

struct EffectDef {
  std::vector<format::SystemDef> systems;
  std::vector<SystemLook> looks;  // one per system
  std::vector<PlaneLook> planes;
  std::optional<format::ChildPlacement> child_placement;
  std::optional<Flipbook> flipbook;
  std::optional<SceneLook> scene;
  std::optional<float> lifetime;  // seconds; only for a one-shot effect that does not hold
  nif_morph::CueHandle morph_cue;  // attached by the library for morph cue effects
  std::optional<float> child_lifetime;  // seconds a one-shot morph cue child plays
  float units_per_metre = 0;
  format::Vec3 heading{};
  format::Vec3 up{};

  // The library's build: a texture with a source sampler is decoded now from the effect's folder. A
  // texture failure is not a build failure: it waits in the context's texture_error, which the
  // caller takes after every build. Fails with the first problem found.
  static engine::Result<EffectDef, std::string> build_sampled(format::EffectFile file, TextureContext& textures,
                                                              MaterialStore& materials, MeshStore& meshes);
  // The rune planes' build: the same checks and looks, every texture requested from the asset
  // server, samplers ignored.
  static engine::Result<EffectDef, std::string> build(format::EffectFile file, TextureContext& textures,
                                                      MaterialStore& materials, MeshStore& meshes);
};

using EffectHandle = std::shared_ptr<const EffectDef>;

}  // namespace brindlemar::client::nif_effect
