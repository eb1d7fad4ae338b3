#pragma once
// The warm corridor: a render-only warm sandstone corridor (two long walls, a ceiling, ten torches
// and the Demo floor repainted) closing the named capture into a warmly lit interior. Nothing the
// simulation sees changes: the floor keeps its mesh and collider, only its render material is swapped
// for the run, and the pieces carry neither collider, Player nor Health.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/effects/vfx/components.hpp"
#include "core/json.hpp"
#include "engine/asset/handle.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::warm_corridor {

struct Piece {
  engine::Vec3 centre;
  engine::Vec3 size;  // full extents
};

// The walls at negative and positive z, then the ceiling.
inline constexpr std::array<Piece, 3> kPieces{{
    {{0.0f, 3.0f, -6.2f}, {56.0f, 6.0f, 0.4f}},
    {{0.0f, 3.0f, 6.2f}, {56.0f, 6.0f, 0.4f}},
    {{0.0f, 6.2f, 0.0f}, {56.0f, 0.4f, 12.8f}},
}};

// In pairs across the corridor, in spawn order.
inline constexpr std::array<engine::Vec3, 10> kTorches{{
    {-12.0f, 2.6f, -5.6f}, {-12.0f, 2.6f, 5.6f}, {-4.0f, 2.6f, -5.6f}, {-4.0f, 2.6f, 5.6f}, {4.0f, 2.6f, -5.6f},
    {4.0f, 2.6f, 5.6f},    {12.0f, 2.6f, -5.6f}, {12.0f, 2.6f, 5.6f},  {20.0f, 2.6f, -5.6f}, {20.0f, 2.6f, 5.6f},
}};

inline constexpr float kActorMargin = 0.45f;
inline constexpr float kCameraMargin = 0.05f;
inline constexpr float kProjectileClearance = 0.5f;

inline constexpr const char* kValidateRefusal =
    "warm corridor requires a separate ordinary named lab capture without tracking/lifecycle/wall/protection review";

// Resource; what the set-up built.
struct Fixture {
  struct Box {
    engine::ecs::Entity entity;
    engine::Vec3 centre;
    engine::Vec3 size;
  };
  struct Torch {
    engine::Vec3 position;
    engine::ecs::Entity entity;
  };
  std::vector<Box> boxes;
  std::vector<Torch> torches;
  engine::asset::Handle<engine::render::StandardMaterial> previous_floor_material;
  engine::asset::Handle<engine::render::StandardMaterial> warm_floor_material;
  engine::ecs::Entity floor;
};

// The standard materials of the floor and of the pieces.
engine::render::StandardMaterial warm_floor_material();
engine::render::StandardMaterial wall_material();

// Whether `p` lies inside the reserved interior (|x| < 28, -0.01 <= y < 6, |z| < 6) shrunk by `margin`.
bool inside_interior(engine::Vec3 p, float margin);

// An entry or a snapshot, or the message of the check it failed.
using Checked = std::variant<core::json::Value, std::string>;

Checked actor_entry(const engine::scene::Transform& transform, bool local);
Checked projectile_entry(const engine::scene::Transform& transform);

// Whether an entity's transform and its mesh's bounds are exactly the original Demo floor's.
bool is_demo_floor(const engine::scene::Transform& transform, std::span<const engine::Vec3> positions);

// The entities of `world` whose spell scene policy carries exactly `name` (byte for byte), with a copy
// of that policy, in query order.
std::vector<std::pair<engine::ecs::Entity, vfx::SpellScenePolicy>> named_scene_scan(engine::ecs::World& world,
                                                                                    std::string_view name);

// Start-up: the corridor only beside a separate ordinary named capture.
void validate_request(engine::ecs::World& world);
// Update, once the lab is built: builds the corridor on the Demo floor.
void setup(engine::ecs::World& world);
// On leaving the match: puts the floor's material back.
void cleanup(engine::ecs::World& world);

// Nothing when the corridor is not switched on; the checked description of the corridor, its
// players, projectiles and camera otherwise.
std::optional<Checked> snapshot(engine::ecs::World& world);

}  // namespace brindlemar::client::warm_corridor
