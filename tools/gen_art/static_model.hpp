#pragma once
// Unskinned models made of one node whose mesh has one primitive per material.

#include <string>
#include <utility>
#include <vector>

#include "tools/gen_art/gltf_builder.hpp"
#include "tools/gen_art/mesh.hpp"

namespace brindlemar::gen_art {

struct Surface {
  MaterialDesc material;
  Mesh mesh;
};

inline std::vector<std::uint8_t> static_glb(const std::string& name, const std::vector<Surface>& surfaces) {
  GltfBuilder g;
  std::vector<std::pair<const Mesh*, int>> prims;
  for (const Surface& s : surfaces)
    if (!s.mesh.empty()) prims.push_back({&s.mesh, g.material(s.material)});
  const int node = g.node({.name = name, .mesh = g.mesh(name, prims)});
  g.scene(name, {node});
  return g.glb();
}

// An emissive material whose base colour matches its glow (linear, each channel at most 1).
inline MaterialDesc glow(const std::string& name, glm::vec3 colour, float alpha = 1.0f) {
  return {.name = name, .base = glm::vec4(colour, alpha), .emissive = colour, .roughness = 0.5f, .blend = alpha < 1.0f};
}

inline MaterialDesc solid(const std::string& name, glm::vec3 colour, float roughness = 0.85f, float metallic = 0.0f) {
  return {.name = name, .base = glm::vec4(colour, 1.0f), .metallic = metallic, .roughness = roughness};
}

}  // namespace brindlemar::gen_art
