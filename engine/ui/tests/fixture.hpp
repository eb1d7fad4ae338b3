#pragma once
// One small app with the interface layer, a window of a chosen size, and helpers to build trees and
// read rectangles back in window pixels.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/app/app.hpp"
#include "engine/ui/systems.hpp"
#include "engine/ui/ui.hpp"

namespace ui_test {

using namespace engine;
using namespace engine::ui;
using ecs::Entity;

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};
inline std::ostream& operator<<(std::ostream& os, const Rect& r) {
  return os << "(" << r.x << ", " << r.y << ", " << r.w << " x " << r.h << ")";
}

class UiApp {
 public:
  explicit UiApp(UVec2 window = {800, 600}, float scale_factor = 1.0f) {
    app.add_plugins(UiLayerPlugin{});
    app.insert_resource(UiWindow{window, scale_factor});
    app.insert_resource(app::TimeUpdateStrategy::manual(16'000'000));
  }
  ecs::World& world() { return app.world(); }

  // Spawns a node (with extra components) under `parent`, remembering it under `name`.
  template <typename... Cs>
  Entity add(const std::string& name, Node node, Entity parent = Entity::PLACEHOLDER, Cs&&... extra) {
    const Entity e = world().spawn(std::move(node), std::forward<Cs>(extra)...);
    if (!parent.is_placeholder()) world().add_child(parent, e);
    if (!name.empty()) names[name] = e;
    return e;
  }
  Entity operator[](const std::string& name) const { return names.at(name); }

  void frame() { app.update(); }

  // The node's rectangle in window pixels: its size about its centre, through its global transform.
  Rect rect(Entity e) {
    const auto* cn = world().get<ComputedNode>(e);
    const auto* g = world().get<UiGlobalTransform>(e);
    if (!cn || !g) return {};
    Vec2 mn(1e30f), mx(-1e30f);
    const Vec2 h = 0.5f * cn->size;
    for (Vec2 c : {Vec2(-h.x, -h.y), Vec2(h.x, -h.y), Vec2(h.x, h.y), Vec2(-h.x, h.y)}) {
      const Vec2 p = g->affine.apply(c);
      mn = glm::min(mn, p);
      mx = glm::max(mx, p);
    }
    return {mn.x, mn.y, mx.x - mn.x, mx.y - mn.y};
  }

  const UiLayoutStats& stats() { return world().resource<UiLayoutStats>(); }

  app::App app;
  std::map<std::string, Entity> names;
};

inline void expect_rect(const Rect& got, const Rect& want, const std::string& what, float tol = 0.01f) {
  EXPECT_NEAR(got.x, want.x, tol) << what << " x; got " << got;
  EXPECT_NEAR(got.y, want.y, tol) << what << " y; got " << got;
  EXPECT_NEAR(got.w, want.w, tol) << what << " width; got " << got;
  EXPECT_NEAR(got.h, want.h, tol) << what << " height; got " << got;
}

// An absolutely placed root at the window's corner.
inline Node canvas(Val w, Val h) {
  Node n;
  n.position_type = PositionType::Absolute;
  n.left = px(0);
  n.top = px(0);
  n.width = w;
  n.height = h;
  return n;
}

inline Node sized(float w, float h) {
  Node n;
  n.width = px(w);
  n.height = px(h);
  return n;
}

}  // namespace ui_test
