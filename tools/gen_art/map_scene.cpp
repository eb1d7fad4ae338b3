// Map textures, terrain palettes and the scene writer shared by the arena and map models.

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "tools/gen_art/maps.hpp"
#include "tools/gen_art/palette.hpp"

namespace brindlemar::gen_art::maps {

namespace {

constexpr int kSize = 128;  // texels over 4 world units

// Floor stones: each 2-unit tile is one flag, two halves or four quarters.
struct Stone {
  bool mortar;
  int id;
};
Stone floor_stone(int x, int y) {
  const int tx = x / 64, ty = y / 64, lx = x % 64, ly = y % 64;
  const int split = static_cast<int>(hash_noise(tx, ty, 201) * 3.0f);  // 0 whole, 1 halves, 2 quarters
  int sub = 0;
  bool mortar = lx < 2 || ly < 2;
  if (split == 1) {
    const bool across = hash_noise(tx, ty, 202) < 0.5f;
    const int l = across ? lx : ly;
    mortar |= l >= 32 && l < 34;
    sub = l >= 32;
  } else if (split == 2) {
    mortar |= (lx >= 32 && lx < 34) || (ly >= 32 && ly < 34);
    sub = (lx >= 32) + 2 * (ly >= 32);
  }
  return {mortar, (ty * 2 + tx) * 4 + sub};
}

Image floor_image() {
  Image img(kSize, kSize, {});
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const Stone s = floor_stone(x, y);
      const float tone = 0.82f + 0.16f * hash_noise(s.id, 7, 203) + 0.05f * hash_noise(x / 2, y / 2, 204);
      img.set(x, y, s.mortar ? rgb(0.42f, 0.42f, 0.42f) : rgb(tone, tone, tone));
    }
  return img;
}

// Ashlar courses half a unit high, blocks one to one and a half units long.
Image wall_image() {
  Image img(kSize, kSize, {});
  for (int y = 0; y < kSize; ++y) {
    const int course = y / 16;
    const int shift = (course * 21) % 48;
    for (int x = 0; x < kSize; ++x) {
      const int u = (x + shift) % kSize;
      const int block = u / 40;
      const int lu = u % 40;
      const bool mortar = y % 16 < 2 || lu < 2 || (u >= 120 && u < 122);
      const float tone = 0.8f + 0.18f * hash_noise(block, course, 211) + 0.05f * hash_noise(x / 2, y / 2, 212);
      const float shade_edge = (y % 16 == 15) ? 0.9f : 1.0f;
      img.set(x, y, mortar ? rgb(0.45f, 0.45f, 0.45f) : rgb(tone * shade_edge, tone * shade_edge, tone * shade_edge));
    }
  }
  return img;
}

// Cobbles half a unit square, rows offset, for ramps and stairs.
Image ramp_image() {
  Image img(kSize, kSize, {});
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const int row = y / 16, u = x + (row % 2) * 8;
      const int lx = u % 16, ly = y % 16;
      const bool joint = lx < 2 || ly < 2;
      const float tone = 0.78f + 0.2f * hash_noise(u / 16, row, 221);
      const float top = ly < 5 ? 1.05f : 1.0f;
      img.set(x, y, joint ? rgb(0.4f, 0.4f, 0.4f) : rgb(tone * top, tone * top, tone * top));
    }
  return img;
}

// Coarse slabs with soft speckle for the tops of walls.
Image roof_image() {
  Image img(kSize, kSize, {});
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const bool joint = x % 32 < 1 || y % 32 < 1;
      const float tone = 0.8f + 0.12f * hash_noise(x / 32, y / 32, 231) + 0.08f * hash_noise(x / 4, y / 4, 232);
      img.set(x, y, joint ? rgb(0.55f, 0.55f, 0.55f) : rgb(tone, tone, tone));
    }
  return img;
}

glm::vec3 lin(glm::vec3 srgb) { return srgb_to_linear(srgb); }

}  // namespace

Image map_texture(MapTexture which) {
  switch (which) {
    case MapTexture::Floor: return floor_image();
    case MapTexture::Wall: return wall_image();
    case MapTexture::Ramp: return ramp_image();
    case MapTexture::Roof: return roof_image();
    case MapTexture::None: break;
  }
  throw std::logic_error("no map texture");
}

Image floor_roughness() {
  constexpr int kHalf = kSize / 2;
  Image img(kHalf, kHalf, {});
  for (int y = 0; y < kHalf; ++y)
    for (int x = 0; x < kHalf; ++x) {
      const Stone s = floor_stone(x * 2, y * 2);
      const float rough = s.mortar ? 0.97f : 0.72f + 0.18f * hash_noise(s.id, 3, 205);
      img.set(x, y, {255, static_cast<std::uint8_t>(std::lround(rough * 255.0f)), 0, 255});
    }
  return img;
}

// The match's 9000 lux sun brings a white floor to about 1.4 before tonemapping; colours are
// picked by eye and scaled down here so sunlit floors land in the middle tones.
constexpr float kAlbedoScale = 0.62f;

Look plain(const std::string& name, glm::vec3 srgb, float roughness, float metallic) {
  return {{.name = name, .base = glm::vec4(lin(srgb * kAlbedoScale), 1.0f), .metallic = metallic, .roughness = roughness}};
}

// Glowing parts keep their colour as picked: team and shrine colours are the ones tinting uses.
Look glowing(const std::string& name, glm::vec3 srgb, float strength) {
  Look l{{.name = name, .base = glm::vec4(lin(srgb), 1.0f), .roughness = 0.6f}};
  l.material.emissive = lin(srgb) * strength;
  return l;
}

Palette terrain_palette(const std::string& prefix, const Colours& c, bool textured) {
  using terrain::Role;
  Palette p;
  auto set = [&](Role r, Look l) { p[static_cast<std::size_t>(r)] = std::move(l); };
  auto textured_look = [&](const std::string& role, glm::vec3 colour, MapTexture t, float rough) {
    Look l = plain(prefix + "Role_" + role, colour, rough);
    if (textured) l.texture = t;
    return l;
  };
  Look floor = textured_look("floor", c.floor, MapTexture::Floor, 1.0f);
  floor.roughness_map = textured;
  if (!textured) floor.material.roughness = 0.85f;
  set(Role::Floor, floor);
  set(Role::Ramp, textured_look("ramp", c.ramp, MapTexture::Ramp, 0.8f));
  set(Role::Wall, textured_look("wall", c.wall, MapTexture::Wall, 0.9f));
  set(Role::Trim, plain(prefix + "Role_trim", c.trim, 0.7f));
  set(Role::Roof, textured_look("roof", c.roof, MapTexture::Roof, 0.9f));
  set(Role::Underside, plain(prefix + "Role_underside", c.underside, 0.95f));
  set(Role::Water, plain(prefix + "Role_water", {0.12f, 0.3f, 0.38f}, 0.1f));
  set(Role::Pool, plain(prefix + "Role_pool", {0.36f, 0.33f, 0.4f}, 0.6f));
  // Each team's shrine floor in its colour; the ring round it glows shrine orange.
  // Darker than the team colour and glowing it, so the sun does not wash the hue out.
  auto shrine = [](const std::string& name, glm::vec3 colour, float darken, float glow) {
    Look l{{.name = name, .base = glm::vec4(lin(colour * darken), 1.0f), .roughness = 0.6f}};
    l.material.emissive = lin(colour) * glow;
    return l;
  };
  Look red = shrine("TEAM_Red_Shrine", kTeamRed, 0.55f, 0.35f), blue = shrine("TEAM_Blue_Shrine", kTeamBlue, 0.55f, 0.35f),
       yellow = shrine("TEAM_Yellow_Shrine", kTeamYellow, 0.55f, 0.35f);
  set(Role::ShrineRed, red);
  set(Role::ShrineBlue, blue);
  set(Role::ShrineYellow, yellow);
  set(Role::ShrineRing, shrine("TEAM_Shrine_Ring", kShrineOrange, 0.6f, 0.5f));
  return p;
}

SceneWriter::SceneWriter(std::string root) : root_(std::move(root)) {}

int SceneWriter::texture(MapTexture t) {
  if (auto it = textures_.find(t); it != textures_.end()) return it->second;
  static const char* kNames[] = {"", "map_floor", "map_wall", "map_ramp", "map_roof"};
  const int tex = g_.texture(g_.image_png(kNames[static_cast<int>(t)], encode_png(map_texture(t))));
  textures_[t] = tex;
  return tex;
}

int SceneWriter::roughness() {
  if (roughness_ < 0) roughness_ = g_.texture(g_.image_png("map_floor_roughness", encode_png(floor_roughness())));
  return roughness_;
}

int SceneWriter::material(const Look& look) {
  if (auto it = materials_.find(look.material.name); it != materials_.end()) return it->second;
  MaterialDesc m = look.material;
  if (look.texture != MapTexture::None) m.base_texture = texture(look.texture);
  if (look.roughness_map) m.metallic_roughness_texture = roughness();
  const int index = g_.material(m);
  materials_[look.material.name] = index;
  return index;
}

void SceneWriter::node(const std::string& name, const std::vector<std::pair<Look, const Mesh*>>& parts) {
  std::vector<std::pair<const Mesh*, int>> prims;
  for (const auto& [look, mesh] : parts)
    if (mesh != nullptr && !mesh->empty()) prims.push_back({mesh, material(look)});
  if (prims.empty()) return;
  children_.push_back(g_.node({.name = name, .mesh = g_.mesh(name, prims)}));
}

void SceneWriter::sectors(const std::string& prefix, const std::map<std::pair<int, terrain::Role>, Mesh>& parts,
                          const Palette& palette) {
  std::map<int, std::vector<std::pair<Look, const Mesh*>>> by_sector;
  for (const auto& [key, mesh] : parts) {
    const auto& look = palette[static_cast<std::size_t>(key.second)];
    if (!look) throw std::logic_error(prefix + ": no look for a terrain role");
    by_sector[key.first].push_back({*look, &mesh});
  }
  for (const auto& [sector, list] : by_sector) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "_%02d_%02d", sector % 4096, sector / 4096);
    node(prefix + buf, list);
  }
}

std::vector<std::uint8_t> SceneWriter::glb() {
  const int root = g_.node({.name = root_});
  for (int c : children_) g_.add_child(root, c);
  g_.scene(root_, {root});
  return g_.glb();
}

}  // namespace brindlemar::gen_art::maps
