/*
 * Carries projectiles through one fixed step and settles what they meet on the way. A run takes
 * the actor boxes first, then Sweep handles one projectile after another: fly or glide cuts the
 * step into straight segments, segment finds the nearest terrain or wall and the actors before it,
 * and strike_candidates, bounce or die acts on the contact. A segment first puts the projectile at
 * its end, and contact handling then pulls it back. Rewards gather in the shared scratch and are
 * applied once, after the last projectile.
 */
#include "sim/projectile_hits.hpp"

#include <algorithm>
#include <cmath>

#include "core/num.hpp"
#include "sim/bias.hpp"
#include "core/vec.hpp"
#include "sim/ecs.hpp"
#include "sim/ground_follow.hpp"
#include "sim/hits.hpp"
#include "sim/support.hpp"

namespace brindlemar::sim::combat {

namespace {

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Counter element of a wall element, 0 for elements without one.
std::uint8_t counter_element(std::uint8_t w) {
  // Elements 1 and 2 counter each other, as do 3 and 4, while 6 and 7 point one way, to 5 and 1.
  // wall_damage tests for the 0 before comparing, so a projectile of element 0 never counts as a
  // counter.
  switch (w) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 4;
    case 4: return 3;
    case 6: return 5;
    case 7: return 1;
    default: return 0;
  }
}

// Which terrain a segment is tested against.
enum class TerrainTest : std::uint8_t { Full, AnalyticOnly, None };

// The nearer of the terrain and the wall met by a segment.
struct Obstacle {
  float distance = 0.0f;
  Vec3 normal{0.0f};
  std::optional<TerrainSurface> terrain;  // none at a wall
  // Exactly one of terrain and wall is set once segment has filled this in; bounce and die read
  // terrain without a test when wall is empty.
  std::optional<Entity> wall;
};

// One straight piece of the path. The obstacle is filled in only for Outcome::Obstacle; Ended
// means an actor contact has finished the projectile's step, so the caller must not move it again.
struct Segment {
  enum class Outcome : std::uint8_t { Clear, Obstacle, Ended };
  Outcome outcome = Outcome::Clear;
  Obstacle obstacle;
  Vec3 start{0.0f};
  Vec3 dir{0.0f};
  float length = 0.0f;
  Vec3 impact() const { return start + dir * obstacle.distance; }
};

// One run of the system over all projectiles.
class Sweep {
 public:
  Sweep(float dt, const MapDef* map, const WallGeometry& geometry, SimRng& rng, HitActors& actors, WallTargets& walls,
        Query<Entity>& entities, ProjectileMessages& messages, ProjectileScratch& scratch, Commands& commands)
      : dt_(dt),
        grid_(map && map->grid ? &*map->grid : nullptr),
        geometry_(geometry),
        rng_(rng),
        actors_(actors),
        walls_(walls),
        entities_(entities),
        messages_(messages),
        scratch_(scratch),
        commands_(commands) {}

  void process(const ProjectileView& row);

 private:
  // A projectile and what its run of the sweep has found out so far.
  struct Shot : ProjectileView {
    bool ground_mode = false;
    Vec3 v{0.0f};
    std::uint16_t rebound_count = 0;
    std::optional<Entity> owner;  // present and alive
    // Stays empty when the owner is gone, and then segment's filter spares no team.
    std::optional<Team> owner_team;
    int bounces = 0;  // bounces that went on within this step

    // A projectile has to rebound before it can strike its own caster, and a piercing one never
    // does.
    bool owner_strikable() const { return rebound_count != 0 && !piercing; }
    bool spent() const { return ricochet && ricochet.read().spent; }
    // A remaining of 0 means used up, which is also what start_ricochet inserts, so an obstacle
    // met after the ricochet goes to die.
    bool can_bounce() const { return velocity && bounce && bounce.read().remaining != 0; }
    std::optional<ProjectileCastIdentity> who() const {
      return identity ? std::optional<ProjectileCastIdentity>(*identity) : std::nullopt;
    }
  };

  void fly(Shot& s);
  void glide(Shot& s);
  Segment segment(Shot& s, Vec3 start, Vec3 end, TerrainTest test);
  // Contact with the sorted candidates; true when the projectile's processing ended.
  bool strike_candidates(Shot& s, Vec3 start, Vec3 dir);
  float apply_hit(Shot& s, Entity actor, Vec3 q, Vec3 dir);
  void stop_at_actor(Shot& s, Entity actor, Vec3 q, Vec3 dir, float damage);
  Vec3 bounce(Shot& s, const Segment& seg);
  void die(Shot& s, const Segment& seg);
  void write_cue(const Shot& s, Vec3 position);
  void write_bounce(const Shot& s, Vec3 point, Vec3 velocity);
  void start_ricochet(Shot& s);
  void damage_wall(const Shot& s, Entity wall);
  void despawn(const Shot& s) { commands_.entity(s.entity).despawn(); }

  float dt_;
  const TileGrid* grid_;
  const WallGeometry& geometry_;
  SimRng& rng_;
  HitActors& actors_;
  WallTargets& walls_;
  Query<Entity>& entities_;
  ProjectileMessages& messages_;
  ProjectileScratch& scratch_;
  Commands& commands_;
};

void Sweep::process(const ProjectileView& row) {
  Shot s{row};
  const Projectile& projectile = s.projectile;
  s.v = s.velocity ? s.velocity.read().value : Vec3(0.0f);
  if (projectile.owner && entities_.contains(*projectile.owner)) {
    s.owner = projectile.owner;
    if (auto owner = actors_.get(*projectile.owner); owner && owner->team) s.owner_team = *owner->team;
  }
  s.ground_mode = ground_mode(s.ground ? &s.ground.read() : nullptr);
  if (s.ground_mode && !(finite(s.at.read().translation) && finite(s.v))) {
    despawn(s);
    return;
  }
  s.rebound_count = s.rebounds ? s.rebounds.read().count : 0;
  const std::uint16_t rebounds_before = s.rebound_count;

  if (s.ground_mode) glide(s);
  else fly(s);

  if (s.rebound_count != rebounds_before) {
    if (s.rebounds) s.rebounds->count = s.rebound_count;
    else commands_.entity(s.entity).insert(ProjectileRebounds{s.rebound_count});
  }
}

// Normal mode: the step's straight path, rewound from where movement put the projectile.
void Sweep::fly(Shot& s) {
  // With dt 0.1, speed 20 along x and the projectile now at x = 5, the path starts at x = 3 and
  // runs 2 units.
  Vec3 start = s.at.read().translation - s.v * dt_;
  float remaining = dt_;
  for (;;) {
    const Segment seg = segment(s, start, start + s.v * remaining, TerrainTest::Full);
    if (seg.outcome != Segment::Outcome::Obstacle) return;
    if (!(s.can_bounce() && seg.obstacle.normal != Vec3(0.0f))) return die(s, seg);
    const Vec3 v = bounce(s, seg);
    // The unused share of the time goes to the next segment: an obstacle 0.5 into a 2-unit path
    // leaves 75 % of remaining. max_num keeps a distance beyond the length from giving negative
    // time, and a zero-length path ends the step.
    const float next = seg.length > 0.0f ? remaining * core::max_num(1.0f - seg.obstacle.distance / seg.length, 0.0f)
                                         : 0.0f;
    // At the cap of 16 segments the projectile stays at its last bounce point, already holding the
    // reflected velocity for the next step. The negated test also stops on NaN.
    if (!(next > 0.0f) || s.bounces >= kMaxSegments - 1) return;
    ++s.bounces;
    remaining = next;
    s.v = v;
    start = s.at.read().translation;
  }
}

// Ground mode: sub-steps from the projectile's own translation (movement leaves it in place).
void Sweep::glide(Shot& s) {
  const float step = s.ground.read().step;
  Vec3 p0 = s.at.read().translation;
  float remaining = dt_;
  std::uint32_t substeps = 0;
  while (remaining > 0.0f) {
    // Landings do not count as bounces, so this cap is what bounds the loop; a projectile that
    // reaches it with time left is removed.
    if (substeps == kMaxGroundSubsteps) {
      despawn(s);
      return;
    }
    ++substeps;
    float dt_s = remaining;
    Vec3 p1 = p0 + s.v * remaining;
    GroundState state = GroundState::Unchanged;
    if (s.ground.read().grounded) {
      dt_s = grounded_substep(grid_, p0, s.v, remaining);
      const FloorFollow ahead = follow_floor(grid_, p0, p0 + s.v * dt_s, step);
      state = ahead.state;
      p1 = ahead.p1;
    }
    // Once follow_floor reports Grounded, the full terrain test is dropped: a grid still gets its
    // analytic test, and without a grid only walls and actors are left to meet.
    const TerrainTest test = state != GroundState::Grounded ? TerrainTest::Full
                             : grid_                        ? TerrainTest::AnalyticOnly
                                                            : TerrainTest::None;
    const Segment seg = segment(s, p0, p1, test);
    if (seg.outcome == Segment::Outcome::Ended) return;
    if (seg.outcome == Segment::Outcome::Clear) {
      if (state != GroundState::Unchanged) s.ground.set_if_neq(ProjectileGroundStep{step, state == GroundState::Grounded});
      remaining = core::max_num(remaining - dt_s, 0.0f);
      p0 = p1;
      continue;
    }
    // Share of the segment covered before contact, with -1 marking a zero-length one. A landing
    // then uses up no time, while a bounce uses up the whole sub-step. With dt_s 0.02 and contact
    // 1 into 4 units, 0.005 is spent.
    const float reached = seg.length > 0.0f ? core::clamp_f(seg.obstacle.distance / seg.length, 0.0f, 1.0f) : -1.0f;
    // This comes before the bounce test, so an upward surface makes a ground projectile land even
    // if it has bounces left.
    if (seg.obstacle.terrain && seg.obstacle.terrain->is_up()) {
      // Landing on a floor: the projectile glides on from just above it.
      s.v.y = 0.0f;
      if (s.velocity) s.velocity->value.y = 0.0f;
      s.ground->grounded = true;
      s.at->translation = seg.impact() + Vec3(0.0f, kSurfaceClearance, 0.0f);
      remaining = core::max_num(remaining - dt_s * core::max_num(reached, 0.0f), 0.0f);
      p0 = s.at.read().translation;
      continue;
    }
    if (!(s.can_bounce() && seg.obstacle.normal != Vec3(0.0f))) return die(s, seg);
    const Vec3 v = bounce(s, seg);
    remaining = core::max_num(remaining - dt_s * (reached < 0.0f ? 1.0f : reached), 0.0f);
    if (!(remaining > 0.0f) || s.bounces >= kMaxSegments - 1) return;
    ++s.bounces;
    s.v = v;
    p0 = s.at.read().translation;
  }
}

Segment Sweep::segment(Shot& s, Vec3 start, Vec3 end, TerrainTest test) {
  Segment seg;
  seg.start = start;
  const Vec3 d = end - start;
  seg.length = std::sqrt(glm::dot(d, d));
  // A zero, overflowing or NaN length fails the test below and gives a zero direction, where a
  // plain division could put NaN into the rays.
  const float rcp = 1.0f / seg.length;
  seg.dir = std::isfinite(rcp) && rcp > 0.0f ? d / seg.length : Vec3(0.0f);
  s.at->translation = end;

  std::optional<RayHit> terrain;
  if (test == TerrainTest::Full) {
    terrain = grid_ ? grid_->ray_impact(start, seg.dir, seg.length) : flat_arena_ray_impact(start, seg.dir, seg.length);
  } else if (test == TerrainTest::AnalyticOnly) {
    // Only glide asks for this test, and only when grid_ is set, so the pointer needs no check.
    terrain = grid_->analytic_ray_impact(start, seg.dir, seg.length);
  }
  const auto wall = WallGeometry::ray(geometry_.shapes, start, seg.dir, seg.length, [&](const WallShape& w) {
    const auto row = walls_.get(w.entity);
    return row && row->standing();
  });
  std::optional<Obstacle> obstacle;
  // Terrain wins a tie with a wall, so at an equal distance the wall is neither damaged nor
  // bounced off.
  if (terrain && (!wall || terrain->distance <= wall->distance)) {
    obstacle = Obstacle{terrain->distance, terrain->surface.normal, terrain->surface, std::nullopt};
  } else if (wall) {
    obstacle = Obstacle{wall->distance, wall->normal, std::nullopt, wall->entity};
  }

  auto& candidates = scratch_.candidates;
  candidates.clear();
  // Mirrored projectiles still meet terrain and walls but never strike an actor.
  if (!s.mirrored) {
    const std::optional<Entity> owner = s.projectile.owner;
    // The segment's bounding box, a little grown so rounding never rejects what the exact test would
    // take: an actor box apart from it on any axis cannot be entered.
    constexpr float kMargin = 1e-3f;
    const Vec3 lo = Vec3(core::min_num(start.x, end.x), core::min_num(start.y, end.y),
                         core::min_num(start.z, end.z)) - kMargin;
    const Vec3 hi = Vec3(core::max_num(start.x, end.x), core::max_num(start.y, end.y),
                         core::max_num(start.z, end.z)) + kMargin;
    for (const auto& [e, box] : scratch_.actors) {
      if (hi.x < box.lo.x || lo.x > box.hi.x || hi.y < box.lo.y || lo.y > box.hi.y || hi.z < box.lo.z ||
          lo.z > box.hi.z)
        continue;
      const auto actor = actors_.get(e);
      if (!actor) continue;
      // The boxes date from before the sweep, so health is read live: an actor killed by an
      // earlier projectile no longer stops this one.
      if (!(actor->health.read().current > 0.0f)) continue;
      if (owner && e == *owner) {
        if (!s.owner_strikable()) continue;
      } else {
        if (s.piercing) {
          const auto& hits = s.piercing.read().hits;
          if (std::find(hits.begin(), hits.end(), e) != hits.end()) continue;
        }
        if (s.owner_team && actor->team && *actor->team == *s.owner_team) continue;
      }
      const auto t = slab_entry(start, seg.dir, seg.length, box.lo, box.hi);
      // An actor exactly at the obstacle's distance is shielded by it.
      if (!t || (obstacle && !(*t < obstacle->distance))) continue;
      candidates.emplace_back(*t, e);
    }
    core::stable_sort_by_float(candidates, [](const auto& c) { return c.first; }, [](const auto& c) { return c.second; });
  }
  // Actors are handled first because every candidate lies nearer than the obstacle; piercing all
  // of them returns false, and the obstacle is then met.
  if (strike_candidates(s, start, seg.dir)) {
    seg.outcome = Segment::Outcome::Ended;
    return seg;
  }
  if (obstacle) {
    seg.outcome = Segment::Outcome::Obstacle;
    seg.obstacle = *obstacle;
  }
  return seg;
}

bool Sweep::strike_candidates(Shot& s, Vec3 start, Vec3 dir) {
  for (const auto& [t, actor] : scratch_.candidates) {
    const auto row = actors_.get(actor);
    if (!row) continue;
    const Vec3 q = start + dir * t;
    // After its ricochet a projectile does no more harm and vanishes at the next actor without a
    // cue or an ended message.
    if (s.spent()) {
      s.at->translation = q;
      despawn(s);
      return true;
    }
    if (row->spawn_protected) {  // spawn protection: the projectile ends here, harmless
      s.at->translation = q;
      write_cue(s, q);
      messages_.ended.write(SpellEnded{s.projectile.owner, std::nullopt, q, s.v, s.who(), s.projectile.spell, false});
      despawn(s);
      return true;
    }
    const float damage = apply_hit(s, actor, q, dir);
    if (s.piercing) {
      Piercing& p = s.piercing.get_mut();
      p.hits.push_back(actor);
      // The count from before the decrement decides: with 2 left the first actor is passed through
      // and the second stops it, while 0 or 1 stops at the first.
      const std::uint8_t before = p.remaining;
      if (p.remaining > 0) --p.remaining;
      if (before >= 2) continue;
    }
    stop_at_actor(s, actor, q, dir, damage);
    return true;
  }
  return false;
}

float Sweep::apply_hit(Shot& s, Entity actor, Vec3 q, Vec3 dir) {
  HitActor a = *actors_.get(actor);
  const Projectile& p = s.projectile;
  const bool is_owner = p.owner && actor == *p.owner;
  // Casters struck by their own rebound take damage but bring neither effect nor reward.
  if (s.effect && !is_owner && !resists(a.effects ? &a.effects.read() : nullptr, p.element)) {
    const EffectSource source{std::nullopt, p.owner ? p.owner->to_bits() : Entity::PLACEHOLDER.to_bits(), p.spell,
                              p.element};
    queue_sourced_effect(commands_, actor, *s.effect, source);
  }
  float x = raw_damage(s.dice, p.damage, rng_);
  if (a.effects) x = mitigate(x, p.element, a.effects.get_mut());
  a.health->current -= x;
  bias::queue_cancel(commands_, actor);
  if (x > 0.0f) interrupt(a.casting, a.bias_intent);
  if (a.last_combat) a.last_combat.set_if_neq(LastCombat{0.0f});
  if (!is_owner) {
    // Credited to the owner as cast; payment skips one that has gone.
    scratch_.rewards.push_back(HitReward{p.owner, actor, x, a.level ? a.level->value : std::uint8_t{1},
                                         a.health.read().current <= 0.0f});
  }
  if (s.owner && x > 0.0f)
    messages_.hits.write(SpellHit{*s.owner, actor, q, dir, s.who(), std::nullopt, p.spell});
  return x;
}

// Ends the projectile at the contact point or, if its ricochet is unused, keeps it alive just
// short of the actor, with no ended message and an unchanged rebound count.
void Sweep::stop_at_actor(Shot& s, Entity actor, Vec3 q, Vec3 dir, float damage) {
  write_cue(s, q);
  if (s.velocity && s.ricochet && !s.ricochet.read().spent) {
    // The one ricochet: the projectile keeps its velocity and starts falling back off the actor.
    start_ricochet(s);
    s.at->translation = q - dir * kSurfaceClearance;
    return;
  }
  s.at->translation = q;
  messages_.ended.write(SpellEnded{s.projectile.owner, actor, q, s.v, s.who(), s.projectile.spell, damage > 0.0f});
  despawn(s);
}

// Stores the reflected velocity and returns it for the caller to put in s.v. With restitution 0.5,
// (10, -4, 0) leaves a wall as (-5, -4, 0).
Vec3 Sweep::bounce(Shot& s, const Segment& seg) {
  const Obstacle& o = seg.obstacle;
  const float e = s.bounce.read().restitution;
  // Off a wall both horizontal components turn back, whatever way the wall faces.
  const Vec3 v = o.wall ? Vec3(-s.v.x * e, s.v.y, -s.v.z * e) : o.terrain->reflect(s.v) * e;
  // A remaining of 255 is never counted down, so such a projectile has no total limit on its
  // bounces.
  if (s.bounce.read().remaining != 255 && s.bounce.read().remaining > 0) --s.bounce->remaining;
  s.rebound_count = core::sat_add<std::uint16_t>(s.rebound_count, 1);
  s.velocity = Velocity{v};
  // A surface with any vertical part in its normal throws the projectile into the air, so glide
  // stops following the floor.
  if (s.ground_mode && o.normal.y != 0.0f) s.ground->grounded = false;
  const Vec3 h = seg.impact();
  s.at->translation = h + core::normalize_or_zero(o.normal) * kSurfaceClearance;
  if (!s.mirrored && s.owner && std::sqrt(v.x * v.x + v.z * v.z) >= kShownBounceSpeed) write_bounce(s, h, v);
  return v;
}

// Handles a contact that is not bounced off. Cue, wall damage and splash come before the ricochet,
// so a ricocheting projectile has already delivered its impact; a spent one, or one without a
// surface normal, vanishes silently.
void Sweep::die(Shot& s, const Segment& seg) {
  const Obstacle& o = seg.obstacle;
  const Vec3 h = seg.impact();
  s.at->translation = h;
  if (o.normal == Vec3(0.0f) || s.spent()) return despawn(s);
  if (!s.mirrored) {
    write_cue(s, h);
    if (o.wall) damage_wall(s, *o.wall);
    if (s.splash) {
      messages_.splashes.write(SplashRequest{s.dice ? std::optional<DamageDice>(*s.dice) : std::nullopt,
                                             s.projectile,
                                             s.effect ? std::optional<ProjectileEffect>(*s.effect) : std::nullopt, h,
                                             seg.dir, s.splash->radius});
    }
  }
  // A mirrored projectile also ricochets, but sends no messages.
  if (s.velocity && s.ricochet && !s.ricochet.read().spent) {
    const Vec3 v = o.wall ? Vec3(-kRicochetRestitution * s.v.x, s.v.y, -kRicochetRestitution * s.v.z)
                          : o.terrain->reflect(s.v) * kRicochetRestitution;
    start_ricochet(s);
    s.rebound_count = core::sat_add<std::uint16_t>(s.rebound_count, 1);
    s.velocity = Velocity{v};
    s.at->translation = h + core::normalize_or_zero(o.normal) * kSurfaceClearance;
    if (s.owner && !s.mirrored) write_bounce(s, h, v);
    return;
  }
  if (!s.mirrored)
    messages_.ended.write(SpellEnded{s.projectile.owner, std::nullopt, h, s.v, s.who(), s.projectile.spell, false});
  despawn(s);
}

void Sweep::write_cue(const Shot& s, Vec3 position) {
  messages_.cues.write(ProjectileDeathCue{s.entity, s.projectile.owner, position, s.v, horizontal_heading(s.v),
                                          s.who(), s.projectile.spell, DeathCueCause::PayloadContact});
}

// Dereferences s.owner, so callers must have checked it.
void Sweep::write_bounce(const Shot& s, Vec3 point, Vec3 velocity) {
  messages_.bounces.write(
      SpellBounce{*s.owner, point, core::normalize_or_zero(velocity), s.projectile.spell, s.who()});
}

void Sweep::start_ricochet(Shot& s) {
  s.ricochet->spent = true;
  commands_.entity(s.entity)
      .insert(ProjectileBounce{kRicochetRestitution, 0})
      .insert(ProjectileGravity{kRicochetGravity});
}

void Sweep::damage_wall(const Shot& s, Entity wall) {
  auto target = walls_.get(wall);
  if (!target) return;
  const float raw = raw_damage(s.dice, s.projectile.damage, rng_);
  const float y = wall_damage(raw, target->wall.element, s.projectile.element);
  if (!target->standing()) return;
  Mut<Health>& health = target->health;
  health->current = core::max_num(health.read().current - y, 0.0f);
  // Anything under 1 counts as broken: 20 health less 19.5 leaves 0.5, and the wall is removed.
  if (health.read().current < 1.0f) commands_.entity(wall).despawn();
}

}  // namespace

float wall_damage(float raw, std::uint8_t w, std::uint8_t k) {
  // With raw 25, the wall's own element gives 0, its counter 25 and any other 12; a raw of 1 from
  // another element truncates to 0.
  if (raw <= 0.0f || k == w) return 0.0f;
  const std::uint8_t counter = counter_element(w);
  if (counter != 0 && k == counter) return raw;
  return std::trunc(raw * 0.5f);
}

void projectile_hits(Res<FixedTime> time, std::optional<Res<MapDef>> map, Res<WallGeometry> geometry,
                     ResMut<SimRng> rng, ProjectileQuery projectiles, HitActors actors, WallTargets walls,
                     Query<Entity> entities, RewardQuery rewards, ProjectileMessages messages,
                     Local<ProjectileScratch> scratch, Commands commands) {
  ProjectileScratch& s = *scratch;
  s.rewards.clear();

  // Actors neither move nor change posture during the sweep, so their boxes are taken once.
  s.actors.clear();
  for (auto a : actors) s.actors.emplace_back(a.entity, actor_box(a.at.translation, a.posture));

  Sweep sweep(time->delta_secs(), map ? &map->get() : nullptr, geometry.get(), rng.get_mut(), actors, walls, entities,
              messages, s, commands);
  for (auto p : projectiles) sweep.process(p);
  // Paid after the loop, so no reward changes anything while projectiles are still being
  // processed.
  apply_hit_rewards(rewards, s.rewards, messages.kills, messages.rewards);
}

}  // namespace brindlemar::sim::combat
