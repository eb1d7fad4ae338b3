/*
 * Turns an entity's transform components into JSON values for the evidence. It only reads the
 * world, and missing data becomes null.
 */
#include "client/dev/effects/spell_motion_review/pose.hpp"

#include "engine/scene/transform.hpp"

namespace brindlemar::client::spell_motion_review {

namespace json = core::json;
using namespace engine;

json::Value vec3(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

// The two components are looked up separately, so an entity that is gone, or has just one of them,
// still yields all three keys.
json::Value pose(const ecs::World& world, ecs::Entity entity) {
  json::Value local = nullptr, matrix = nullptr;
  if (world.exists(entity)) {
    if (const auto* t = world.get<scene::Transform>(entity))
      local = json::Object{{"rotation_xyzw", json::Array{t->rotation.x, t->rotation.y, t->rotation.z, t->rotation.w}},
                           {"scale", vec3(t->scale)},
                           {"translation", vec3(t->translation)}};
    if (const auto* g = world.get<scene::GlobalTransform>(entity)) {
      // Element (c, r) lands at index 4c + r, so column 3 starts at index 12.
      json::Array m;
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m.push_back(g->matrix[c][r]);
      matrix = std::move(m);
    }
  }
  return json::Object{{"entity", entity.to_bits()}, {"local", std::move(local)}, {"world_matrix", std::move(matrix)}};
}

}  // namespace brindlemar::client::spell_motion_review
