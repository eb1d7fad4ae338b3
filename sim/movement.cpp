#include "sim/movement.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <span>

#include "core/num.hpp"
#include "core/vec.hpp"
#include "engine/base/log.hpp"
#include "sim/ecs.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::sim::movement {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNoDirection = 0.000001f;  // also the lateral tolerance of running straight ahead
constexpr float kWallEps = 0.00001f;
constexpr float kLongestAccelStep = 0.2f;
constexpr float kNeutralJump = 150.0f;
constexpr float kGroundStepLimit = 4.0f;
constexpr float kAirIdleBrake = 0.25f;

// ---------------------------------------------------------------------------------------------
// Small rules shared by the systems

// Dead while the respawn timer runs; without one, while health is at or below 0.
bool frozen_dead(const Respawning* respawning, const Health* health) {
  if (respawning) return respawning->remaining > 0.0f;
  return health && health->current <= 0.0f;
}

// A ground-following projectile is moved by the combat rules.
bool ground_step_valid(const ProjectileGroundStep* g) { return g && g->step > 0.0f && g->step <= kGroundStepLimit; }

const MapDef* map_of(const std::optional<Res<MapDef>>& map) { return map ? &**map : nullptr; }
const TileGrid* grid_of(const MapDef* map) { return map && map->grid ? &*map->grid : nullptr; }
std::span<const WallShape> walls_of(const std::optional<Res<WallGeometry>>& walls) {
  if (!walls) return {};
  return (*walls)->shapes;
}

float lower_to(float v, float hi) { return v > hi ? hi : v; }
float raise_to(float v, float lo) { return v < lo ? lo : v; }
// Raise to lo, then lower to hi; a NaN value stays NaN.
float clamp_to(float v, float lo, float hi) { return lower_to(raise_to(v, lo), hi); }

bool finite3(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void warn_non_finite_factor_once() {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  ENGINE_WARN("movement: a Slow or Speed effect with a non-finite value is ignored (logged once)");
}

// What the status list says about movement this tick.
struct MoveEffects {
  float slow = 1.0f;           // product of the slow factors, in [0, 1]
  float speed_percent = 0.0f;  // largest Speed percent, at least 0
  bool stun = false;
  std::optional<float> levitate;  // largest active Levitate speed
  std::optional<float> airwalk;   // largest active AirWalk speed
};

bool active_value(const ActiveEffect& e, float value) {
  return e.remaining > 0.0f && std::isfinite(value) && value > 0.0f;
}

void offer_largest(std::optional<float>& best, float v) {
  if (!best || v > *best) best = v;
}

MoveEffects read_effects(const StatusEffects* effects) {
  MoveEffects out;
  if (!effects) return out;
  // Slow and Speed count whatever their time left; the other kinds only while active.
  for (const ActiveEffect& e : effects->active) {
    if (const auto* s = e.effect.get_if<StatusEffect::Slow>()) {
      if (!std::isfinite(s->factor)) {
        warn_non_finite_factor_once();
        continue;
      }
      out.slow *= clamp_to(s->factor, 0.0f, 1.0f);
    } else if (const auto* s = e.effect.get_if<StatusEffect::Speed>()) {
      if (!std::isfinite(s->percent)) {
        warn_non_finite_factor_once();
        continue;
      }
      out.speed_percent = core::max_num(out.speed_percent, s->percent);
    } else if (e.effect.get_if<StatusEffect::Stun>()) {
      out.stun = true;
    } else if (const auto* l = e.effect.get_if<StatusEffect::Levitate>()) {
      if (active_value(e, l->speed)) offer_largest(out.levitate, l->speed);
    } else if (const auto* a = e.effect.get_if<StatusEffect::AirWalk>()) {
      if (active_value(e, a->speed)) offer_largest(out.airwalk, a->speed);
    }
  }
  out.slow = clamp_to(out.slow, 0.0f, 1.0f);
  return out;
}

bool has_active(const StatusEffects* effects, StatusEffectKind kind) {
  if (!effects) return false;
  for (const ActiveEffect& e : effects->active) {
    if (e.effect.kind() != kind) continue;
    if (const auto* l = e.effect.get_if<StatusEffect::Levitate>(); l && active_value(e, l->speed)) return true;
    if (const auto* a = e.effect.get_if<StatusEffect::AirWalk>(); a && active_value(e, a->speed)) return true;
  }
  return false;
}

template <class Payload>
std::optional<float> first_percent(const StatusEffects* effects) {
  if (!effects) return std::nullopt;
  for (const ActiveEffect& e : effects->active)
    if (const auto* p = e.effect.get_if<Payload>()) return p->percent;
  return std::nullopt;
}

// Removes every entry of the kind; marks the list changed only when something went.
template <class Payload>
void remove_all(Mut<StatusEffects>& effects) {
  const auto& list = effects.read().active;
  if (std::none_of(list.begin(), list.end(), [](const ActiveEffect& e) { return e.effect.get_if<Payload>(); }))
    return;
  std::erase_if(effects->active, [](const ActiveEffect& e) { return e.effect.get_if<Payload>() != nullptr; });
}

// ---------------------------------------------------------------------------------------------
// Conjured walls seen from an actor

// A wall covers a point when the point lies over its footprint grown by the actor's radius.
bool covers(const WallShape& wall, Vec3 p) {
  const Vec3 local = wall.to_local(p);
  return std::fabs(local.x) <= wall.half_extents.x + kActorRadius &&
         std::fabs(local.z) <= wall.half_extents.z + kActorRadius;
}

float wall_top(const WallShape& wall) { return wall.position.y + 2.0f * wall.half_extents.y; }

// Tops of covering walls under the feet raise the floor; with `ceilings`, bases of covering walls
// over the head lower the top.
Surface room_with_walls(Surface room, std::span<const WallShape> walls, Vec3 centre, bool ceilings) {
  const float feet = centre.y - 1.0f;
  const float head = centre.y + 1.0f;
  for (const WallShape& w : walls) {
    if (!covers(w, centre)) continue;
    const float top = wall_top(w);
    if (top <= feet + kWallEps) room.floor = core::max_num(room.floor, top);
    if (ceilings && w.position.y >= head - kWallEps) room.top = core::min_num(room.top, w.position.y);
  }
  return room;
}

bool walls_allow(std::span<const WallShape> walls, Vec3 from, Vec3 to) {
  return walls.empty() || WallGeometry::movement_clear(walls, from, to);
}

// The floor and ceiling around an actor: the terrain's clearance (open flat ground without a grid
// or where the grid gives none) with the covering walls.
Surface actor_room(const TileGrid* grid, std::span<const WallShape> walls, Vec3 centre) {
  Surface room{0.0f, kInf};
  if (grid)
    if (auto c = grid->clearance_at(centre, kActorRadius)) room = *c;
  return room_with_walls(room, walls, centre, true);
}

float body_height(const Posture* posture) { return posture && posture->crouched ? kCrouchedHeight : kStandingHeight; }

// ---------------------------------------------------------------------------------------------
// Horizontal sub-steps

bool tile_open(const TileGrid& grid, float x, float z) {
  const float col = std::floor((x - grid.origin().x) * 0.5f);
  const float row = std::floor((z - grid.origin().y) * 0.5f);
  if (!(col >= 0.0f && row >= 0.0f && col < static_cast<float>(grid.width()) &&
        row < static_cast<float>(grid.height())))
    return false;
  return grid.passable(core::sat_cast<std::int32_t>(col), core::sat_cast<std::int32_t>(row));
}

// The tiles under the four corners of the probe are inside the grid and passable.
bool corners_open(const TileGrid& grid, Vec3 p) {
  return tile_open(grid, p.x - kActorRadius, p.z - kActorRadius) &&
         tile_open(grid, p.x + kActorRadius, p.z - kActorRadius) &&
         tile_open(grid, p.x - kActorRadius, p.z + kActorRadius) &&
         tile_open(grid, p.x + kActorRadius, p.z + kActorRadius);
}

void warn_sub_step_cap_once(float vx, float vz) {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  ENGINE_WARN("movement: horizontal speed ({}, {}) needs more than {} sub-steps in one tick; capped (logged once)",
              vx, vz, kMaxSubSteps);
}

// Moves `pos` along x and z in sub-steps; `accept(from, candidate)` gives the accepted position
// (its height may change) or none, and a refused axis loses its velocity.
template <class Accept>
void move_horizontally(Vec3& pos, Mut<Velocity>& velocity, float dt, Accept&& accept) {
  const Vec3 v0 = velocity.read().value;
  const std::uint32_t n = sub_steps(dt, v0.x, v0.z);
  const float steps = static_cast<float>(n);
  const bool x_first = std::fabs(v0.x * dt) >= std::fabs(v0.z * dt);
  const int axes[2] = {x_first ? 0 : 2, x_first ? 2 : 0};
  for (std::uint32_t i = 0; i < n; ++i) {
    for (int axis : axes) {
      const float v = velocity.read().value[axis];
      Vec3 candidate = pos;
      candidate[axis] += v * dt / steps;
      if (const auto accepted = accept(pos, candidate)) {
        pos = *accepted;
      } else {
        velocity->value[axis] = 0.0f;
      }
    }
  }
}

void write_translation(Mut<Transform>& transform, Vec3 p) {
  if (transform.read().translation != p) transform->translation = p;
}

// Moves y by vy * dt within [floor + 1, max(top - h + 1, floor + 1)]; a clamped move stops vy.
float clamped_rise(float y, float& vy, float dt, Surface room, float h) {
  const float moved = y + vy * dt;
  const float lo = room.floor + 1.0f;
  const float hi = core::max_num(room.top - h + 1.0f, lo);
  const float clamped = clamp_to(moved, lo, hi);
  if (clamped != moved) vy = 0.0f;
  return clamped;
}

}  // namespace

std::uint32_t sub_steps(float dt, float vx, float vz) {
  const float reach = 8.0f * dt * core::max_num(std::fabs(vx), std::fabs(vz));
  const auto n = core::sat_cast<std::uint32_t>(std::ceil(reach));
  if (n < 1) return 1;
  if (n > kMaxSubSteps) {
    warn_sub_step_cap_once(vx, vz);
    return kMaxSubSteps;
  }
  return n;
}

// ---------------------------------------------------------------------------------------------
// Posture

void update_posture(std::optional<Res<MapDef>> map, std::optional<Res<WallGeometry>> walls,
                    Query<const MoveIntent&, Posture&, const Transform&, const StatusEffects*, const Health*,
                          const Respawning*>
                        actors) {
  const TileGrid* grid = grid_of(map_of(map));
  const auto shapes = walls_of(walls);
  for (auto [intent, posture, transform, effects, health, respawning] : actors) {
    const Vec3 p = transform.translation;
    const bool dead = respawning || (health && health->current <= 0.0f);
    const Surface room = actor_room(grid, shapes, p);
    const bool grounded = p.y <= room.floor + 1.0f + kGroundedTolerance;
    const bool may_crouch = grounded && !dead && !(grid && grid->in_levitator(p)) &&
                            !has_active(effects, StatusEffectKind::Levitate) &&
                            !has_active(effects, StatusEffectKind::AirWalk);
    bool crouched = false;
    if (may_crouch) crouched = intent.descend || room.top - room.floor < kStandUpRoom;
    posture.set_if_neq(Posture{crouched});
  }
}

// ---------------------------------------------------------------------------------------------
// The movement wish

void apply_move_intent(Res<FixedTime> time, std::optional<Res<MapDef>> map, std::optional<Res<WallGeometry>> walls,
                       Query<IntentMover> actors) {
  const float dt = time->delta_secs();
  const MapDef* def = map_of(map);
  const bool closed = is_channel_map(def);
  const TileGrid* grid = grid_of(def);
  const auto shapes = walls_of(walls);

  for (auto a : actors) {
    if (closed && frozen_dead(a.respawning, a.health)) {
      a.velocity = Velocity{};
      continue;
    }
    if ((a.intent.jump || a.intent.descend) && a.effects) {
      // Marked even when there was none to remove.
      std::erase_if(a.effects->active, [](const ActiveEffect& e) { return e.effect.get_if<StatusEffect::AirWalk>(); });
    }
    const StatusEffects* list = a.effects ? &a.effects.read() : nullptr;
    const MoveEffects fx = read_effects(list);

    if ((a.casting && a.casting->remaining >= 0.0f) || fx.stun) {
      a.velocity->value.x = 0.0f;
      a.velocity->value.z = 0.0f;
      continue;
    }

    // Floor under the probe; wall tops under the feet count as floor.
    const Vec3 p = a.transform.translation;
    Surface room{0.0f, kInf};
    if (grid)
      if (auto c = grid->clearance_at(p, kActorRadius)) room = *c;
    room = room_with_walls(room, shapes, p, false);

    const bool grounded = p.y <= room.floor + 1.0f + kGroundedTolerance;
    const bool in_lift = grid && grid->in_levitator(p);
    const bool levitating = fx.levitate.has_value();
    const bool airwalking = fx.airwalk.has_value();
    const bool crouched = a.posture && a.posture->crouched;
    const bool airborne =
        grounded ? a.intent.jump && !crouched && !in_lift && !levitating : !in_lift && !levitating;
    const bool walking = !in_lift && !levitating && !airborne && !airwalking;
    const bool crouch_walking = walking && crouched;

    const float yaw = std::isfinite(a.intent.yaw) ? a.intent.yaw : 0.0f;
    const float s = std::sin(yaw);
    const float c = std::cos(yaw);
    const float wx = a.intent.wish_dir.x;
    const float wz = a.intent.wish_dir.z;
    const bool straight_ahead = -wx * s - wz * c > kNoDirection && std::fabs(wx * c - wz * s) < kNoDirection;
    const bool running =
        walking && !crouched && a.intent.run && (!a.channel || a.channel->is_idle()) && straight_ahead;

    const float m = (1.0f + fx.speed_percent / 100.0f) * fx.slow;
    float forward = a.config.speed;
    float lateral = a.config.speed;
    if (airwalking) {
      forward = lateral = *fx.airwalk;
    } else if (airborne) {
      forward = lateral = kAirSpeed;
    } else if (crouch_walking) {
      forward = kCrouchForwardSpeed;
      lateral = kCrouchLateralSpeed;
    } else if (running) {
      forward = run_speed(a.config.speed);
      // Badly hurt runners slow down.
      if (a.health && !a.respawning && a.health->current > 0.0f && std::isfinite(a.health->current)) {
        const float cur = a.health->current;
        const float max = a.health->maximum(list);
        if (std::isfinite(max) && max > 0.0f && cur < 0.25f * max) {
          forward *= 0.95f;
          forward -= forward * (0.25f * max - cur) / max;
        }
      }
    }
    forward *= m;
    lateral *= m;
    const float backward_limit = -(kBackwardFraction * forward);

    Vec3& v = a.velocity->value;
    const bool direct =
        a.respawning || (a.health && a.health->current <= 0.0f) || in_lift || levitating || airwalking;
    if (direct) {
      float dx = 0.0f;
      float dz = 0.0f;
      const float sq = wx * wx + wz * wz;
      if (std::isfinite(wx) && std::isfinite(wz) && sq > kNoDirection) {
        const float len = std::sqrt(sq);
        dx = wx / len * forward;
        dz = wz / len * forward;
      }
      if (walking) {
        const float fwd = -dx * s - dz * c;
        if (fwd < backward_limit) {
          // Slide along the facing until the backward part is at the limit.
          const float k = backward_limit - fwd;
          dx -= k * s;
          dz -= k * c;
        }
      }
      v.x = dx;
      v.z = dz;
    } else {
      const Vec3 cur = finite3(v) ? v : Vec3(0.0f);
      const float vf = -cur.x * s - cur.z * c;
      const float vl = cur.x * c - cur.z * s;
      const float f = -wx * s - wz * c;
      const float l = wx * c - wz * s;
      const float n = core::max_num(std::fabs(f), std::fabs(l));
      float tf = 0.0f;
      float tl = 0.0f;
      if (std::isfinite(wx) && std::isfinite(wz) && n > kNoDirection) {
        tf = forward * (f / n);
        tl = lateral * (l / n);
      }
      if (walking) tf = raise_to(tf, backward_limit);

      const float a = (crouch_walking ? kCrouchAcceleration : airborne ? kAirAcceleration : kGroundAcceleration) *
                      fx.slow;
      const float step = core::min_num(dt, kLongestAccelStep);
      float forward_limit = a * step;
      if (airborne && std::fabs(tf) <= kNoDirection) forward_limit *= kAirIdleBrake;
      const float lateral_limit = 2.0f * a * step;
      float nf = vf + clamp_to(tf - vf, -forward_limit, forward_limit);
      float nl = vl + clamp_to(tl - vl, -lateral_limit, lateral_limit);
      const float hi = core::max_num(forward, 0.0f);
      const float lo = walking ? core::min_num(backward_limit, 0.0f) : -hi;
      nf = clamp_to(nf, lo, hi);
      const float side = core::max_num(lateral, 0.0f);
      nl = clamp_to(nl, -side, side);
      v.x = c * nl - s * nf;
      v.z = -s * nl - c * nf;
    }

    // Jumps.
    const bool may_jump =
        grounded && !in_lift && !levitating && !crouched && (!a.health || a.health->current > 0.0f);
    if (!may_jump) continue;
    std::optional<float> term;
    if (a.intent.jump) {
      if (const auto p = first_percent<StatusEffect::ImprovedJump>(list)) {
        term = kNeutralJump * (1.0f + *p / 100.0f);
        remove_all<StatusEffect::ImprovedJump>(a.effects);
      } else if (a.attributes) {
        const int raw = (*a.attributes)[Attributes::Strength];
        const int strength = raw < 150 ? raw : 150;
        term = static_cast<float>(150 + (3 * strength - 150) / 10);
      } else {
        term = kNeutralJump;
      }
    } else if (const auto p = first_percent<StatusEffect::Jump>(list)) {
      term = kNeutralJump * (1.0f + *p / 100.0f);
      remove_all<StatusEffect::Jump>(a.effects);
    }
    if (term) v.y = a.config.jump_speed * *term / kNeutralJump;
  }
}

// ---------------------------------------------------------------------------------------------
// Vertical forces

void apply_vertical_motion(Res<FixedTime> time, std::optional<Res<MapDef>> map,
                           Query<VerticalMover> actors) {
  const float dt = time->delta_secs();
  const MapDef* def = map_of(map);
  const bool closed = is_channel_map(def);
  const TileGrid* grid = grid_of(def);
  for (auto a : actors) {
    if (closed && frozen_dead(a.respawning, a.health)) {
      a.velocity = Velocity{};
      continue;
    }
    const MoveEffects fx = read_effects(a.effects);
    const bool in_lift = grid && grid->in_levitator(a.transform.translation);
    float& vy = a.velocity->value.y;
    if (!in_lift && !fx.levitate) {
      if (fx.airwalk) vy = 0.0f;
      else vy -= a.config.gravity * dt;
      continue;
    }
    const float u = fx.levitate ? *fx.levitate : kLiftSpeed;
    const float limit = u * (1.0f + fx.speed_percent / 100.0f) * fx.slow;
    const int d = a.intent ? int{a.intent->jump} - int{a.intent->descend} : 0;
    const float target = static_cast<float>(d) * limit;
    const float rate = d != 0 ? (in_lift ? kLiftSpeed : 2.0f * u) * fx.slow : limit;
    vy = clamp_to(vy, -limit, limit);
    const float reach = rate * dt;
    vy += clamp_to(target - vy, -reach, reach);
  }
}

void apply_projectile_gravity(Res<FixedTime> time,
                              Query<const ProjectileGravity&, Velocity&, const ProjectileGroundStep*,
                                    engine::ecs::With<Projectile>>
                                  projectiles) {
  const float dt = time->delta_secs();
  for (auto [gravity, velocity, ground] : projectiles) {
    if (ground_step_valid(ground) && ground->grounded) {
      velocity->value.y = 0.0f;
    } else {
      velocity->value.y -= gravity.acceleration * dt;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Integration

void integrate_motion(Res<FixedTime> time, std::optional<Res<MapDef>> map, std::optional<Res<WallGeometry>> walls,
                      Query<MovingBody> bodies) {
  const float dt = time->delta_secs();
  const MapDef* def = map_of(map);
  const bool closed = is_channel_map(def);
  const TileGrid* grid = grid_of(def);
  const auto shapes = walls_of(walls);

  for (auto body : bodies) {
    if (body.is_actor && closed && frozen_dead(body.respawning, body.health)) {
      body.velocity = Velocity{};
      continue;
    }
    if (ground_step_valid(body.ground)) continue;
    const float h = body_height(body.posture);

    if (!body.is_actor || (!grid && shapes.empty())) {
      body.transform->translation += body.velocity.read().value * dt;
      continue;
    }

    Vec3 p = body.transform.read().translation;
    if (!grid) {
      // Flat ground with conjured walls.
      const Surface room = room_with_walls(Surface{0.0f, kInf}, shapes, p, true);
      float vy = body.velocity.read().value.y;
      p.y = clamped_rise(p.y, vy, dt, room, h);
      if (vy != body.velocity.read().value.y) body.velocity->value.y = vy;
      move_horizontally(p, body.velocity, dt, [&](Vec3 from, Vec3 to) -> std::optional<Vec3> {
        if (!walls_allow(shapes, from, to)) return std::nullopt;
        return to;
      });
      body.transform->translation = p;
      continue;
    }

    // Vertical first.
    if (grid->analytic_overlap(p, kActorRadius, 1.0f)) {
      body.velocity->value.y = 0.0f;  // inside a glacier solid: hold the height
    } else {
      float vy = body.velocity.read().value.y;
      float y = p.y + vy * dt;
      if (auto c = grid->clearance_at(p, kActorRadius)) {
        y = clamped_rise(p.y, vy, dt, room_with_walls(*c, shapes, p, true), h);
      }
      if (grid->analytic_actor_motion_clear(p, Vec3{p.x, y, p.z})) {
        p.y = y;
        if (vy != body.velocity.read().value.y) body.velocity->value.y = vy;
      } else {
        body.velocity->value.y = 0.0f;
      }
    }

    const bool open_start = corners_open(*grid, p);
    const Vec3 v = body.velocity.read().value;
    if (v.x != 0.0f || v.z != 0.0f) {
      // Away from terrain that holds the actor only solids and walls can stop it.
      auto lenient = [&](Vec3 from, Vec3 to) -> std::optional<Vec3> {
        if (!grid->analytic_actor_motion_clear(from, to)) return std::nullopt;
        if (!walls_allow(shapes, from, to)) return std::nullopt;
        return to;
      };
      move_horizontally(p, body.velocity, dt, [&](Vec3 from, Vec3 to) -> std::optional<Vec3> {
        if (grid->analytic_overlap(to, kActorRadius, 1.0f)) {
          if (open_start && !corners_open(*grid, to)) return std::nullopt;
          return lenient(from, to);
        }
        if (!open_start) return lenient(from, to);
        const auto room = grid->clearance_at(to, kActorRadius);
        if (!room) return std::nullopt;
        const float feet = to.y - 1.0f;
        if (!(feet + h <= room->top && room->floor <= feet + kStepHeight && room->top - room->floor >= h))
          return std::nullopt;
        if (!walls_allow(shapes, from, to)) return std::nullopt;
        to.y = core::max_num(to.y, room->floor + 1.0f);  // walking up a step
        if (!grid->analytic_actor_motion_clear(from, to)) return std::nullopt;
        return to;
      });
    }
    write_translation(body.transform, p);
  }
}

void ground_clamp(std::optional<Res<MapDef>> map, std::optional<Res<WallGeometry>> walls,
                  Query<Transform&, Velocity&, const Respawning*, const Health*, const Posture*,
                        engine::ecs::With<MoveConfig>>
                      actors) {
  const MapDef* def = map_of(map);
  const bool closed = is_channel_map(def);
  const TileGrid* grid = grid_of(def);
  const auto shapes = walls_of(walls);
  for (auto [transform, velocity, respawning, health, posture] : actors) {
    if (closed && frozen_dead(respawning, health)) {
      velocity = Velocity{};
      continue;
    }
    const Vec3 p = transform.read().translation;
    if (grid && grid->analytic_overlap(p, kActorRadius, 1.0f)) {
      velocity->value.y = 0.0f;
      continue;
    }
    const Surface room = actor_room(grid, shapes, p);
    const float h = body_height(posture);
    float y = p.y;
    if (y <= room.floor + 1.0f) {
      y = room.floor + 1.0f;
      if (velocity.read().value.y < 0.0f) velocity->value.y = 0.0f;
    }
    if ((y - 1.0f) + h > room.top) {
      y = core::max_num(room.top - h + 1.0f, room.floor + 1.0f);
      velocity->value.y = core::min_num(velocity.read().value.y, 0.0f);
    }
    write_translation(transform, Vec3{p.x, y, p.z});
  }
}

}  // namespace brindlemar::sim::movement
