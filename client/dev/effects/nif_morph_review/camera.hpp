#pragma once
// The review's presentation: the camera constants, the oblique pose held beside the placed cue,
// the check that ties a live cue to its parent effect instance, and hiding the target dummy.
#include <string>
#include <utility>
#include <variant>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_morph_review {

core::json::Value camera_config();

// The camera pose beside `origin` for a horizontal heading (x, z); true when the heading fell back
// to (0, -1).
std::pair<engine::scene::Transform, bool> oblique_camera_pose(engine::Vec3 origin, float heading_x, float heading_z);

// The diagnostics cue `cue` with its parent's base, model offset and placement policy, or why the
// cue does not stand where its parent effect and the end put it.
std::variant<core::json::Value, std::string> cue_with_parent_placement(const engine::ecs::World& world,
                                                                       const core::json::Value& cue,
                                                                       engine::Vec3 end);

// Where the spell's death effect is placed for an end at `position` moving along `velocity`.
engine::Vec3 terminal_child_position(const engine::ecs::World& world, std::string_view spell, engine::Vec3 position,
                                     engine::Vec3 velocity);

// Post-update, exclusive: in the oblique view, places and holds the camera beside the cue.
void review_camera(engine::ecs::World& world);

// Post-update: hides the mesh children of the target dummy when the run asks for it.
void hide_target(engine::ecs::World& world);

}  // namespace brindlemar::client::nif_morph_review
