#pragma once
// Small candidates for the pip tests: a sound row and a sound mask, and a whole candidate scene.
#include <cstdint>

#include "engine/render_records/image.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::rune_pips::fixtures {

// A sound n-pip row: corners (±n/32, 0, ±1/32), normals up, two upward triangles sharing 0-2.
inline engine::render::Mesh pip_row(std::uint8_t n) {
  using engine::Vec2;
  using engine::Vec3;
  const float hw = 0.03125f * static_cast<float>(n), hd = 0.03125f, u = static_cast<float>(n);
  engine::render::Mesh m;
  m.positions = {Vec3(-hw, 0, -hd), Vec3(hw, 0, -hd), Vec3(hw, 0, hd), Vec3(-hw, 0, hd)};
  m.normals.assign(4, Vec3(0, 1, 0));
  m.uv0 = {Vec2(0, 0), Vec2(u, 0), Vec2(u, 1), Vec2(0, 1)};
  m.indices = {0, 2, 1, 0, 3, 2};
  return m;
}

// White pixels, alpha 0 in the 8-pixel frame and 0..184 inside; the second candidate's greys go
// down to 112.
inline engine::render::Image pip_mask(bool second, std::uint32_t side = 128) {
  engine::render::Image img;
  img.width = img.height = side;
  img.format = engine::render::TextureFormat::Rgba8UnormSrgb;
  img.data.assign(std::size_t{side} * side * 4, 255);
  for (std::uint32_t y = 0; y < side; ++y)
    for (std::uint32_t x = 0; x < side; ++x) {
      std::uint8_t* p = &img.data[(std::size_t{y} * side + x) * 4];
      const bool inner = x >= 8 && y >= 8 && x < side - 8 && y < side - 8;
      p[3] = inner ? static_cast<std::uint8_t>((x * 7 + y) % 185) : 0;
      if (second) p[0] = p[1] = p[2] = static_cast<std::uint8_t>(112 + (x + y) % 144);
    }
  img.sampler.descriptor = engine::render::SamplerDescriptor{};
  img.sampler.descriptor->address_u = img.sampler.descriptor->address_v = engine::render::AddressMode::Repeat;
  return img;
}

}  // namespace brindlemar::client::rune_pips::fixtures

#include <string>
#include <vector>

#include "engine/asset/assets.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::rune_pips::fixtures {

// The neutral white, unlit, single-sided blended material over a mask.
inline engine::render::StandardMaterial pip_material(engine::asset::Handle<engine::render::Image> mask) {
  engine::render::StandardMaterial m;
  m.unlit = true;
  m.alpha_mode = engine::render::AlphaMode::blend();
  m.base_color_texture = std::move(mask);
  return m;
}

// One node of a hand-made candidate scene.
struct Node {
  std::string name;
  engine::scene::Transform transform;
  std::vector<std::size_t> children;
  bool mesh = false;
  bool light = false;
};

// A candidate scene of `nodes` (the first is the only top node) whose meshes are `row` with the
// pip material over `mask`, added to the world's stores.
inline engine::asset::Handle<engine::scene::Scene> pip_scene(engine::ecs::World& w, const std::vector<Node>& nodes,
                                                              engine::render::Mesh row,
                                                              engine::render::Image mask) {
  namespace asset = engine::asset;
  auto mesh = w.resource<asset::Assets<engine::render::Mesh>>().add(std::move(row));
  auto image = w.resource<asset::Assets<engine::render::Image>>().add(std::move(mask));
  auto material = w.resource<asset::Assets<engine::render::StandardMaterial>>().add(pip_material(image));
  engine::scene::Scene scene;
  for (const Node& n : nodes) {
    engine::scene::SceneNode node;
    node.name = n.name;
    node.transform = n.transform;
    node.children = n.children;
    if (n.mesh) node.primitives.push_back({mesh, material, "", nullptr});
    if (n.light) node.light = engine::render::PointLight{};
    scene.nodes.push_back(std::move(node));
  }
  scene.roots = {0};
  return w.resource<asset::Assets<engine::scene::Scene>>().add(std::move(scene));
}

}  // namespace brindlemar::client::rune_pips::fixtures
