#pragma once
// Mip chains for arena textures: the arena models bring their textures with one level only, so once a
// marked map scene is instanced each of its materials' eligible textures gets a full chain built on
// the CPU (box filter, in linear light for sRGB) and 8x anisotropic filtering where its sampler allows.
// BRINDLEMAR_MAP_MIPS=0 turns it off.
#include <cstdint>
#include <optional>

#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/image.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client {

// On the root of a map scene whose textures get mip chains.
struct MapSceneMips {};

namespace map_mips {

// Two-dimensional, one layer, one level, a side of at least 2, 8-bit RGBA linear or sRGB.
bool eligible(const engine::render::Image& image);

// Builds the whole chain in place, down to 1x1; the number of levels, or none when the image is not
// eligible or its pixel data does not match its size (logged).
std::optional<std::uint32_t> generate_mips(engine::render::Image& image);

}  // namespace map_mips

void generate_map_scene_mips(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready,
                             engine::ecs::Query<const MapSceneMips&> marked,
                             engine::ecs::Query<const engine::ecs::Children&> children,
                             engine::ecs::Query<const engine::scene::MeshMaterial3d&> meshes,
                             engine::ecs::Res<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                             engine::ecs::ResMut<engine::asset::Assets<engine::render::Image>> images);

}  // namespace brindlemar::client
