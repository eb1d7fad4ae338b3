#pragma once
// What every event sound asks first: where the listener is, who the local player is, which spell an
// actor's slot names, and the distance rules.
#include <cmath>
#include <optional>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "data/content.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/scene/transform.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::audio {

using engine::Vec3;
using engine::ecs::Entity;

using ListenerQuery = engine::ecs::Query<const engine::scene::GlobalTransform&, engine::ecs::With<PlayerCamera>>;
using LocalQuery = engine::ecs::Query<Entity, engine::ecs::With<LocalPlayer>>;
using ClassQuery = engine::ecs::Query<const sim::ClassKind&>;

// The single camera's position; none without exactly one camera.
inline std::optional<Vec3> listener(ListenerQuery& cameras) {
  std::optional<Vec3> at;
  int n = 0;
  for (const engine::scene::GlobalTransform& global : cameras) {
    at = global.translation();
    ++n;
  }
  return n == 1 ? at : std::nullopt;
}

// The single local player; none with none or several.
inline std::optional<Entity> local_player(LocalQuery& locals) {
  std::optional<Entity> one;
  int n = 0;
  for (Entity e : locals) {
    one = e;
    ++n;
  }
  return n == 1 ? one : std::nullopt;
}

// The spell in `slot` of the first class record of the actor's class; none when the actor has no class.
inline const data::SpellDef* spell_of(const data::GameContent& content, ClassQuery& classes, Entity actor,
                                      std::uint8_t slot) {
  const sim::ClassKind* kind = classes.get(actor);
  if (!kind) return nullptr;
  const data::ClassDef* c = content.find_class(*kind);
  if (!c || slot >= c->spells.size()) return nullptr;
  return &c->spells[slot];
}

inline float distance_3d(Vec3 a, Vec3 b) {
  const Vec3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Height ignored: the larger horizontal difference.
inline float ground_distance(Vec3 a, Vec3 b) { return std::fmax(std::fabs(a.x - b.x), std::fabs(a.z - b.z)); }

}  // namespace brindlemar::client::audio
