#pragma once
// The hit-feedback state of a player's avatar: what the visual effects flash when the player loses
// health and turn to a ghost look while it is dead or respawning. Whoever spawns or adopts the
// avatar gives it its start values.
#include <optional>

#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/color.hpp"
#include "engine/render_records/material.hpp"

namespace brindlemar::client {

struct AvatarVisual {
  engine::ecs::Entity model;  // the root of the avatar's model hierarchy
  // The material flashed white on a hit; none skips the flash.
  std::optional<engine::asset::Handle<engine::render::StandardMaterial>> body_material;
  // Health seen last frame. Scripted health changes write it too, so they are not taken for hits.
  float last_health = 0.0f;
  float hit_timer = 0.0f;  // seconds of hit flash left
  engine::render::Color base_colour = engine::render::Color::white();  // the body material at rest, opaque
  bool ghosted = false;  // the model wears ghost materials
};

}  // namespace brindlemar::client
