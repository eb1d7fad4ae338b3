#pragma once
// What a candidate puts on screen and what the shipped map still places on it: the GLB framing and
// scene shape of a candidate model, the material budget of the first material stages, and the
// shipped liquid helpers and lift props against the candidate grid.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "client/base/startup_error.hpp"
#include "core/json.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::t_map_review {

// The GLB's JSON chunk, once the framing has been checked by validate_model.
std::string_view glb_json_chunk(std::string_view glb);

Startup<void> validate_model(std::string_view glb, std::uint64_t triangles);

// Three meshes, six materials, nine images and textures, indexed triangles adding up to `triangles`.
Startup<void> material_model_budget(const core::json::Value& gltf, std::uint64_t triangles);

Startup<void> validate_dressing(std::span<const std::array<std::int32_t, 2>> lifts, const sim::TileGrid& grid,
                                sim::MapId map);

}  // namespace brindlemar::client::t_map_review
