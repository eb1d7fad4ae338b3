#pragma once
// Live morph cues: spawning one (a root placed in the world, a child per source shape with its own
// mesh and material and the cue's shared texture), the two deferred commands that spawn cues for
// other parts of the client, and ending cues one by one or in bulk.
#include <map>
#include <vector>

#include "client/effects/nif_morph/cue.hpp"
#include "client/effects/nif_morph/morph.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::nif_morph {

inline constexpr Text kInvalidPlacement = "invalid cue placement/lifetime";
inline constexpr Text kNotInitialized = "NifMorphPlugin/assets not initialized";
inline constexpr Text kInvalidSourceFrame = "invalid source frame";

// On a cue's root: what it plays and how long it has played.
struct MorphInstance {
  CueHandle cue;
  double elapsed = 0.0;   // seconds since spawn
  double lifetime = 0.0;  // the instance ends on the first frame on which elapsed is not below it
};

// What one instance created for one source shape.
struct OwnedShape {
  engine::asset::Handle<engine::render::Mesh> mesh;
  engine::asset::Handle<engine::render::MorphDepthMaterial> material;
  engine::asset::Handle<engine::render::Image> image;  // shared with the cue's other instances
  engine::ecs::Entity entity;
};

// Every live cue root with its shapes, in the cue's mesh order.
struct OwnedCues {
  std::map<engine::ecs::Entity, std::vector<OwnedShape>> roots;
};

// Spawns one instance at `position`, turned so that the source heading follows the horizontal part
// of `direction` and the source up is the world's up; scaled from source units to world units.
// Nothing is created when it returns one of the three texts above.
Eval<engine::ecs::Entity> spawn(engine::ecs::World& world, CueHandle cue, engine::Vec3 position, engine::Vec3 direction,
                                double lifetime);

// Ends one instance: its entities, and its meshes and materials (the shared image stays).
void despawn(engine::ecs::World& world, engine::ecs::Entity root);

// A cue hung below `parent` (position and direction in its space); nothing when the parent is gone.
void spawn_child(engine::ecs::Commands& commands, engine::ecs::Entity parent, CueHandle cue, double lifetime,
                 engine::Vec3 position, engine::Vec3 direction);
// A cue that rides on `followed` with its orientation until it is removed.
void spawn_following_child(engine::ecs::Commands& commands, engine::ecs::Entity followed, CueHandle cue);

// Ends every instance (on leaving the match).
void clear(engine::ecs::World& world);
// Ends every instance whose root is gone or no longer has a MorphInstance.
void collect_removed(engine::ecs::World& world);

}  // namespace brindlemar::client::nif_morph
