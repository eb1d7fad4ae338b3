#pragma once
// A playing effect: the instance component, where it is anchored, the state of each of its particle
// systems and the draw entities it owns.
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "client/effects/nif_effect/effect_def.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"

namespace brindlemar::client::nif_effect {

// One live particle, in system space.
struct Particle {
  bool stepped = false;      // stepped at least once
  float previous_spin = 0;   // spin angle before the latest step; valid once stepped
  engine::Vec3 position{0.0f};
  engine::Vec3 velocity{0.0f};  // system units per second
  float age = 0;
  std::uint32_t generation = 0;  // 0 emitted, +1 per spawn-on-death replacement
  float spin = 0;                // radians, below 2 pi
  engine::Vec3 spin_axis{0.0f};  // unit or zero
  float spin_rate = 0;           // radians per second
  bool operator==(const Particle&) const = default;
};

// A gravity or bomb field's place, carried with the particles.
struct FieldFrame {
  engine::Vec3 position{0.0f};
  engine::Vec3 direction{0.0f};
};

// The members of one clone-mesh batch: (clone source, clone mesh) pairs sharing a material.
using BatchMembers = std::vector<std::pair<std::size_t, std::size_t>>;

// Where each member's vertices start inside one slot of its batch mesh, and a slot's vertex count.
struct BatchLayout {
  std::vector<std::uint32_t> member_offsets;
  std::uint32_t slot_vertices = 0;
};

struct SlotTransform {
  bool present = false;
  engine::Mat4 matrix{1.0f};
};

struct SystemState {
  std::optional<engine::Mat4> previous_transform;
  std::vector<Particle> particles;
  std::vector<FieldFrame> field_frames;  // gravity fields, then bombs
  std::vector<engine::ecs::Entity> draw_entities;
  std::vector<BatchMembers> batch_members;
  std::vector<BatchLayout> batch_layouts;
  std::vector<SlotTransform> slot_transforms;
  std::optional<MaterialHandle> material;  // per-instance, for Particles looks
  float birth_carry = 0;
  std::uint32_t rng = 1;
  float last_time = 0;
};

struct SceneMeshEntity {
  engine::ecs::Entity entity;
  MaterialHandle material;
  std::optional<MeshHandle> mesh;  // the instance's own copy
};

struct PlaneEntity {
  engine::ecs::Entity entity;
  MaterialHandle material;
};

// The draw entities of one instance; parked whole in the pool between instances.
struct InstanceSet {
  std::vector<SystemState> systems;
  std::vector<engine::ecs::Entity> frame_quads;
  std::vector<SceneMeshEntity> mesh_entities;
  std::vector<PlaneEntity> plane_entities;
};

struct EffectAnchor {
  struct Follow {
    engine::ecs::Entity entity;
  };
  struct Fixed {
    engine::Vec3 position{0.0f};
  };
  struct Attached {
    engine::Vec3 offset{0.0f};
    engine::ecs::Entity entity;
  };
  std::variant<Follow, Fixed, Attached> place;
};

// Component. Spawned with time 0 and no previous transform; the draw set is built in the same frame.
struct NifEffectInstance {
  std::optional<engine::Mat4> previous_transform;
  InstanceSet set;
  EffectAnchor anchor;
  EffectHandle effect;
  engine::Vec3 origin{0.0f};  // world units: added to a Fixed position and to Attached morph children
  float time = 0;
  engine::Mat3 rotation{1.0f};
  bool built = false;
};

// Marker of every draw entity.
struct NifQuad {};

}  // namespace brindlemar::client::nif_effect
