/*
 * Turns flight time into particles. For each moving projectile emit_trails adds dt times the rate
 * to an accumulator and spends every whole unit on one call of a style function, spread backwards
 * along the path. trail_shape settles the style, radius and rate beforehand, and an Emission
 * carries place, direction and spacing to the style. Fractions stay in the projectile's
 * TrailEmitter for the next frame, so the average rate does not depend on the frame rate.
 */
#include "client/effects/vfx/trails.hpp"

#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "client/effects/spell_motion_dispatch/projectile_pose.hpp"
#include "client/effects/vfx/bolts.hpp"
#include "core/num.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
using engine::Quat;
using engine::Vec3;
using spell_motion::MotionMode;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;
constexpr std::array<std::string_view, 3> kGlinting = {"ice_shards_i", "ice_shards_ii", "reflective_ice_i"};

// Draws in the order the values are named.
struct Draws {
  VfxSpawner& spawner;
  float u() { return spawner.draw(); }
  Vec3 direction() {
    // An even spread of heights together with an even angle covers the sphere evenly, without
    // crowding at the poles. A draw of 0.75 gives y = 0.5 and a ring radius of 0.87. The max keeps
    // rounding from putting a negative number under the root.
    const float y = 2.0f * u() - 1.0f;
    const float phi = kTwoPi * u();
    const float r = std::sqrt(std::max(1.0f - y * y, 0.0f));
    return Vec3(std::cos(phi) * r, y, std::sin(phi) * r);
  }
  // (scale) x a random unit direction, the scale drawn first.
  Vec3 scaled(float base, float span) {
    // A statement of its own, because C++ does not fix the order in which the two factors of a
    // product are evaluated.
    const float s = base + span * u();
    return s * direction();
  }
};

Particle trail_particle(std::uint32_t row, Vec3 velocity, float life, float gravity, float drag, float start, float end) {
  Particle p;
  p.palette_row = row;
  p.velocity = velocity;
  // Both start equal, so the remaining fraction that drives size and fade begins at 1.
  p.remaining = p.lifetime = life;
  p.gravity = gravity;
  p.drag = drag;
  p.start_size = start;
  p.end_size = end;
  return p;
}

struct Emission {
  Vec3 translation;
  Vec3 d;
  Vec3 point;  // behind the projectile, for every style but the vortex
  float spacing = 0;
  float k = 0;
  std::uint32_t row = 0;
};

void ember_stream(Draws& r, const SpellLook& look, const Emission& e) {
  const Vec3 at = e.point + r.scaled(0.0f, 0.08f);
  // About one emission in six is a spark: faster, smaller and pulled down by positive gravity. The
  // rest are embers, whose negative gravity lifts them.
  if (r.u() < 0.16f) {
    const float life = look.trail_life * (0.35f + 0.25f * r.u());
    const Vec3 velocity = r.scaled(1.5f, 2.0f) - 1.2f * e.d;
    const float size = look.trail_size * (0.03f + 0.02f * r.u());
    r.spawner.particle(at, trail_particle(e.row, velocity, life, 5.0f, 1.0f, size, 0.01f), false, 0.0f);
    return;
  }
  const float back = 0.3f + 0.9f * r.u();
  const Vec3 drift = r.scaled(0.2f, 0.5f);
  const Vec3 velocity = drift - back * e.d + Vec3(0.0f, 0.4f + 0.6f * r.u(), 0.0f);
  const float life = look.trail_life * (0.25f + 0.2f * r.u());
  const float size = look.trail_size * (0.1f + 0.08f * r.u());
  r.spawner.particle(at, trail_particle(e.row, velocity, life, -2.0f, 2.5f, size, 0.015f), false, 0.0f);
}

void double_helix(Draws& r, const SpellLook& look, const Emission& e, float& helix_angle) {
  // The angle grows with distance: one unit of path turns the helix by 1.1 pi, so a full turn
  // takes about 1.8 units. It lives in the emitter, so the strands join up across frames, and
  // wrapping keeps it small.
  helix_angle = core::rem_euclid(helix_angle + e.spacing * 1.1f * kPi, kTwoPi);
  const auto [b1, b2] = perpendicular_pair(e.d);
  const float rho = 0.3f * look.trail_size;
  // Two particles half a turn apart, one for each strand.
  for (const float theta : {helix_angle, helix_angle + kPi}) {
    const Vec3 out = b1 * std::cos(theta) + b2 * std::sin(theta);
    // The tangent of the circle at theta, at right angles to out; it makes the particles swirl the
    // way the angle advances.
    const Vec3 around = b2 * std::cos(theta) - b1 * std::sin(theta);
    const Vec3 velocity = 1.3f * around + 0.25f * out - 0.25f * e.d;
    const float life = look.trail_life * (0.7f + 0.4f * r.u());
    const float size = look.trail_size * (0.05f + 0.04f * r.u());
    r.spawner.particle(e.point + rho * out, trail_particle(e.row, velocity, life, 0.0f, 1.4f, size, 0.008f), false, 0.0f);
  }
}

void drifting_mist(Draws& r, const SpellLook& look, const Emission& e) {
  const Vec3 at = e.point + r.scaled(0.0f, 0.06f);
  // Three in five are small falling flecks, the others larger puffs that rise slowly and are
  // braked harder.
  if (r.u() < 0.6f) {
    const Vec3 drift = r.scaled(0.8f, 1.2f);
    const float back = 0.4f + 0.6f * r.u();
    const Vec3 velocity = drift - back * e.d + Vec3(0.0f, 0.3f + 0.7f * r.u(), 0.0f);
    const float life = look.trail_life * (0.45f + 0.35f * r.u());
    const float size = look.trail_size * (0.035f + 0.025f * r.u());
    r.spawner.particle(at, trail_particle(e.row, velocity, life, 3.2f, 0.8f, size, 0.008f), false, 0.0f);
    return;
  }
  const Vec3 drift = r.scaled(0.15f, 0.35f);
  const Vec3 velocity = drift - (0.2f + 0.6f * r.u()) * e.d;
  const float life = look.trail_life * (0.2f + 0.15f * r.u());
  const float size = look.trail_size * (0.09f + 0.06f * r.u());
  r.spawner.particle(at, trail_particle(e.row, velocity, life, -0.8f, 2.2f, size, 0.012f), false, 0.0f);
}

void support_shimmer(Draws& r, const SpellLook& look, const Emission& e) {
  const Vec3 at = e.point + r.scaled(0.05f, 0.13f);
  const Vec3 drift = r.scaled(0.1f, 0.3f);
  const Vec3 rise(0.0f, 0.4f + 0.7f * r.u(), 0.0f);
  const Vec3 velocity = drift + rise - (0.2f + 0.3f * r.u()) * e.d;
  const float life = look.trail_life * (0.5f + 0.4f * r.u());
  const float size = look.trail_size * (0.05f + 0.05f * r.u());
  r.spawner.particle(at, trail_particle(e.row, velocity, life, -1.6f, 1.6f, size, 0.01f), false, 0.0f);
}

// Places a particle on a circle around the projectile, turned to face the flight, and sends it off
// along the tangent: at theta = 0 it sits at +x and moves towards -z. Life and size are fixed here
// and not taken from the look. HalfSpeed halves the swirl.
void vortex(Draws& r, const Emission& e, float radius, MotionMode mode) {
  const Quat turn = engine::scene::Transform{}.looking_at(e.d).rotation;
  const float theta = kTwoPi * r.u();
  const float s = mode == MotionMode::HalfSpeed ? 1.25f : 2.5f;
  const Vec3 at = e.translation - e.d * (e.spacing * e.k) + turn * Vec3(radius * std::cos(theta), 0.1f, radius * std::sin(theta));
  const Vec3 velocity = turn * Vec3(s * std::sin(theta), 1.2f, -s * std::cos(theta));
  r.spawner.particle(at, trail_particle(e.row, velocity, 0.5f, 0.0f, 0.0f, 0.035f, 0.008f), false, 0.0f);
}

}  // namespace

TrailShape trail_shape(const SpellLook& look, std::string_view model_id, MotionMode mode) {
  // The two whirling models replace the look's values only outside Current; style 0 leads to the
  // vortex in emit_trails.
  if (mode != MotionMode::Current) {
    if (model_id == "tornado") return {0, 0.5f, 40.0f};
    if (model_id == "whirlwind_i") return {0, 0.35f, 25.0f};
  }
  return {look.trail_style, look.trail_radius, look.trail_rate};
}

void emit_trails(ecs::Res<engine::app::Time<>> time, std::optional<ecs::Res<MotionMode>> mode, VfxSpawner spawner,
                 ecs::Query<TrailingProjectile, ecs::With<sim::Projectile>> projectiles) {
  const float dt = time->delta_secs();
  const std::optional<MotionMode> chosen = mode ? std::optional(**mode) : std::nullopt;
  Draws r{spawner};
  for (auto p : projectiles) {
    const std::optional<Vec3> d = flight_direction(p.velocity.value);
    if (!d) continue;
    const float speed = glm::length(p.velocity.value);
    const std::string model_id = p.visual.model_id.value_or(std::string());
    const MotionMode m = spell_motion_dispatch::projectile_mode_for(model_id, chosen);
    const SpellLook& look = visual_look(p.visual, art_overrides(spawner));
    const TrailShape shape = trail_shape(look, model_id, m);
    const Vec3 translation = p.transform.translation;

    TrailEmitter& emitter = *p.emitter;
    // At a rate of 40 and a frame of 1/60 s this adds 0.67: nothing on the first frame, one
    // emission on the second, with 0.33 carried over.
    emitter.accumulator += dt * shape.rate;
    Emission e{translation, *d, translation, 0.0f, 0.0f, look.particle_row + family_row_offset(look.family)};
    // Testing the rate as well keeps a leftover unit from reaching the division by a zero rate.
    for (std::uint32_t k = 0; shape.rate > 0.0f && emitter.accumulator >= 1.0f; ++k) {
      emitter.accumulator -= 1.0f;
      e.spacing = speed / shape.rate;
      e.k = static_cast<float>(k);
      // At speed 20 and rate 40 the spacing is 0.5, so two emissions in one frame sit 0.35 and
      // 0.85 behind the projectile.
      e.point = translation - *d * (e.spacing * e.k + 0.35f);
      switch (shape.style) {
        case 0: vortex(r, e, shape.radius, m); break;
        case 2: double_helix(r, look, e, emitter.helix_angle); break;
        case 3: drifting_mist(r, look, e); break;
        case 4: support_shimmer(r, look, e); break;
        default: ember_stream(r, look, e); break;
      }
    }

    const bool glints = chosen && *chosen != MotionMode::Current &&
                        std::find(kGlinting.begin(), kGlinting.end(), model_id) != kGlinting.end();
    if (!glints) continue;
    const float twinkle = *chosen == MotionMode::Proposed ? 20.0f : 10.0f;
    // Glints have a rate and an accumulator of their own, 30 a second, so they appear even when
    // the look's trail rate is zero.
    emitter.glint_accumulator += 30.0f * dt;
    for (std::uint32_t j = 0; emitter.glint_accumulator >= 1.0f; ++j) {
      emitter.glint_accumulator -= 1.0f;
      const Vec3 at = translation - *d * (speed / 30.0f * static_cast<float>(j) + 0.35f) + r.scaled(0.0f, 0.05f);
      spawner.particle(at, trail_particle(e.row, Vec3(0.0f), 0.5f, 0.0f, 0.0f, 0.12f, 0.024f), true, twinkle);
    }
  }
}

}  // namespace brindlemar::client::vfx
