/*
 * Turns beam, splash and periodic-damage messages into health loss, hit messages and rewards. The
 * beam and splash systems find their targets, lower health on the spot and note a reward record
 * for each actor they damage; the periodic one only reports pulses whose damage is already
 * settled. All three hand their records to apply_hit_rewards in one batch after the last message.
 * Because health drops at once, an actor killed by one request is skipped by later ones in the
 * same run.
 */
#include "sim/beams.hpp"

#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "sim/bias.hpp"
#include "core/vec.hpp"
#include "sim/hits.hpp"
#include "sim/support.hpp"

namespace brindlemar::sim::combat {
namespace {

// Nothing comes back for no entity, an entity the query does not match or an actor without a team.
// same_team counts that as no match, so a caster without a team spares nobody on account of team.
std::optional<Team> team_of(HitActors& actors, std::optional<Entity> e) {
  if (!e) return std::nullopt;
  const auto actor = actors.get(*e);
  if (!actor || !actor->team) return std::nullopt;
  return *actor->team;
}

bool same_team(std::optional<Team> a, const Team* b) { return a && b && *a == *b; }

}  // namespace

void beam_hits(MessageReader<BeamRequest> requests, BeamMessages messages, std::optional<Res<MapDef>> map,
               Res<WallGeometry> geometry, HitActors actors, WallTargets walls, RewardQuery rewards,
               Local<std::vector<HitReward>> records, Commands commands) {
  records->clear();
  const TileGrid* grid = map && map->get().grid ? &*map->get().grid : nullptr;
  for (const BeamRequest& req : requests.read()) {
    const Vec3 dir = core::normalize_or_zero(req.direction);
    // A zero direction drops the request whole: not even a BeamCast is written.
    if (dir == Vec3(0.0f)) continue;
    const std::optional<Team> caster_team = team_of(actors, req.caster);

    // The flat arena's boundary walls do not stop a beam; only a grid's terrain does.
    float limit = req.range;
    // Terrain shortens the limit first, because the wall and actor tests below both take it as
    // their reach.
    if (grid) {
      if (const auto hit = grid->ray_impact(req.origin, dir, req.range)) limit = hit->distance;
    }
    const auto wall = WallGeometry::ray(geometry->shapes, req.origin, dir, limit, [&](const WallShape& w) {
      const auto row = walls.get(w.entity);
      return row && row->standing();
    });

    std::optional<Entity> struck;
    float entry = 0.0f;
    for (auto a : actors) {
      const Entity e = a.entity;
      if (e == req.caster || !(a.health.read().current > 0.0f) || same_team(caster_team, a.team)) continue;
      const Box box = actor_box(a.at.translation, a.posture);
      const auto t = slab_entry(req.origin, dir, limit, box.lo, box.hi);
      if (!t) continue;
      const auto key = core::total_order_key(*t);
      const auto best = core::total_order_key(entry);
      // Equal distances go to the lower entity, so the choice does not depend on the order in
      // which the query visits actors. The value of entry means nothing until struck is set.
      if (!struck || key < best || (key == best && e < *struck)) {
        struck = e;
        entry = *t;
      }
    }

    // The strict comparison gives a tie to the wall: with both at distance 5 the wall takes the
    // beam.
    if (struck && (!wall || entry < wall->distance)) {
      const Vec3 end = req.origin + dir * entry;
      messages.casts.write(BeamCast{req.caster, struck, req.origin, end});
      auto a = actors.get(*struck);
      if (!a || a->spawn_protected) continue;  // spawn protection stops the beam and takes nothing
      const Entity e = a->entity;
      const float x = a->effects ? mitigate(req.damage, req.element, a->effects.get_mut()) : req.damage;
      a->health->current -= x;
      bias::queue_cancel(commands, e);
      if (x > 0.0f) interrupt(a->casting, a->bias_intent);
      if (a->last_combat) a->last_combat.set_if_neq(LastCombat{0.0f});
      records->push_back(HitReward{req.caster, e, x, a->level ? a->level->value : std::uint8_t{1},
                                   a->health.read().current <= 0.0f});
      if (x > 0.0f) messages.hits.write(SpellHit{req.caster, e, end, dir, std::nullopt, std::nullopt, req.spell});
    } else if (wall) {
      float y = core::max_num(req.damage, 0.0f);
      if (auto target = walls.get(wall->entity); target && target->standing()) {
        Mut<Health>& health = target->health;
        health->current -= y;
        // A wall goes as soon as less than one point is left: 10.5 health minus 10 leaves 0.5 and
        // removes it, while an actor with 0.5 left still lives.
        if (health.read().current < 1.0f) commands.entity(wall->entity).despawn();
      } else {
        // Zero also suppresses the SpellHit below, though the BeamCast still ends at the wall.
        y = 0.0f;
      }
      const Vec3 end = req.origin + dir * wall->distance;
      messages.casts.write(BeamCast{req.caster, wall->entity, req.origin, end});
      if (y > 0.0f)
        messages.hits.write(SpellHit{req.caster, wall->entity, end, dir, std::nullopt, std::nullopt, req.spell});
    } else {
      messages.casts.write(BeamCast{req.caster, std::nullopt, req.origin, req.origin + dir * limit});
    }
  }
  apply_hit_rewards(rewards, *records, messages.kills, messages.rewards);
}

void splash_hits(MessageReader<SplashRequest> requests, MessageWriter<SpellHit> hits,
                 MessageWriter<KillingBlow> kills, MessageWriter<HitReward> written, ResMut<SimRng> rng,
                 HitActors actors, RewardQuery rewards, Local<SplashScratch> scratch, Commands commands) {
  SplashScratch& s = *scratch;
  s.rewards.clear();

  for (const SplashRequest& req : requests.read()) {
    const float r = req.radius;
    // The negated form refuses NaN along with zero, negative and infinite radii, so the division
    // by r below is sound.
    if (!(r > 0.0f && std::isfinite(r))) continue;
    const Projectile& payload = req.payload;
    const std::optional<Entity> owner = payload.owner;
    const std::optional<Team> owner_team = team_of(actors, owner);
    const EffectSource source{std::nullopt, owner ? owner->to_bits() : Entity::PLACEHOLDER.to_bits(), payload.spell,
                              payload.element};

    for (auto actor : actors) {
      const Entity e = actor.entity;
      Mut<Health>& health = actor.health;
      Mut<StatusEffects>& effects = actor.effects;
      if ((owner && e == *owner) || !(health.read().current > 0.0f) || actor.spawn_protected ||
          same_team(owner_team, actor.team))
        continue;
      // Neither terrain nor walls shield anyone from a splash.
      const Vec3 a = actor.at.translation;
      const Vec3 d = a - req.point;
      // The effect reaches a square column of any height, while damage below needs the true
      // distance within r. With r = 2, a target offset by 1.8 on both x and z gets the effect, but
      // at distance 2.55 it takes no damage.
      if (req.effect && std::fabs(d.x) < r && std::fabs(d.z) < r &&
          !resists(effects ? &effects.read() : nullptr, payload.element))
        queue_sourced_effect(commands, e, *req.effect, source);

      const float distance = glm::length(d);
      if (!(std::isfinite(distance) && distance <= r)) continue;
      // Dice are rolled once per target in reach, so one blast can deal different raw damage to
      // each, and rolling before the distance test would change the random sequence.
      const float raw = req.dice ? roll_damage(*req.dice, rng.get_mut()) : payload.damage;
      // At distance 1.5 with r = 2 the factor is 0.25, or kMinSplashFalloff if that is larger, so
      // 20 raw damage becomes 5 before mitigation.
      const float falloff = core::min_num(core::max_num(1.0f - distance / r, kMinSplashFalloff), 1.0f);
      float x = raw * falloff;
      if (effects) x = mitigate(x, payload.element, effects.get_mut());
      health->current -= x;
      if (x > 0.0f) {
        bias::queue_cancel(commands, e);
        interrupt(actor.casting, actor.bias_intent);
        if (owner) hits.write(SpellHit{*owner, e, a, req.direction, std::nullopt, std::nullopt, payload.spell});
      }
      if (actor.last_combat) actor.last_combat.set_if_neq(LastCombat{0.0f});
      s.rewards.push_back(
          HitReward{owner, e, x, actor.level ? actor.level->value : std::uint8_t{1}, health.read().current <= 0.0f});
    }
  }
  apply_hit_rewards(rewards, s.rewards, kills, written);
}

void periodic_hits(MessageReader<PeriodicHit> pulses, MessageWriter<SpellHit> hits, MessageWriter<KillingBlow> kills,
                   MessageWriter<HitReward> written, RewardQuery rewards, Local<std::vector<HitReward>> records) {
  records->clear();
  for (const PeriodicHit& pulse : pulses.read()) {
    const std::optional<Entity> owner = source_owner(pulse.source);
    // Recorded even without an owner; only the SpellHit needs one. Health is left alone here, as
    // the pulse already says whether it killed.
    records->push_back(HitReward{owner, pulse.target, pulse.damage, pulse.target_level, pulse.killed});
    if (owner) {
      hits.write(SpellHit{*owner, pulse.target, pulse.point, Vec3(0.0f), std::nullopt, pulse.source.rune_reference,
                          pulse.source.spell});
    }
  }
  apply_hit_rewards(rewards, *records, kills, written);
}

}  // namespace brindlemar::sim::combat
