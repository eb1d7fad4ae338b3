#pragma once
// The record of the cue scenes being faded: per scene its owned material copies and how far the fade
// has gone, every disposal of copies and every problem met, for the review that proves the fade.
#include <map>
#include <string>
#include <vector>

#include "client/effects/vfx/assets.hpp"
#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/color.hpp"

namespace brindlemar::client::vfx::cue_fade {

// Resource without fields: its presence switches the fade on.
struct CueFadeReview {};

struct FadeMaterial {
  MaterialHandle source_handle;
  MaterialHandle owned_handle;  // strong: the copy the meshes are bound to
  engine::Vec4 baseline_emissive{0.0f};  // linear RGBA
  engine::render::Color baseline_rgba;
};

struct FadeInstance {
  std::string model_path;
  std::vector<FadeMaterial> materials;  // one per distinct source material
  engine::ecs::Entity entity;
  engine::ecs::Entity clock_entity;  // whose Lifetime drives the fade: the scene or its parent
  std::string role;
  float lifetime = 0;
  float age = 0;
  float multiplier = 1;
};

// Resource. `cleaned` and `errors` only grow.
struct FadeLedger {
  std::vector<core::json::Value> cleaned;
  std::vector<std::string> errors;
  std::map<engine::ecs::Entity, FadeInstance> active;
};

}  // namespace brindlemar::client::vfx::cue_fade
