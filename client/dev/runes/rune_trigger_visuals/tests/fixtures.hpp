/*
 * Builds candidate scenes in memory, so a test can vary one property and keep the rest at its
 * default. A test edits the value from nine_cards and passes it to scene_of, which adds the image,
 * materials, meshes and finally the scene to the world's asset stores and returns the scene's
 * handle.
 */
#pragma once
// Hand-made trigger candidates: nine cards as the generator makes them, with one thing changed.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render_records/image.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::rune_trigger_visuals::fixtures {

struct Card {
  std::string name;
  std::size_t frame = 0;  // the size and tile it is cut to
  float size = 0.0f;      // 0: the frame's own
  engine::scene::Transform transform;
};

struct Candidate {
  std::vector<Card> cards;
  bool light = false;
  // False gives each card a material handle of its own, though the contents stay equal.
  bool shared_material = true;
  engine::render::AlphaMode alpha = engine::render::AlphaMode::blend();
  std::uint32_t atlas_side = 768;
};

inline Candidate nine_cards() {
  Candidate c;
  for (std::size_t i = 0; i < 9; ++i) c.cards.push_back({fmt::format("SM_RuneExplosion_Frame_{:02}", i), i});
  return c;
}

// A square in the XY plane centred on the origin and facing +Z; size 2 puts the corners at -1 and
// 1.
inline engine::render::Mesh card_mesh(std::size_t frame, float size) {
  using engine::Vec2;
  using engine::Vec3;
  const float h = size / 2;
  const UvTile t = atlas_tile(frame);
  engine::render::Mesh m;
  m.positions = {Vec3(-h, -h, 0), Vec3(h, -h, 0), Vec3(h, h, 0), Vec3(-h, h, 0)};
  m.normals.assign(4, Vec3(0, 0, 1));
  // The lower corners take the tile's max.y because image rows run downwards; swapping them would
  // turn the picture upside down.
  m.uv0 = {Vec2(t.min.x, t.max.y), Vec2(t.max.x, t.max.y), Vec2(t.max.x, t.min.y), Vec2(t.min.x, t.min.y)};
  // Both triangles run counterclockwise seen from +Z, in agreement with the normals.
  m.indices = {0, 1, 2, 0, 2, 3};
  return m;
}

// The candidate as a scene: a top node holding one node per card.
inline engine::asset::Handle<engine::scene::Scene> scene_of(engine::ecs::World& w, const Candidate& c) {
  namespace asset = engine::asset;
  namespace render = engine::render;
  auto atlas = w.resource<asset::Assets<render::Image>>().add(
      render::Image::solid(c.atlas_side, c.atlas_side, 255, 200, 100, 255));
  // Each call adds another asset, so two calls give different handles for the same settings.
  const auto material = [&] {
    render::StandardMaterial m;
    m.unlit = true;
    m.alpha_mode = c.alpha;
    m.base_color_texture = atlas;
    return w.resource<asset::Assets<render::StandardMaterial>>().add(m);
  };
  const auto shared = material();
  engine::scene::Scene scene;
  scene.nodes.push_back({});
  scene.nodes[0].name = "Cards";
  for (const Card& card : c.cards) {
    engine::scene::SceneNode node;
    node.name = card.name;
    node.transform = card.transform;
    auto mesh = w.resource<asset::Assets<render::Mesh>>().add(
        card_mesh(card.frame, card.size > 0 ? card.size : kCardSizes[card.frame]));
    node.primitives.push_back({mesh, c.shared_material ? shared : material(), "", nullptr});
    // Taken before the push, size() is the index the card is about to get: 1 for the first card,
    // as node 0 is the top node.
    scene.nodes[0].children.push_back(scene.nodes.size());
    scene.nodes.push_back(std::move(node));
  }
  if (c.light) {
    engine::scene::SceneNode lamp;
    lamp.name = "Lamp";
    lamp.light = render::PointLight{};
    scene.nodes[0].children.push_back(scene.nodes.size());
    scene.nodes.push_back(std::move(lamp));
  }
  scene.roots = {0};
  return w.resource<asset::Assets<engine::scene::Scene>>().add(std::move(scene));
}

}  // namespace brindlemar::client::rune_trigger_visuals::fixtures
