#include "sim/runes.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "core/vec.hpp"
#include "engine/base/log.hpp"
#include "sim/bias.hpp"
#include "sim/damage.hpp"
#include "sim/ecs.hpp"
#include "sim/support.hpp"

namespace brindlemar::sim {

bool default_rune_trigger(const RuneTriggerCandidate& c) {
  if (c.actor_is_owner || c.actor_protected) return false;
  return c.rune_team && c.actor_team && *c.rune_team != *c.actor_team;
}

namespace {

// The three status effects a rune may carry, with their exact payloads and durations.
bool accepted_status(const ProjectileEffect& e) {
  if (const auto* slow = e.effect.get_if<StatusEffect::FatigueRecoverySlow>())
    return (slow->percent == 25.0f || slow->percent == 40.0f || slow->percent == 50.0f) && e.duration == 10.0f;
  if (const auto* twist = e.effect.get_if<StatusEffect::HeadingTwist>())
    return twist->degrees == 120 && e.duration == 1.0f;
  if (const auto* bleed = e.effect.get_if<StatusEffect::Bleeding>()) return bleed->damage == 6.0f && e.duration == 6.0f;
  return false;
}

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool is_accepted_rune_effect(const RuneEffect& effect) {
  if (const auto* status = effect.get_if<RuneEffect::Status>()) return accepted_status(status->effect);
  if (const auto* strike = effect.get_if<RuneEffect::FatigueStrike>()) return strike->percent == 100.0f;
  if (const auto* halt = effect.get_if<RuneEffect::Halt>()) return halt->speed == 6.25f;
  return false;
}

namespace runes {

std::optional<Transform> placement(const MapDef* map, std::span<const WallShape> list, Vec3 origin, Vec3 facing) {
  if (!finite(origin) || !finite(facing)) return std::nullopt;
  const engine::Vec2 f = core::normalize_or_zero(engine::Vec2(facing.x, facing.z));
  if (f == engine::Vec2(0.0f)) return std::nullopt;
  const float x = origin.x + 2.0f * f.x;
  const float z = origin.z + 2.0f * f.y;
  const float feet = origin.y - 1.0f;

  float floor = 0.0f;
  if (map && map->grid) {
    const auto s = map->grid->surface_at(Vec3(x, feet, z));
    if (!s || !(s->top >= s->floor + (kGlyphHeight + kGlyphHalf))) return std::nullopt;
    floor = s->floor;
  }
  if (feet - floor > 2.0f) return std::nullopt;

  const Vec3 centre(x, floor + kGlyphHeight, z);
  for (const WallShape& w : list)
    if (w.contains(centre, Vec3(0.0f), 1e-5f)) return std::nullopt;

  if (map) {
    const auto near = [&](Vec3 p) { return core::max_num(std::fabs(x - p.x), std::fabs(z - p.z)) <= 2.2f; };
    for (const Vec3& node : map->nodes)
      if (near(node)) return std::nullopt;
    for (const PoolSite& pool : map->pools)
      if (near(pool.position)) return std::nullopt;
  }

  Transform at = Transform::from_translation(centre);
  at.rotation = glm::angleAxis(core::yaw_of_facing(Vec3(f.x, 0.0f, f.y)), Vec3(0.0f, 1.0f, 0.0f));
  return at;
}

namespace {

struct Actor {
  Entity entity;
  Vec3 at;
};

// The actor moved since the last run: by its velocity, or by its remembered position.
bool moved(const World& world, Entity actor, Vec3 at, const RunePreviousPositions& previous) {
  if (const Velocity* v = world.get<Velocity>(actor)) {
    if (glm::dot(v->value, v->value) > 1e-10f) return true;
  }
  const auto it = previous.positions.find(actor);
  return it != previous.positions.end() && it->second != at;
}

// The actor's footprint (square of half side 0.45 from its feet to 2 above them) overlaps the glyph.
bool on_glyph(Vec3 rune, float yaw, Vec3 actor) {
  const float feet = actor.y - 1.0f;
  if (!(rune.y + kGlyphHalf >= feet && rune.y - kGlyphHalf <= feet + 2.0f)) return false;
  const float s = std::sin(yaw);
  const float c = std::cos(yaw);
  const float dx = actor.x - rune.x;
  const float dz = actor.z - rune.z;
  const float spread = std::fabs(c) + std::fabs(s);
  return std::fabs(dx) <= kGlyphHalf * spread + 0.45f && std::fabs(dz) <= kGlyphHalf * spread + 0.45f &&
         std::fabs(c * dx - s * dz) <= 0.45f * spread + kGlyphHalf &&
         std::fabs(s * dx + c * dz) <= 0.45f * spread + kGlyphHalf;
}

bool resists_element(const World& world, Entity actor, std::uint8_t element) {
  const StatusEffects* effects = world.get<StatusEffects>(actor);
  if (!effects) return false;
  return std::any_of(effects->active.begin(), effects->active.end(), [&](const ActiveEffect& e) {
    const auto* r = e.effect.get_if<StatusEffect::Resistance>();
    return r && r->element == element && e.remaining > 0.0f;
  });
}

void apply_rune_effect(World& world, Entity actor, const PlacedRune& rune) {
  if (!rune.effect || !is_accepted_rune_effect(*rune.effect)) return;
  if (const auto* status = rune.effect->get_if<RuneEffect::Status>()) {
    apply_sourced_effect(world, actor, status->effect,
                         EffectSource{rune.reference_spell, rune.owner.to_bits(), rune.spell, rune.element});
  } else if (const auto* strike = rune.effect->get_if<RuneEffect::FatigueStrike>()) {
    if (auto fatigue = world.get_mut<Fatigue>(actor))
      fatigue.set_if_neq(Fatigue{core::max_num(fatigue.read().value - strike->percent, 0.0f)});
  } else if (const auto* halt = rune.effect->get_if<RuneEffect::Halt>()) {
    auto velocity = world.get_mut<Velocity>(actor);
    if (!velocity) return;
    const MoveIntent* intent = world.get<MoveIntent>(actor);
    const float yaw = intent && std::isfinite(intent->yaw) ? intent->yaw : 0.0f;
    const float s = std::sin(yaw);
    const float c = std::cos(yaw);
    const Vec3 v = velocity.read().value;
    const float forward = -s * v.x - c * v.z;
    if (!(forward > 0.0f)) return;
    const float k = core::min_num(forward, halt->speed);
    velocity->value.x += s * k;
    velocity->value.z += c * k;
  }
}

// Stops the actor's capture channel at once.
void cancel_channel(World& world, Entity actor) {
  auto channel = world.get_mut<BiasChannel>(actor);
  if (channel && !channel.read().is_idle()) channel = BiasChannel{};
}

void strike(World& world, Entity actor, Entity rune_entity, const PlacedRune& rune) {
  float damage = rune.damage;
  if (const DamageDice* dice = world.get<DamageDice>(rune_entity)) damage = roll_damage(*dice, world.resource<SimRng>());
  if (!std::isfinite(damage) || !(damage > 0.0f)) return;

  if (auto effects = world.get_mut<StatusEffects>(actor)) damage = mitigate(damage, rune.element, effects.get_mut());
  auto health = world.get_mut<Health>(actor);
  health->current -= damage;
  cancel_channel(world, actor);
  if (damage > 0.0f) {
    if (auto casting = world.get_mut<Casting>(actor); casting && casting.read().remaining >= 0.0f)
      casting->remaining = -1.0f;
    if (auto intent = world.get_mut<BiasIntent>(actor)) intent.set_if_neq(BiasIntent{false});
    if (const Transform* at = world.get<Transform>(actor)) {
      world.write_message(SpellHit{rune.owner, actor, at->translation, Vec3(0.0f), std::nullopt, rune.reference_spell,
                                   rune.spell});
    }
  }
  if (auto last = world.get_mut<LastCombat>(actor)) last.set_if_neq(LastCombat{0.0f});
  const bool killed = health.read().current <= 0.0f;
  // An orphaned rune credits the placeholder; readers treat a killer they cannot find as no one.
  if (rune.owner != actor && killed) world.write_message(KillingBlow{actor, rune.owner});
  const Level* victim_level = world.get<Level>(actor);
  const HitReward reward{rune.owner, actor, damage, victim_level ? victim_level->value : std::uint8_t{1}, killed};
  world.write_message(reward);
  if (world.exists(rune.owner) && world.has<Xp>(rune.owner)) {
    const Level* owner_level = world.get<Level>(rune.owner);
    pay_hit_reward(reward, world.get_mut<Xp>(rune.owner), owner_level ? owner_level->value : std::uint8_t{1},
                   world.get_mut<Score>(rune.owner), world.get_mut<LastCombat>(rune.owner));
  }
}

void fire(World& world, Entity rune_entity, const PlacedRune& rune, Vec3 rune_at, Entity actor) {
  const Health* health = world.get<Health>(actor);
  const bool untouchable = !health || !(health->current > 0.0f) || world.has<ValhallaProtection>(actor) ||
                           world.has<Respawning>(actor);
  if (!untouchable) {
    if (!resists_element(world, actor, rune.element)) apply_rune_effect(world, actor, rune);
    if (world.exists(actor) && world.has<Health>(actor)) strike(world, actor, rune_entity, rune);
  }
  const DamageDice* dice = world.get<DamageDice>(rune_entity);
  world.write_message(RuneTriggered{dice ? std::optional<DamageDice>(*dice) : std::nullopt, rune_entity, actor,
                                    rune.owner, rune.reference_spell, rune.effect, rune.damage, rune_at, rune.spell,
                                    rune.element});
  if (!world.despawn(rune_entity)) ENGINE_WARN("runes: fired rune {} was already gone", rune_entity);
}

}  // namespace

void trigger_runes(World& world, engine::ecs::Local<TriggerScratch> scratch) {
  const auto rule = world.resource<RuneTriggerPolicy>().rule;
  TriggerScratch& s = *scratch;
  s.runes.clear();
  s.actors.clear();
  for (Entity e : engine::ecs::query<Entity, With<PlacedRune>, With<Transform>, With<Lifetime>, Without<Player>>(world))
    s.runes.push_back(e);
  for (Entity e : engine::ecs::query<Entity, With<Player>, With<Transform>, With<Health>, Without<Respawning>>(world))
    s.actors.push_back(e);

  for (const Entity rune_entity : s.runes) {
    if (!world.exists(rune_entity)) continue;
    const Lifetime* life = world.get<Lifetime>(rune_entity);
    const PlacedRune* placed = world.get<PlacedRune>(rune_entity);
    const Transform* rune_at = world.get<Transform>(rune_entity);
    if (!life || !(life->seconds > 0.0f) || !placed || !rune_at) continue;
    const PlacedRune rune = *placed;
    const Vec3 rune_pos = rune_at->translation;
    const float yaw = core::yaw_of_quat(rune_at->rotation);
    const Team* rune_team = world.get<Team>(rune_entity);
    const auto& previous = world.resource<RunePreviousPositions>();

    for (const Entity actor : s.actors) {
      if (!world.exists(actor)) continue;
      const Health* health = world.get<Health>(actor);
      const Transform* actor_at = world.get<Transform>(actor);
      if (!health || !actor_at || !(health->current > 0.0f)) continue;
      const Vec3 at = actor_at->translation;
      if (!moved(world, actor, at, previous) || !on_glyph(rune_pos, yaw, at)) continue;
      const Team* actor_team = world.get<Team>(actor);
      const RuneTriggerCandidate candidate{
          rune_entity,
          actor,
          rune,
          rune_team ? std::optional<Team>(*rune_team) : std::nullopt,
          actor_team ? std::optional<Team>(*actor_team) : std::nullopt,
          actor == rune.owner,
          world.has<ValhallaProtection>(actor),
      };
      if (!rule(candidate)) continue;
      fire(world, rune_entity, rune, rune_pos, actor);
      break;
    }
  }

  RunePreviousPositions next;
  for (const Entity actor : s.actors)
    if (const Transform* at = world.get<Transform>(actor)) next.positions.emplace(actor, at->translation);
  world.resource<RunePreviousPositions>() = std::move(next);
}

void rune_owner_lifecycle(engine::ecs::Query<PlacedRune&> runes, engine::ecs::Query<Entity> entities) {
  for (auto rune : runes) {
    const Entity owner = rune.read().owner;
    if (!owner.is_placeholder() && !entities.contains(owner)) rune->owner = Entity::PLACEHOLDER;
  }
}

void plugin(engine::app::App& app) {
  app.init_resource<RuneTriggerPolicy>();
  app.init_resource<RunePreviousPositions>();
  app.add_message<RuneTriggered>();
  app.add_message<RuneCapReached>();
}

}  // namespace runes
}  // namespace brindlemar::sim
