/*
 * Geometry and side effects shared by everything that strikes an actor. A caller can build the box
 * with actor_box and pass its corners to slab_entry for the distance of a ray's entry; resists and
 * interrupt then deal with the struck actor's own components, and both accept absent ones.
 */
#include "sim/hits.hpp"

#include <algorithm>
#include <cmath>

#include "core/num.hpp"

namespace brindlemar::sim {

namespace combat {

Box actor_box(Vec3 t, const Posture* posture) {
  const float h = posture && posture->crouched ? kCrouchedHeight : kActorHeight;
  // Crouching lowers only the top: at y = 1 the box spans 0 to 2.125 standing, 0 to 0.875
  // crouched.
  const float feet = t.y - kActorFeet;
  return Box{Vec3(t.x - kActorHalfWidth, feet, t.z - kActorHalfWidth),
             Vec3(t.x + kActorHalfWidth, feet + h, t.z + kActorHalfWidth)};
}

std::optional<float> slab_entry(Vec3 origin, Vec3 dir, float max_t, Vec3 lo, Vec3 hi) {
  if (!(std::isfinite(origin.x) && std::isfinite(origin.y) && std::isfinite(origin.z))) return std::nullopt;
  if (!(max_t >= 0.0f)) return std::nullopt;  // a NaN reach is no reach
  float t_in = 0.0f;
  float t_out = max_t;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(dir[i]) <= kParallelDir) {
      if (origin[i] < lo[i] || origin[i] > hi[i]) return std::nullopt;
      continue;
    }
    const float t1 = (lo[i] - origin[i]) / dir[i];
    const float t2 = (hi[i] - origin[i]) / dir[i];
    // From x = 0 with direction 2, a slab from 4 to 6 gives 2 and 3. An origin inside the box
    // yields 0, as t_in starts there.
    t_in = core::max_num(t_in, core::min_num(t1, t2));
    t_out = core::min_num(t_out, core::max_num(t1, t2));
  }
  if (!(t_in <= t_out)) return std::nullopt;
  return t_in;
}

bool resists(const StatusEffects* effects, std::uint8_t element) {
  if (!effects) return false;
  // An entry still listed with no time remaining gives no resistance.
  return std::any_of(effects->active.begin(), effects->active.end(), [&](const ActiveEffect& e) {
    const auto* r = e.effect.get_if<StatusEffect::Resistance>();
    return r && r->element == element && e.remaining > 0.0f;
  });
}

void interrupt(engine::ecs::Mut<Casting> casting, engine::ecs::Mut<BiasIntent> intent) {
  // A negative remaining already means no cast, so it is left unwritten.
  if (casting && casting.read().remaining >= 0.0f) casting->remaining = -1.0f;
  if (intent) intent.set_if_neq(BiasIntent{false});
}

}  // namespace combat
}  // namespace brindlemar::sim
