#pragma once
// Meshes of simple shapes, centred on the origin, with normals and texture coordinates.
#include <cstdint>
#include <optional>
#include <string>

#include "engine/render_records/mesh.hpp"

namespace engine::render {

// A box; faces have their own vertices so normals are flat.
Mesh cuboid(Vec3 half_size);
// Upright along Y, with caps; `resolution` segments around.
Mesh cylinder(float radius, float half_height, std::uint32_t resolution = 32, std::uint32_t segments = 1);
// Flat in XZ, facing +Y.
Mesh plane(Vec2 half_size);
// Flat in XY, facing +Z.
Mesh rectangle(Vec2 half_size);
// Geodesic sphere: each icosahedron edge split into subdivisions + 1 parts. Fails (with a reason)
// when the vertex count would be unreasonable; callers that cannot go on stop with "valid icosphere".
std::optional<Mesh> icosphere(float radius, std::uint32_t subdivisions, std::string* error = nullptr);
Mesh uv_sphere(float radius, std::uint32_t sectors = 32, std::uint32_t stacks = 18);
// Upright along Y: a cylinder of `half_length` with hemispheres of `radius` at both ends.
// `longitudes` around, `latitudes` from pole to pole, `rings` extra rings on the cylinder part.
Mesh capsule(float radius, float half_length, std::uint32_t longitudes = 32, std::uint32_t latitudes = 16,
             std::uint32_t rings = 0);

}  // namespace engine::render
