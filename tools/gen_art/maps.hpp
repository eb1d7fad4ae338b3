#pragma once
// Shared parts of the arena and map models: the looks of the terrain roles, the map textures,
// and a scene writer that puts terrain sectors and props under one named root node.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/gen_art/gltf_builder.hpp"
#include "tools/gen_art/image.hpp"
#include "tools/gen_art/terrain_mesh.hpp"

namespace brindlemar::gen_art::maps {

// The tiling map textures; colour ones are sRGB, the roughness map is linear.
enum class MapTexture { None, Floor, Wall, Ramp, Roof };

Image map_texture(MapTexture which);
// Roughness (green) and metal (blue) of the floor stones, in step with the floor texture.
Image floor_roughness();

struct Look {
  MaterialDesc material;
  MapTexture texture = MapTexture::None;
  bool roughness_map = false;
};

using Palette = std::array<std::optional<Look>, terrain::kRoleCount>;

// A terrain palette from sRGB colours of the main roles; shrines, pools and water are shared.
struct Colours {
  glm::vec3 floor, ramp, wall, trim, roof, underside;
};
Palette terrain_palette(const std::string& prefix, const Colours& c, bool textured);

// A look without texture from an sRGB colour.
Look plain(const std::string& name, glm::vec3 srgb, float roughness = 0.85f, float metallic = 0.0f);
Look glowing(const std::string& name, glm::vec3 srgb, float strength);

class SceneWriter {
 public:
  explicit SceneWriter(std::string root);
  // A child node of the root with one primitive per non-empty mesh.
  void node(const std::string& name, const std::vector<std::pair<Look, const Mesh*>>& parts);
  // One child node per sector of the meshes of one owner, named `prefix` and the sector.
  void sectors(const std::string& prefix, const std::map<std::pair<int, terrain::Role>, Mesh>& parts,
               const Palette& palette);
  std::vector<std::uint8_t> glb();

 private:
  int material(const Look& look);
  int texture(MapTexture t);
  int roughness();

  std::string root_;
  GltfBuilder g_;
  std::vector<int> children_;
  std::map<std::string, int> materials_;
  std::map<MapTexture, int> textures_;
  int roughness_ = -1;
};

}  // namespace brindlemar::gen_art::maps
