/*
 * Shares a fixed set of point lights among any number of light requests. Each frame
 * assign_light_pool scores the requests and picks the strongest, then passes over the pool three
 * times: update what each light serves, hand free lights to waiting requests, and place the
 * results. The order matters, because a light released in the first pass can be reused in the
 * second. LightPoolSeen carries the request list to the next frame, where it tells waiting
 * requests from new ones.
 */
#include "client/effects/vfx/light_pool.hpp"

#include <algorithm>

#include "core/num.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::Vec3;

namespace {

constexpr float kFadeStep = 1.0f / 3.0f;

bool listed(const std::vector<ecs::Entity>& list, ecs::Entity e) {
  return std::find(list.begin(), list.end(), e) != list.end();
}

}  // namespace

// The binary search relies on the list being sorted by entity.
bool LightPoolSeen::contains(ecs::Entity e) const { return std::binary_search(entities.begin(), entities.end(), e); }

void spawn_light_pool(ecs::Commands commands) {
  for (std::size_t i = 0; i < kPooledLights; ++i) {
    render::PointLight light;
    light.color = render::Color::linear_rgba(1, 1, 1, 1);
    light.intensity = 1'000'000.0f;
    light.range = 20.0f;
    light.radius = 0.0f;
    light.shadows_enabled = false;
    commands.spawn(PooledLight{}, light, scene::Transform{}, scene::GlobalTransform{}, scene::Visibility::Hidden);
  }
}

void assign_light_pool(ecs::Query<const scene::GlobalTransform&, ecs::With<PlayerCamera>, ecs::Without<PooledLight>> cameras,
                       ecs::Query<LightRequest, ecs::Without<PooledLight>> requests, ecs::Query<PoolLight> pool,
                       ecs::ResMut<LightPoolSeen> seen, ecs::Local<LightPoolScratch> scratch) {
  LightPoolScratch& s = *scratch;
  s.candidates.clear();
  s.taken.clear();
  s.present.clear();

  std::optional<Vec3> eye;
  for (const scene::GlobalTransform& camera : cameras) {
    eye = camera.translation();
    break;
  }
  for (auto r : requests) {
    float score = r.light.intensity;
    if (eye) {
      const Vec3 d = r.at.translation() - *eye;
      // Brightness falls with the squared distance, held at 1 or more so a light at the eye does
      // not dominate without limit. An intensity of 100,000 at 10 units scores 1,000 and loses to
      // 20,000 at 2 units, which scores 5,000.
      score = r.light.intensity / std::max(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f);
    }
    s.candidates.push_back({r.entity, score});
    s.present.push_back(r.entity);
  }
  // Brightest first in the total order of scores, the smaller entity first among equals.
  const std::size_t chosen = std::min(kPooledLights, s.candidates.size());
  std::partial_sort(s.candidates.begin(), s.candidates.begin() + static_cast<std::ptrdiff_t>(chosen),
                    s.candidates.end(), [](const LightPoolScratch::Candidate& a, const LightPoolScratch::Candidate& b) {
                      // Integer-like keys order even NaN scores; comparing such floats directly
                      // would break the ordering the sort requires.
                      const auto ka = core::total_order_key(a.score);
                      const auto kb = core::total_order_key(b.score);
                      if (ka != kb) return ka > kb;
                      return a.entity < b.entity;
                    });
  const auto is_chosen = [&](ecs::Entity e) {
    for (std::size_t i = 0; i < chosen; ++i)
      if (s.candidates[i].entity == e) return true;
    return false;
  };

  // Keep, fade out or release what each light serves.
  for (auto p : pool) {
    const PooledLight current = p.pooled.read();
    if (!current.serving) continue;
    PooledLight next = current;
    // A request that is gone has no position or colour left to fade with, so its light is freed at
    // once.
    if (!requests.contains(*current.serving)) {
      next = PooledLight{};
    } else if (is_chosen(*current.serving)) {
      next.fade = std::min(current.fade + kFadeStep, 1.0f);
      s.taken.push_back(*current.serving);
    } else {
      // From full strength the light shows two thirds, then one third, and is released in the
      // third frame. Until then the request counts as taken, so no second light picks it up, and
      // if chosen again it brightens from its current fade.
      next.fade = current.fade - kFadeStep;
      if (next.fade <= 0.0f) next = PooledLight{};
      else s.taken.push_back(*current.serving);
    }
    if (next.serving != current.serving || next.fade != current.fade) *p.pooled = next;
  }
  // Free lights take the chosen requests nobody serves, in order.
  std::size_t cursor = 0;
  // Lights still fading out are not free, so a chosen request may have to wait here for a later
  // frame.
  for (auto p : pool) {
    if (p.pooled.read().serving) continue;
    while (cursor < chosen && listed(s.taken, s.candidates[cursor].entity)) ++cursor;
    if (cursor >= chosen) break;
    const ecs::Entity request = s.candidates[cursor++].entity;
    // A request that waited without light rises over three frames; a new one is lit at once.
    *p.pooled = PooledLight{request, seen.read().contains(request) ? kFadeStep : 1.0f};
  }
  // Place and show the lights that serve, hide the others.
  for (auto p : pool) {
    const PooledLight& pooled = p.pooled.read();
    const auto request = pooled.serving ? requests.get(*pooled.serving) : std::nullopt;
    if (!request) {
      p.visibility.set_if_neq(scene::Visibility::Hidden);
      continue;
    }
    const Vec3 at = request->at.translation();
    if (p.transform.read().translation != at) p.transform->translation = at;
    engine::Mat4 placed(1.0f);
    placed[3] = engine::Vec4(at, 1.0f);
    // Propagation has already run this frame, so the global transform is written directly along
    // with the local one.
    p.global.set_if_neq(scene::GlobalTransform(placed));
    render::PointLight light = p.light.read();
    light.color = request->light.colour;
    light.intensity = request->light.intensity * pooled.fade;
    light.range = request->light.range;
    p.light.set_if_neq(light);
    p.visibility.set_if_neq(scene::Visibility::Inherited);
  }
  // Stored last, since the handout above needs the previous frame's list.
  if (seen.read().entities != s.present) seen->entities = s.present;
}

}  // namespace brindlemar::client::vfx
