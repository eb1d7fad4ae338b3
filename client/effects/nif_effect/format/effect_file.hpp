#pragma once
// The top-level record of an effect file and the records only it uses: flipbooks and the child
// placement. Distances are in file units (units_per_metre converts them), times in effect seconds.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client/effects/nif_effect/format/materials.hpp"
#include "client/effects/nif_effect/format/morph.hpp"
#include "client/effects/nif_effect/format/particles.hpp"
#include "client/effects/nif_effect/format/planes.hpp"
#include "client/effects/nif_effect/format/scenes.hpp"
#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// One frame of a flipbook, shown while the effect time is in [start, end).
struct FrameDef {
  std::string texture;
  float half_size = 0;  // half the edge of the frame's square quad
  float start = 0;
  float end = 0;  // the latest end of all frames also bounds a computed lifetime
  std::optional<Blend> blend;  // none: the flipbook's
  friend bool operator==(const FrameDef&, const FrameDef&) = default;
};

// A frame-by-frame textured quad.
struct FlipbookFile {
  std::vector<FrameDef> frames;
  Blend blend = Blend::Additive;  // of frames that name none
  bool billboard = true;          // frames face the camera
  friend bool operator==(const FlipbookFile&, const FlipbookFile&) = default;
};

// Placement of this effect when a source spell spawns it as a child. The effect build accepts only
// source_spell != 0, source_type 1, "continuous_sim_base", finite distances with tall >= 0, one
// projectile, no side-by-side and every motion and spread value 0.
struct ChildPlacement {
  std::uint16_t source_spell = 0;
  std::uint8_t source_type = 0;
  std::string coordinate_policy;
  float cast_distance = 0;  // file units
  float elevation = 0;      // file units
  float tall = 0;           // file units
  std::uint8_t num_projectiles = 0;
  std::uint8_t side_by_side = 0;
  float velocity = 0;
  float z_velocity = 0;
  float gravity = 0;
  float acceleration = 0;
  float cast_angle = 0;
  float horizontal_spread = 0;
  float vertical_spread = 0;
  friend bool operator==(const ChildPlacement&, const ChildPlacement&) = default;
};

// The top-level meshes, told apart by content: source morph meshes (admitted by the morph cue
// loader) or plane meshes (rune planes). Absent and empty are an empty list of source meshes.
using TopMeshes = std::variant<std::vector<MeshDef>, std::vector<PlaneDef>>;

// One effect file.
struct EffectFile {
  float units_per_metre = 0;  // file units in one metre
  std::optional<ChildPlacement> child_placement;
  Vec3 heading = {1, 0, 0};  // forward in file coordinates
  Vec3 up = {0, 0, 1};
  // Used by systems without a texture key of their own; replaced by a "#" suffix on the path.
  std::optional<std::string> texture;
  std::vector<SystemDef> systems;
  TopMeshes meshes;
  bool one_shot = false;  // plays once; every role but a projectile's flight needs it
  std::optional<float> duration;  // lifetime of a one-shot effect; computed when absent
  std::optional<FlipbookFile> flipbook;
  std::optional<SceneFile> scene;
  bool hold = false;  // a one-shot effect that its lifetime does not end
  friend bool operator==(const EffectFile&, const EffectFile&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
