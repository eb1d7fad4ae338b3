/*
 * Gathers casters from cast messages and from newly added cast components, then gives each at most
 * one overlay, attached to the caster and tied to its hands. Actors already wearing a cast or bias
 * overlay are passed over, so a new cast does not restart a running effect.
 */
#include "client/effects/nif_effect/cast_overlays.hpp"

#include <set>

#include "client/effects/nif_effect/actor_heading.hpp"
#include "client/effects/nif_effect/placement.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Vec2;
using engine::Vec3;

namespace {
constexpr float kHandsHeight = 0.24734378f;
constexpr std::uint8_t kBothHands = 64;
}  // namespace

// The first entry for the class wins, even if its handle is null; the default serves only casters
// without a class or without an entry.
EffectHandle cast_effect(const NifEffects& effects, std::optional<sim::ClassKind> class_kind) {
  if (class_kind)
    for (const ClassCastEffect& c : effects.class_casts)
      if (c.class_kind == *class_kind) return c.effect;
  return effects.cast;
}

void spawn_cast_overlays(ecs::Commands commands, ecs::Res<NifEffects> effects, CastCandidates candidates,
                         ecs::Query<CasterRow> casters) {
  // One cast may arrive both as a message and as an added component, so a caster can stand here
  // twice; the set below sorts that out.
  std::vector<ecs::Entity> order;
  if (candidates.casts)
    for (const sim::SpellCast& cast : candidates.casts->read()) order.push_back(cast.caster);
  for (ecs::Entity e : candidates.began) order.push_back(e);
  if (order.empty()) return;

  std::set<ecs::Entity> busy;
  for (const CastOverlayOf& of : candidates.overlays) busy.insert(of.actor);
  for (const BiasOverlay& of : candidates.bias) busy.insert(of.actor);

  for (ecs::Entity caster : order) {
    if (!busy.insert(caster).second) continue;  // handled this run, or wearing an overlay already
    const auto row = casters.get(caster);
    // The caster may be gone or lack a transform by now, and then has no row.
    if (!row || row->local) continue;
    EffectHandle effect =
        cast_effect(*effects, row->class_kind ? std::optional(*row->class_kind) : std::nullopt);
    if (!effect) continue;
    Vec2 f;
    if (const auto moving = moving_heading(row->velocity, row->intent)) {
      f = *moving;
    } else {
      // Without a usable aim or motion the actor's own forward direction, local −Z, stands in.
      const Vec3 forward = row->at.rotation * Vec3(0.0f, 0.0f, -1.0f);
      f = {forward.x, forward.z};
    }
    // The heading is passed turned by a quarter: a forward of (0, −1) becomes (1, 0).
    NifEffectInstance instance = facing(
        std::move(effect), {EffectAnchor::Attached{Vec3(0.0f, kHandsHeight, 0.0f), caster}}, -f.y, f.x);
    instance.rotation = facing_rotation(instance, 2, 0.0f);
    commands.spawn(std::move(instance), CastOverlayOf{caster}, FigureBone{kBothHands}, scene::Transform{},
                   scene::Visibility::Inherited);
  }
}

}  // namespace brindlemar::client::nif_effect
