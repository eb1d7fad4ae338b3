// The corridor's materials, its reserved interior, the entries of the snapshot's lists and the scan
// for the named spell's scenes.
#include <cmath>
#include <cstdlib>

#include "core/text_fmt.hpp"

#include "client/dev/warm_spell_lab/warm_corridor.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client::warm_corridor {

using namespace engine;
using core::json::Array;
using core::json::Object;
using core::json::Value;

namespace {

// Floor and wall share every surface setting and differ in colour alone, so a change here alters
// both.
render::StandardMaterial sandstone(render::Color colour) {
  render::StandardMaterial m;
  m.base_color = colour;
  m.perceptual_roughness = 0.9f;
  m.metallic = 0.0f;
  m.reflectance = 0.18f;
  return m;
}

bool finite(Vec3 p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// Each component as the shortest decimal that reads back as the same 32-bit float (0.1, not the
// widened 0.10000000149011612).
Value shortest(float v) { return Value(std::strtod(core::to_shortest(v).c_str(), nullptr)); }
Value position(Vec3 p) { return Array{shortest(p.x), shortest(p.y), shortest(p.z)}; }

}  // namespace

render::StandardMaterial warm_floor_material() { return sandstone(render::Color::srgb(0.57f, 0.38f, 0.23f)); }
render::StandardMaterial wall_material() { return sandstone(render::Color::srgb(0.67f, 0.46f, 0.29f)); }

// The margin shrinks the box on all sides. With m = 0.5, x = 27.4 gives 27.9 and passes, while x =
// 27.5 gives 28.0 and fails, as the upper limits are strict. The floor allows 0.01 below zero.
bool inside_interior(Vec3 p, float m) {
  return finite(p) && std::abs(p.x) + m < 28.0f && p.y - m >= -0.01f && p.y + m < 6.0f && std::abs(p.z) + m < 6.0f;
}

// Returns either the refusal as a string or the entry as a JSON value. Only the translation is
// judged.
Checked actor_entry(const scene::Transform& transform, bool local) {
  const Vec3 p = transform.translation;
  if (!inside_interior(p, kActorMargin)) return std::string("warm fixture body outside reserved interior");
  return Value(Object{{"local", Value(local)}, {"position", position(p)}});
}

Checked projectile_entry(const scene::Transform& transform) {
  const Vec3 p = transform.translation;
  // This has to come before the span test: a NaN x would compare as outside the corridor and skip
  // the cross-section check.
  if (!finite(p)) return std::string("assertion failed: p.is_finite()");
  // Being outside the length is not an error. A projectile at x = 29, y = 10 still gets an entry,
  // with the span flag false.
  const bool inside = std::abs(p.x) <= 28.0f;
  // Within the corridor's length it must pass the cross-section with clearance above and to the
  // sides, none below.
  if (inside && !(p.y + kProjectileClearance < 6.0f && p.y >= -0.01f && std::abs(p.z) + kProjectileClearance < 6.0f))
    return std::string("actual projectile clips warm cross-section");
  return Value(Object{{"diagnostic_clearance_m", Value(kProjectileClearance)},
                      {"inside_longitudinal_span", Value(inside)},
                      {"position", position(p)}});
}

// The transform must match exactly, but the mesh is judged by its bounding box alone, within a
// small tolerance.
bool is_demo_floor(const scene::Transform& t, std::span<const Vec3> positions) {
  if (t.translation != Vec3(0.0f, -0.1f, 0.0f) || t.scale != Vec3(1.0f)) return false;
  if (t.rotation.x != 0.0f || t.rotation.y != 0.0f || t.rotation.z != 0.0f || t.rotation.w != 1.0f) return false;
  if (positions.empty()) return false;
  // Starting from opposite infinities lets the first point set both corners.
  Vec3 lo(INFINITY), hi(-INFINITY);
  for (const Vec3& p : positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  // The box is in the mesh's own space: its top at 0.1, moved by the required -0.1, lies at world
  // height 0.
  return glm::distance(lo, Vec3(-30.0f, -0.1f, -30.0f)) < 0.0001f && glm::distance(hi, Vec3(30.0f, 0.1f, 30.0f)) < 0.0001f;
}

// The policies are copied into the result, so the list does not refer back to the components. No
// match gives an empty list.
std::vector<std::pair<ecs::Entity, vfx::SpellScenePolicy>> named_scene_scan(ecs::World& world, std::string_view name) {
  std::vector<std::pair<ecs::Entity, vfx::SpellScenePolicy>> out;
  for (auto [e, policy] : ecs::query<ecs::Entity, const vfx::SpellScenePolicy&>(world))
    if (policy.name == name) out.emplace_back(e, policy);
  return out;
}

}  // namespace brindlemar::client::warm_corridor
