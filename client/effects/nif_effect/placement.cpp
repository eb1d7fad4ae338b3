/*
 * Works out where effects stand and which way they face. facing builds a new instance by turning
 * the effect's authored frame onto a horizontal heading. child_fx_position looks up a lift and
 * height for a spell's death or bounce path and hands them to place_child, which shifts the point
 * and fits it under the ceiling. attached_origin gives the current place of an instance that
 * follows an entity.
 */
#include "client/effects/nif_effect/placement.hpp"

#include <cmath>
#include <limits>

#include "client/effects/nif_effect/tables.hpp"
#include "client/effects/nif_effect/tracks.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::nif_effect {

using engine::Mat3;
using engine::Vec3;

namespace {

// The negated test also turns away NaN, so callers get either a true unit vector or nothing.
std::optional<Vec3> unit(Vec3 v) {
  const float len = glm::length(v);
  if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
  return v / len;
}

struct ChildRow {
  std::string_view path;
  float up;
  float height;
};

// Lifts and heights are in 1/32 units. The path must match the projectile table's text exactly; a
// path not listed here gets 0 for both.
constexpr ChildRow kChildRows[] = {
    {"effects/candidates/fx080_wound1h.json", 0, 12}, {"effects/standin_img146_lgfexplo.json", 0, 48},
    {"effects/standin_img130_lgfexplo.json", 0, 48},  {"effects/standin_img160_lgfexplo.json", 0, 48},
    {"effects/standin_img149_shkbltdy.json", 0, 19},  {"effects/standin_img150_shkbltdy.json", 0, 19},
    {"effects/standin_img147_sunfirht.json", 1, 20},  {"effects/standin_img148_sunfirht.json", 1, 20},
    {"effects/reflective_ice_i_bounce.json", 0, 12},  {"effects/fx147_sunfirht.json", 1, 20},
    {"effects/fx145_flarehit.json", 0, 20},           {"effects/fx142_shkbltdy.json", 0, 22},
    {"effects/fx129_lgfexplo.json", 0, 48},
};

}  // namespace

NifEffectInstance facing(EffectHandle effect, EffectAnchor anchor, float heading_x, float heading_z) {
  Vec3 h(1.0f, 0.0f, 0.0f), u(0.0f, 1.0f, 0.0f);
  if (const auto hh = unit(to_vec3(effect->heading))) {
    const Vec3 up = to_vec3(effect->up);
    if (const auto uu = unit(up - *hh * glm::dot(*hh, up))) {
      h = *hh;
      u = *uu;
    }
  }
  // This frame and the world one below both take right as heading x up, so they share a handedness
  // and their product is a pure rotation. Changing the order in only one would mirror the effect.
  const Mat3 authored(glm::cross(h, u), u, h);
  const Vec3 d = unit(Vec3(heading_x, 0.0f, heading_z)).value_or(Vec3(0.0f, 0.0f, -1.0f));
  const Vec3 y(0.0f, 1.0f, 0.0f);
  const Mat3 world(glm::cross(d, y), y, d);
  NifEffectInstance instance;
  // The transpose is the inverse here because the authored axes are orthonormal. An effect
  // authored along +X with heading (0, -1) has its +X turned to -Z.
  instance.rotation = world * glm::transpose(authored);
  if (effect->child_placement)
    instance.origin = Vec3(0.0f, effect->child_placement->tall * 0.5f / effect->units_per_metre, 0.0f);
  instance.anchor = anchor;
  // Moved last, since the lines above still read through the handle.
  instance.effect = std::move(effect);
  return instance;
}

// A zero heading gives no sideways shift, and without a grid or spans the moved point is returned
// unclamped.
Vec3 place_child(Vec3 origin, const sim::TileGrid* grid, float heading_x, float heading_z, float forward, float up,
                 float height) {
  float dx = 0.0f, dz = 0.0f;
  const float len = std::sqrt(heading_x * heading_x + heading_z * heading_z);
  if (len > 0.0f && std::isfinite(len)) {
    dx = heading_x / len;
    dz = heading_z / len;
  }
  Vec3 p = origin + Vec3(dx * forward / 32.0f, up / 32.0f, dz * forward / 32.0f);
  if (!grid) return p;
  const auto spans = grid->column_intervals(sim::Vec3{p.x, p.y, p.z});
  if (spans.empty()) return p;
  const float ceiling = spans[0].top;
  const float next_floor = spans.size() > 1 ? spans[1].floor : std::numeric_limits<float>::infinity();
  // A point above the next span's floor is left alone, as the lower ceiling does not concern it.
  // With the ceiling at 4 and height 48, a point at 3 would reach 4.5 and is lowered to 2.5.
  if (p.y <= next_floor && p.y + height / 32.0f > ceiling) p.y = ceiling - height / 32.0f;
  return p;
}

Vec3 child_fx_position(std::string_view spell, bool death, Vec3 impact, const sim::TileGrid* grid, float heading_x,
                       float heading_z) {
  float up = 0.0f, height = 0.0f;
  for (const EffectPaths& row : projectile_effects()) {
    if (row.spell != spell) continue;
    const auto& path = death ? row.death : row.bounce;
    if (path)
      for (const ChildRow& child : kChildRows)
        if (child.path == *path) {
          up = child.up;
          height = child.height;
          break;
        }
    // Only the first row of the spell is consulted, even when it has no path.
    break;
  }
  return place_child(impact, grid, heading_x, heading_z, -5.0f, up, height);
}

std::optional<Vec3> attached_origin(const NifEffectInstance& instance, const engine::ecs::World& world) {
  const auto* attached = std::get_if<EffectAnchor::Attached>(&instance.anchor.place);
  if (!attached) return std::nullopt;
  const auto* at = world.get<engine::scene::Transform>(attached->entity);
  if (!at) return std::nullopt;
  // The offset is added without the target's rotation, so a turning target does not swing the
  // effect around.
  return at->translation + attached->offset + instance.origin;
}

}  // namespace brindlemar::client::nif_effect
