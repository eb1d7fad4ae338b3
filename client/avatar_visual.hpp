#pragma once
// The hit-feedback state of a bot's avatar: what the visual effects flash and tint when the bot is
// hit or down. Match set-up gives each bot its start values.
#include <optional>

#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/color.hpp"
#include "engine/render_records/material.hpp"

namespace brindlemar::client {

struct AvatarVisual {
  engine::ecs::Entity avatar;  // the avatar's scene root
  std::optional<engine::asset::Handle<engine::render::StandardMaterial>> material;
  float last_health = 0.0f;
  float flash = 0.0f;  // seconds of hit flash left
  engine::render::Color tint = engine::render::Color::white();
  bool down = false;
};

}  // namespace brindlemar::client
