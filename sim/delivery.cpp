/*
 * Decides whether a spell can take effect and then carries it out. precheck resolves what the
 * spell acts on (an ally, a wall, a rune or a place) into a DeliveryPlan, and deliver turns that
 * plan and the points from spawn_points into entities, messages and removals. deliver dereferences
 * the plan without checking it, so it needs a plan that passed for the same caster and spell.
 * Spawns and despawns are queued in Commands, so CastScratch records walls and runes changed
 * during the run, and later casts consult it together with the queries.
 */
#include "sim/delivery.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/num.hpp"
#include "core/vec.hpp"
#include "sim/support.hpp"

namespace brindlemar::sim::combat {
namespace {

// Not-a-number fails the first comparison and infinity the second test.
bool positive_finite(float v) { return v > 0.0f && std::isfinite(v); }
bool within(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }
bool dismiss_range_ok(float range) { return positive_finite(range) && range <= kMaxDismissRange; }

constexpr float kDegreesPerRadian = 180.0f / std::numbers::pi_v<float>;
// The ally box around a candidate's translation.
constexpr Vec3 kAllyBoxLow{-1.25f, -1.5f, -1.25f};
constexpr Vec3 kAllyBoxHigh{1.25f, 1.625f, 1.25f};

// The distance to the first terrain impact along the ray, or `range` without one or without a grid.
float terrain_limit(const MapDef* map, Vec3 origin, Vec3 dir, float range) {
  if (!map || !map->grid) return range;
  if (const auto hit = map->grid->ray_impact(origin, dir, range)) return hit->distance;
  return range;
}

// The predicate lets the ray pass through listed walls that no longer stand.
std::optional<WallHit> standing_wall_hit(const CastWorld& world, Vec3 origin, Vec3 dir, float max_distance) {
  return WallGeometry::ray(world.wall_shapes(), origin, dir, max_distance,
                           [&](const WallShape& s) { return world.wall_standing(s.entity); });
}

// The caster among the players that are not respawning, alive.
bool caster_alive(const CastWorld& world, Entity caster) {
  const auto row = world.players->get(caster);
  if (!row) return false;
  const auto& [e, at, health, team] = *row;
  return health.current > 0.0f;
}

// The count is unsigned, so it is held at 0 instead of wrapping to a huge value that would block
// every further rune.
void lower_rune_count(CastScratch& scratch, Entity owner) {
  std::uint64_t& count = rune_count(scratch, owner);
  if (count > 0) --count;
}

// The despawn is only queued and the rune query still returns the entity, so it is also listed as
// removed. Lowering the count at once lets the caster place another rune in the same run.
void remove_rune(CastWorld& world, Entity caster, Entity rune) {
  world.scratch->removed_runes.push_back(rune);
  lower_rune_count(*world.scratch, caster);
  world.commands->entity(rune).despawn();
}

// The health loss and the removal from the shape list take effect at once, ahead of the queued
// despawn, so later rays and placements in this run no longer meet the wall.
void dismiss_wall(CastWorld& world, Entity wall) {
  if (auto target = world.walls->get(wall)) target->health->current -= kDismissDamage;
  world.commands->entity(wall).despawn();
  std::erase_if(world.edit_walls(), [&](const WallShape& s) { return s.entity == wall; });
}

}  // namespace

// An owner without an entry gets one at 0, so even a lookup may grow the list. Use the reference
// at once, since adding another owner may move the entries.
std::uint64_t& rune_count(CastScratch& scratch, Entity owner) {
  for (auto& [e, count] : scratch.rune_counts)
    if (e == owner) return count;
  return scratch.rune_counts.emplace_back(owner, 0).second;
}

// Reads the shared geometry until the first edit of the run and the private copy afterwards. A
// span taken before edit_walls may be out of date after it, so fetch it again rather than keep it.
std::span<const WallShape> CastWorld::wall_shapes() const {
  if (scratch->walls_copied) return scratch->walls;
  return geometry->shapes;
}

std::vector<WallShape>& CastWorld::edit_walls() {
  // Copied on the first edit only; copying again would drop the walls added or removed earlier in
  // the run. The shared geometry itself is left untouched.
  if (!scratch->walls_copied) {
    scratch->walls.assign(geometry->shapes.begin(), geometry->shapes.end());
    scratch->walls_copied = true;
  }
  return scratch->walls;
}

bool CastWorld::wall_standing(Entity wall) const {
  // A wall conjured in this run has no row in the query yet, so it counts as standing by being on
  // this list.
  const auto& pending = scratch->pending_walls;
  if (std::find(pending.begin(), pending.end(), wall) != pending.end()) return true;
  const auto row = walls->get(wall);
  return row && row->standing();
}

bool CastWorld::rune_removed(Entity rune) const {
  const auto& removed = scratch->removed_runes;
  return std::find(removed.begin(), removed.end(), rune) != removed.end();
}

// A list of permitted kinds with their limits, used by precheck for buffs on oneself and on
// allies. Speed and jump percentages need only be positive and finite, while capacities,
// resistances and arcane shields stop at 100.
bool buff_allowed(const StatusEffect& effect) {
  using SE = StatusEffect;
  if (const auto* e = effect.get_if<SE::Speed>()) return positive_finite(e->percent);
  if (const auto* e = effect.get_if<SE::ImprovedJump>()) return positive_finite(e->percent);
  if (const auto* e = effect.get_if<SE::Jump>()) return positive_finite(e->percent);
  if (const auto* e = effect.get_if<SE::HealthCapacity>()) return positive_finite(e->amount) && e->amount <= 100.0f;
  if (const auto* e = effect.get_if<SE::PowerCapacity>()) return positive_finite(e->amount) && e->amount <= 100.0f;
  if (const auto* e = effect.get_if<SE::Resistance>())
    return e->element < 11 && positive_finite(e->percent) && e->percent <= 100.0f;
  if (const auto* e = effect.get_if<SE::ArcaneShield>()) return positive_finite(e->percent) && e->percent <= 100.0f;
  if (const auto* e = effect.get_if<SE::Levitate>()) return positive_finite(e->speed) && e->speed <= 32.0f;
  if (const auto* e = effect.get_if<SE::AirWalk>()) return positive_finite(e->speed) && e->speed <= 32.0f;
  if (const auto* e = effect.get_if<SE::Shadow>()) return e->level >= 1 && e->level <= 4;
  // Kinds not named above, Shield among them, are refused as buffs.
  return false;
}

std::uint64_t rune_limit(std::optional<ClassKind> class_kind, std::optional<std::uint8_t> level) {
  // An unknown class compares unequal to Eldritch and gets the limit of 1.
  if (class_kind != ClassKind::Eldritch) return 1;
  if (!level) return 3;
  // One more rune per five full levels: level 4 allows 3, level 29 allows 8, and level 30 or above
  // allows 9.
  return 3 + std::min<std::uint64_t>(*level, 30) / 5;
}

// Fills out with one point per projectile and returns false when the volley cannot be cast. A
// failure in the terrain test leaves points in out, so the caller must heed the result and not the
// list.
bool spawn_points(const EquippedSpell& spell, Vec3 translation, Vec3 eye, Vec3 aim, const MapDef* map,
                  std::vector<Vec3>& out) {
  out.clear();
  if (!spell.volley) {
    // A single shot starts on the aim line and gets no terrain test here.
    out.push_back(eye + kSpawnAhead * aim);
    return true;
  }
  const ProjectileVolley& v = *spell.volley;
  if (!spell.delivery.is<SpellDelivery::Projectile>()) return false;
  if (v.count < 1 || v.count > 32 || !within(v.spacing, 0.0f, 32.0f) || !within(v.distance, 0.0f, 32.0f) ||
      !within(v.height, 0.0f, 8.0f))
    return false;

  Vec3 f = core::normalize_or_zero(Vec3(aim.x, 0.0f, aim.z));
  // Aiming straight up or down leaves no horizontal direction, so the row faces -z, the same way
  // as yaw 0.
  if (f == Vec3(0.0f)) f = Vec3(0.0f, 0.0f, -1.0f);
  // Points to the right of f: facing (0, 0, -1) gives (1, 0, 0).
  const Vec3 r(-f.z, 0.0f, f.x);
  // The clamp keeps asin defined when rounding pushes aim.y slightly past 1.
  const float pitch = std::asin(core::clamp_f(aim.y, -1.0f, 1.0f)) * kDegreesPerRadian;
  // Looking up raises the base a little and looking down lowers it: height 1 at 48 degrees gives 1
  // + 0.1 - 1, or 0.1 above the translation. The floor applies before the 1 is taken off, so the
  // base is at most 1 below the translation.
  const Vec3 base = translation + Vec3(0.0f, core::max_num(v.height + pitch / 480.0f, 0.0f) - 1.0f, 0.0f);

  // Position i of a row of n, centred on the forward line.
  const auto in_row = [&](std::uint32_t i, std::uint32_t n) {
    // Four in a row get offsets -1.5, -0.5, 0.5 and 1.5; three get -1, 0 and 1.
    const float offset = static_cast<float>(i) - static_cast<float>(n - 1) / 2.0f;
    return base + v.distance * f + (offset * v.spacing) * r;
  };
  const std::uint32_t count = v.count;
  for (std::uint32_t k = 0; k < count; ++k) {
    switch (v.layout) {
      case VolleyLayout::Row:
        out.push_back(in_row(k, count));
        break;
      case VolleyLayout::Column:
        // The farthest point comes first: count 3, distance 2 and spacing 1 give 4, 3 and 2 ahead.
        out.push_back(base + (v.distance + v.spacing * static_cast<float>(count - 1 - k)) * f);
        break;
      case VolleyLayout::TwoRows: {
        // The lower row takes the odd one, so 5 split into 3 below and 2 raised by the spacing.
        // Each row is centred by its own size.
        const std::uint32_t front = (count + 1) / 2;
        if (k < front) {
          out.push_back(in_row(k, front));
        } else {
          out.push_back(in_row(k - front, count / 2) + Vec3(0.0f, v.spacing, 0.0f));
        }
        break;
      }
    }
  }
  if (map && map->grid) {
    for (const Vec3& p : out) {
      const Vec3 d = p - base;
      // Each point must be reachable from the base without meeting terrain; one blocked point
      // refuses the whole volley.
      if (map->grid->ray_impact(base, core::normalize_or_zero(d), glm::length(d))) return false;
    }
  }
  return true;
}

// Finds the living teammate whose box the aim ray enters first. The caster must have a team and be
// in the players query, so a respawning caster finds no one.
std::optional<Entity> aimed_ally(const CastWorld& world, const Caster& caster, float range) {
  if (!positive_finite(range) || !caster.team || !world.players->contains(caster.entity)) return std::nullopt;
  std::optional<Entity> best;
  float best_t = 0.0f;
  for (auto [e, at, health, team] : *world.players) {
    if (e == caster.entity || !(health.current > 0.0f) || !team || *team != *caster.team) continue;
    const Vec3 p = at.translation;
    const Vec3 to = p - caster.eye;
    // Skips allies whose translation lies behind the caster, even if their box reaches in front.
    if (!(glm::dot(caster.aim, to) >= 0.0f)) continue;
    const float distance = glm::length(to);
    // Range is measured to the translation, so an ally whose box begins within range can still be
    // too far.
    if (!(distance <= range)) continue;
    const auto t = slab_entry(caster.eye, caster.aim, range, p + kAllyBoxLow, p + kAllyBoxHigh);
    if (!t) continue;
    const Vec3 toward = core::normalize_or_zero(to);
    if (world.map && world.map->grid) {
      // Sight is tested towards the ally's translation and not along the aim, so an ally whose box
      // is hit is still passed over when terrain or a standing wall hides its centre.
      const auto hit = world.map->grid->ray_impact(caster.eye, toward, distance);
      if (hit && hit->distance < distance) continue;
    }
    const auto wall = standing_wall_hit(world, caster.eye, toward, distance);
    if (wall && wall->distance < distance) continue;
    const auto key = core::total_order_key(*t);
    const auto best_key = core::total_order_key(best_t);
    // Equal entry distances go to the lower entity, so the result does not depend on the order of
    // the query.
    if (!best || key < best_key || (key == best_key && e < *best)) {
      best = e;
      best_t = *t;
    }
  }
  return best;
}

std::optional<Entity> own_wall_along_aim(const CastWorld& world, const Caster& caster, float range) {
  // Terrain shortens the ray first, so a wall behind a hill is not found.
  const float limit = terrain_limit(world.map, caster.eye, caster.aim, range);
  const auto hit = standing_wall_hit(world, caster.eye, caster.aim, limit);
  if (!hit) return std::nullopt;
  // A wall conjured in this run has no ConjuredWall yet and is never the caster's to dismiss.
  const auto row = world.walls->get(hit->entity);
  // Only this one hit is examined; if the wall belongs to someone else, no other wall is tried.
  if (!row || Entity::from_bits(row->wall.owner) != caster.entity) return std::nullopt;
  return hit->entity;
}

std::optional<Entity> pick_rune(const CastWorld& world, const Caster& caster, float range) {
  // The search runs along the level direction of the aim, so looking down at a rune does not
  // shorten its reach. Aiming straight up or down picks nothing.
  const Vec3 h = core::normalize_or_zero(Vec3(caster.aim.x, 0.0f, caster.aim.z));
  if (h == Vec3(0.0f)) return std::nullopt;
  float limit = terrain_limit(world.map, caster.eye, h, range);
  // A standing wall, whoever owns it, ends the search at its surface.
  if (const auto wall = standing_wall_hit(world, caster.eye, h, limit)) limit = wall->distance;
  std::optional<Entity> best;
  float best_c = 0.0f;
  for (auto [e, rune, life, at] : *world.runes) {
    // Runes removed earlier in this run are still in the query and must be skipped.
    if (!(life.seconds > 0.0f) || rune.owner != caster.entity || world.rune_removed(e)) continue;
    const float c = glm::dot(at.translation - caster.eye, h);
    if (!(c >= 0.0f && c <= limit)) continue;
    // The distance is measured from the line at eye height, so the drop from the eye down to the
    // rune counts towards the radius.
    if (!(glm::length(at.translation - (caster.eye + c * h)) <= kRunePickRadius)) continue;
    if (!best || c < best_c) {
      best = e;
      best_c = c;
    }
  }
  return best;
}

// Refuses or passes a cast and fills only the plan fields that deliver will read for that kind of
// delivery. It changes no entity, but reaching the rune cap writes messages.
Precheck precheck(CastWorld& world, const Caster& caster, const EquippedSpell& spell) {
  using D = SpellDelivery;
  constexpr auto kPass = Precheck::Outcome::Pass;
  const Precheck refused{};
  const auto pass = [&](DeliveryPlan plan = {}) { return Precheck{kPass, std::move(plan)}; };
  const SpellDelivery& delivery = spell.delivery;

  if (delivery.is<D::Projectile>() || delivery.is<D::Beam>()) return pass();
  if (const auto* d = delivery.get_if<D::SelfBuff>()) {
    return buff_allowed(d->effect) && positive_finite(d->duration) ? pass() : refused;
  }
  if (const auto* d = delivery.get_if<D::AllyBuff>()) {
    // A bad range must be refused here, because aimed_ally would merely return none and the buff
    // would fall to the caster.
    if (!positive_finite(d->range)) return refused;
    std::optional<Entity> target = aimed_ally(world, caster, d->range);
    // Without an ally in the aim the buff goes to the caster, provided the caster is alive.
    if (!target && caster_alive(world, caster.entity)) target = caster.entity;
    if (!target || !buff_allowed(d->effect) || !positive_finite(d->duration)) return refused;
    return pass({.target = target});
  }
  if (const auto* d = delivery.get_if<D::SelfHeal>()) {
    if (!positive_finite(d->amount) || !caster_alive(world, caster.entity)) return refused;
    return pass({.target = caster.entity});
  }
  if (const auto* d = delivery.get_if<D::Transfer>()) {
    if (!positive_finite(d->amount) || !positive_finite(d->health_cost)) return refused;
    // Unlike an ally buff, a transfer has no fallback to the caster. aimed_ally itself rejects a
    // bad range.
    const auto target = aimed_ally(world, caster, d->range);
    return target ? pass({.target = target}) : refused;
  }
  if (const auto* d = delivery.get_if<D::ConjureWall>()) {
    // Tested against the working wall list, so walls conjured or dismissed earlier in this run are
    // taken into account.
    auto at = walls::placement(world.map, world.wall_shapes(), caster.translation, caster.aim, d->spec);
    if (!at || !caster.team) return refused;
    return pass({.placement = at});
  }
  if (const auto* d = delivery.get_if<D::DismissWall>()) {
    if (!dismiss_range_ok(d->range)) return refused;
    const auto wall = own_wall_along_aim(world, caster, d->range);
    return wall ? pass({.own_wall = wall}) : refused;
  }
  if (const auto* d = delivery.get_if<D::DispelRune>()) {
    if (!dismiss_range_ok(d->range)) return refused;
    // One's own wall on the aim line takes precedence over a rune; deliver tests the plan in the
    // same order.
    if (const auto wall = own_wall_along_aim(world, caster, d->range)) return pass({.own_wall = wall});
    const auto rune = pick_rune(world, caster, d->range);
    return rune ? pass({.rune = rune}) : refused;
  }
  if (const auto* d = delivery.get_if<D::DismissRunes>()) {
    if (!dismiss_range_ok(d->range)) return refused;
    // Passes even without a wall, since deliver then sweeps the runes around the caster and may
    // find none.
    return pass({.own_wall = own_wall_along_aim(world, caster, d->range)});
  }
  if (const auto* d = delivery.get_if<D::PlaceRune>()) {
    const std::uint64_t limit = rune_limit(caster.class_kind, caster.level);
    // The cap is tested before lifetime and placement, so a caster at the limit gets this outcome
    // even where the rune could not be placed.
    if (rune_count(*world.scratch, caster.entity) >= limit) {
      world.messages->failures.write(CastFailed{caster.entity});
      world.messages->rune_caps.write(RuneCapReached{caster.entity, limit});
      return Precheck{Precheck::Outcome::RuneCap, {}};
    }
    if (!positive_finite(d->lifetime) || d->lifetime > kMaxRuneLifetime) return refused;
    auto at = runes::placement(world.map, world.wall_shapes(), caster.translation, caster.aim);
    if (!at || !caster.team) return refused;
    return pass({.placement = at});
  }
  return refused;  // Unavailable never gets this far
}

// Spawns one projectile at the point and returns its commands so that a caller can add to it. The
// aim must have unit length, because its length scales the velocity.
engine::ecs::EntityCommands spawn_projectile(Commands& commands, const Caster& caster, const EquippedSpell& spell,
                                             const SpellDelivery::Projectile& flight, Vec3 point) {
  auto e = commands.spawn(Projectile{caster.entity, spell.damage, flight.speed, spell.element, caster.slot},
                          Velocity{caster.aim * flight.speed}, Transform::from_translation(point),
                          Lifetime{flight.lifetime});
  // Optional traits become components only when the spell has them, so their absence means the
  // plain behaviour.
  if (spell.max_targets > 0) e.insert(Piercing{{}, spell.max_targets});
  if (spell.bounce) e.insert(ProjectileBounce{*spell.bounce});
  if (spell.death_bounce) e.insert(DeathRicochet{false});
  if (caster.class_kind) e.insert(ProjectileCastIdentity{*caster.class_kind, caster.team});
  if (spell.splash_radius > 0.0f) e.insert(ProjectileSplash{spell.splash_radius});
  if (spell.gravity > 0.0f) e.insert(ProjectileGravity{spell.gravity});
  if (spell.drag > 0.0f) e.insert(ProjectileDrag{spell.drag});
  if (spell.ground_step > 0.0f) e.insert(ProjectileGroundStep{spell.ground_step, false});
  if (spell.on_hit) e.insert(ProjectileEffect{*spell.on_hit});
  if (spell.damage_dice) e.insert(DamageDice{*spell.damage_dice});
  return e;
}

void deliver(CastWorld& world, const Caster& caster, const EquippedSpell& spell, const DeliveryPlan& plan,
             std::span<const Vec3> points) {
  using D = SpellDelivery;
  Commands& commands = *world.commands;
  const SpellDelivery& delivery = spell.delivery;

  if (const auto* d = delivery.get_if<D::Projectile>()) {
    for (const Vec3& p : points) spawn_projectile(commands, caster, spell, *d, p);
  } else if (const auto* d = delivery.get_if<D::Beam>()) {
    // A beam uses only the first point, so points must not be empty; spawn_points supplies at
    // least one whenever it returns true.
    world.messages->beams.write(
        BeamRequest{caster.entity, points.front(), caster.aim, spell.damage, d->range, spell.element, caster.slot});
  } else if (const auto* d = delivery.get_if<D::SelfBuff>()) {
    queue_self_buff(commands, caster.entity, d->effect, d->duration);
  } else if (delivery.is<D::AllyBuff>() || delivery.is<D::SelfHeal>() || delivery.is<D::Transfer>()) {
    world.messages->support.write(SupportRequest{caster.entity, *plan.target, delivery, caster.slot});
  } else if (const auto* d = delivery.get_if<D::ConjureWall>()) {
    const ConjuredWall wall{
        .owner = caster.entity.to_bits(),
        .spell = caster.slot,
        .element = spell.element,
        .length = d->spec.length,
        .height = d->spec.height,
        .thickness = d->spec.thickness,
        .weakened = false,
    };
    // The entity id is known before the spawn is applied, so the wall can be recorded below under
    // its final id.
    const Entity e = commands
                         .spawn(wall, *plan.placement, Health{d->spec.health, d->spec.health},
                                Lifetime{d->spec.lifetime}, *caster.team)
                         .id();
    // Both records are needed: the shape lets rays and placements find the wall, and the pending
    // entry makes wall_standing accept it while it has no row.
    world.edit_walls().push_back(WallShape::of(e, wall, *plan.placement));
    world.scratch->pending_walls.push_back(e);
  } else if (delivery.is<D::DismissWall>()) {
    dismiss_wall(world, *plan.own_wall);
  } else if (delivery.is<D::DispelRune>()) {
    if (plan.own_wall) dismiss_wall(world, *plan.own_wall);
    else remove_rune(world, caster.entity, *plan.rune);
  } else if (const auto* d = delivery.get_if<D::DismissRunes>()) {
    if (plan.own_wall) {
      dismiss_wall(world, *plan.own_wall);
    } else {
      for (auto [e, rune, life, at] : *world.runes) {
        // The removed check also keeps a rune from lowering the caster's count twice.
        if (!(life.seconds > 0.0f) || rune.owner != caster.entity || world.rune_removed(e)) continue;
        // The sweep is a sphere around the caster's translation; neither aim nor walls limit it.
        if (!(glm::length(at.translation - caster.translation) <= d->range)) continue;
        remove_rune(world, caster.entity, e);
      }
    }
  } else if (const auto* d = delivery.get_if<D::PlaceRune>()) {
    // Counted at once, so a second rune cast in the same run already meets the cap in precheck.
    ++rune_count(*world.scratch, caster.entity);
    auto rune = commands.spawn(PlacedRune{caster.entity, spell.damage, spell.rune_effect, spell.reference_spell,
                                          caster.slot, spell.element},
                               *plan.placement, Lifetime{d->lifetime}, *caster.team);
    if (spell.damage_dice) rune.insert(DamageDice{*spell.damage_dice});
  }
}

}  // namespace brindlemar::sim::combat
