/*
 * Simulates the particles of one system, one step at a time. step first carries old particles and
 * field frames into the new space, then retires, moves and pushes the survivors, and lastly emits
 * new ones into the room left. SystemState holds what must last between steps: the particles, the
 * field frames, the fraction of a birth still owed and the generator state. reset_fields must have
 * filled the frames before forces can act, and the order of random draws is part of the result.
 */
#include "client/effects/nif_effect/particles.hpp"

#include <cmath>

#include "client/effects/nif_effect/tracks.hpp"
#include "core/num.hpp"

namespace brindlemar::client::nif_effect {

using engine::Vec3;

// The low 16 bits are dropped and the next 15 are scaled to 0 up to about 1, both ends included.
// From state 0 the new state is 2531011, whose upper bits are 38, so the draw is about 0.00116.
float draw(std::uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<float>((state >> 16) & 0x7FFFu) * 3.0518509e-5f;
}

// The order matters: apply_forces takes the first frames as gravity and the ones after them as
// bombs, by index.
void reset_fields(SystemState& state, const format::SystemDef& system) {
  state.field_frames.clear();
  for (const format::GravityDef& g : system.gravity) state.field_frames.push_back({to_vec3(g.position), to_vec3(g.direction)});
  for (const format::BombDef& b : system.bomb) state.field_frames.push_back({to_vec3(b.position), to_vec3(b.direction)});
}

// Solves for where the straight path meets each sphere, reflects there and spends the rest of dt
// at the new velocity. Example: from x = 0 at speed 4 for dt 1, a sphere of radius 1 at x = 3 is
// met at s = 2. With bounce 0.5 the velocity becomes -2, and the remaining 0.5 s ends at x = 1.
void move_part(std::span<const format::ColliderDef> colliders, Particle& p, float dt) {
  const Vec3 m = p.velocity * dt;
  const float h = glm::length(m);
  // The length is a divisor below, so tiny moves skip the collision test.
  if (colliders.empty() || h <= 0.0001f) {
    p.position += m;
    return;
  }
  const Vec3 k = m / h;
  // The first collider in list order that is reached wins, even if a later one is nearer.
  for (const format::ColliderDef& collider : colliders) {
    const Vec3 c = to_vec3(collider.centre);
    const float r2 = collider.radius * collider.radius;
    const Vec3 w = c - p.position;
    const float beta = glm::dot(k, w);
    const float delta2 = glm::dot(w, w);
    const bool outside = delta2 >= r2;
    // A particle outside or exactly on the sphere and heading away cannot hit it. This also lets
    // one that has just bounced leave the surface.
    if (outside && beta < 0.0f) continue;
    const float disc = r2 - delta2 + beta * beta;
    if (outside && disc < 0.0f) continue;
    const float root = std::sqrt(core::max_num(disc, 0.0f));
    // From outside the near crossing counts; from inside the far one does, so a sphere also works
    // as a container.
    const float s = outside ? beta - root : beta + root;
    if (s > h) continue;
    const Vec3 q = p.position + k * s;
    Vec3 n = (q - c) / collider.radius;
    if (!outside) n = -n;
    p.velocity = (p.velocity - 2.0f * glm::dot(p.velocity, n) * n) * collider.bounce;
    const float remaining = dt * (1.0f - s / h);
    p.position = q + p.velocity * remaining;
    return;
  }
  p.position += m;
}

void apply_forces(const format::SystemDef& system, std::span<const FieldFrame> frames, Particle& p, float dt, float t) {
  // Frames may be fewer than the records, so both counts are clamped to what is there.
  const std::size_t gravities = std::min(frames.size(), system.gravity.size());
  for (std::size_t i = 0; i < gravities; ++i) {
    const format::GravityDef& g = system.gravity[i];
    const FieldFrame& f = frames[i];
    Vec3 unit;
    float distance;
    // Type 1 is a point field: unit leads away from the centre and the subtraction below turns a
    // positive force into a pull. Other types push against one fixed direction.
    if (g.type_ == 1) {
      const Vec3 diff = p.position - f.position;
      distance = glm::length(diff);
      unit = distance == 0.0f ? diff : diff / distance;
    } else {
      unit = f.direction;
      distance = glm::dot(p.position, f.direction);
    }
    const float falloff = g.decay != 0.0f ? std::exp(-distance * g.decay) : 1.0f;
    p.velocity -= unit * (dt * 0.16f * g.force * falloff);
  }
  const std::size_t bombs = std::min(frames.size() - gravities, system.bomb.size());
  for (std::size_t i = 0; i < bombs; ++i) {
    const format::BombDef& b = system.bomb[i];
    const FieldFrame& f = frames[gravities + i];
    // Only the part of this step in which the bomb is active counts, so the total push does not
    // hang on the frame rate. With start 1.0, duration 0.5, t 1.1 and dt 0.2 the overlap is 0.1.
    const float overlap = core::min_num(b.start + b.duration, t) - core::max_num(b.start, t - dt);
    if (!(overlap > 0.0f)) continue;
    const Vec3 r = p.position - f.position;
    const float rho = glm::length(r);
    // The cut-off uses the full distance from the centre, while the falloff below uses the
    // distance that fits the symmetry.
    if (b.decay_type != 0 && rho > b.decay) continue;
    Vec3 direction;
    float distance;
    // 0 pushes outward from a point, 2 away from a plane on the particle's own side, and the rest
    // outward from an axis.
    switch (b.symmetry) {
      case 0:
        direction = r / rho;
        distance = rho;
        break;
      case 2: {
        const float side = glm::dot(f.direction, r);
        direction = side >= 0.0f ? f.direction : -f.direction;
        distance = std::fabs(side);
        break;
      }
      default: {
        const Vec3 across = r - f.direction * glm::dot(r, f.direction);
        distance = glm::length(across);
        direction = distance > 0.0f ? across / distance : across;
        break;
      }
    }
    float falloff = 1.0f;
    if (b.decay_type == 1) falloff = (b.decay - distance) / b.decay;
    else if (b.decay_type == 2) falloff = std::exp(-distance / b.decay);
    p.velocity += direction * overlap * falloff * b.delta_v;
  }
}

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// Velocities and directions take only the 3x3 part of the matrix, as the translation must not
// change them.
void carry(SystemState& state, const engine::Mat4& d) {
  const engine::Mat3 turn(d);
  for (Particle& p : state.particles) {
    p.position = Vec3(d * engine::Vec4(p.position, 1.0f));
    p.velocity = turn * p.velocity;
  }
  for (FieldFrame& f : state.field_frames) {
    f.position = Vec3(d * engine::Vec4(f.position, 1.0f));
    f.direction = turn * f.direction;
  }
}

// Removes by swapping in the last particle, so the index stays put and the swapped one is tested
// too. With life 1, a particle aged 0.95 at dt 0.1 is replaced by one aged -0.05, which step then
// ages to 0.05. The replacement is tested here as well; the generation limit ends the chain.
void retire(SystemState& state, const format::SystemDef& system, float dt) {
  const double life = static_cast<double>(system.params.life);
  auto& list = state.particles;
  for (std::size_t i = 0; i < list.size();) {
    if (!(static_cast<double>(list[i].age) + static_cast<double>(dt) > life)) {
      ++i;
      continue;
    }
    const Particle dead = list[i];
    list[i] = list.back();
    list.pop_back();
    if (system.spawn_on_death && dead.generation < system.spawn_on_death->generations) {
      Particle next = dead;
      next.age = dead.age - system.params.life;
      next.generation = dead.generation + 1;
      list.push_back(next);
    }
  }
}

// Whole births are returned and the fraction is kept for the next step: at rate 30 and dt 0.05 the
// first step gives 1 and carries 0.5, the next gives 2. With use_total, max_particles births are
// spread over one life instead. An emit_stop of -1 means no end.
std::size_t birth_count(SystemState& state, const format::SystemDef& system, float t, float dt) {
  const format::Params& p = system.params;
  if (!(p.emit_stop == -1.0f || t <= p.emit_stop)) return 0;
  const double per_step = system.use_total ? static_cast<double>(dt) / static_cast<double>(p.life) *
                                                 static_cast<double>(system.max_particles)
                                           : static_cast<double>(dt) * static_cast<double>(p.rate);
  const double b = per_step + static_cast<double>(state.birth_carry);
  std::uint64_t n = core::sat_cast<std::uint64_t>(std::floor(b));
  state.birth_carry = static_cast<float>(b - static_cast<double>(n));
  if (!std::isfinite(state.birth_carry)) state.birth_carry = 0.0f;
  const std::uint64_t live = state.particles.size();
  const std::uint64_t room = live >= system.max_particles ? 0 : system.max_particles - live;
  if (n > room) {
    n = room;
    // Dropping the fraction when the system is full keeps owed births from piling up.
    state.birth_carry = 0.0f;
  }
  return static_cast<std::size_t>(n);
}

// Each draw advances the shared generator, so adding, removing or reordering one changes every
// later particle. Draws go into named variables one at a time because C++ leaves the order of
// function arguments open.
Particle born(std::uint32_t& rng, const format::SystemDef& system, float dt) {
  const format::Params& p = system.params;
  Particle part;
  const float u1 = draw(rng);
  const auto sub_step =
      static_cast<float>(static_cast<double>(dt) - static_cast<double>(dt) * static_cast<double>(u1));
  // Half of speed_var to either side: speed 10 with speed_var 4 gives 8 to 12 along the emit axis.
  const float g = p.speed_var * (draw(rng) - 0.5f);
  // The value is unused, but the draw moves the sequence on.
  draw(rng);
  if (p.dir_mode == 3) {
    const float a = p.phi - p.spread_phi * (1.0f - 2.0f * draw(rng));
    const float b = p.theta - p.spread_theta * (1.0f - 2.0f * draw(rng));
    const float vx = 1.0f + g * (2.0f * draw(rng) - 1.0f);
    const float vy = 1.0f + g * (2.0f * draw(rng) - 1.0f);
    const float vz = 1.0f + g * (2.0f * draw(rng) - 1.0f);
    part.velocity = p.speed * Vec3(std::sin(a) * std::sin(b) * vx, std::sin(a) * std::cos(b) * vy, std::cos(a) * vz);
  } else {
    const Vec3 axis = to_vec3(p.emit_axis);
    const float len = glm::length(axis);
    part.velocity = len > 0.0f && std::isfinite(len) ? axis / len * (p.speed + g) : Vec3(0.0f);
  }
  const format::SpinDef spin = system.spin.value_or(format::SpinDef{});
  if (p.spin_axis_fixed != 0.0f) {
    part.spin_axis = to_vec3(spin.axis);
  } else {
    const float x = 2.0f * draw(rng) - 1.0f;
    const float y = 2.0f * draw(rng) - 1.0f;
    const float z = 2.0f * draw(rng) - 1.0f;
    const Vec3 axis(x, y, z);
    const float len = glm::length(axis);
    part.spin_axis = len > 0.000001f ? axis / len : Vec3(0.0f);
  }
  part.spin = p.dir_mode == 1 ? kTwoPi * draw(rng) : 0.0f;
  const float period = spin.time * (1.0f + spin.var * draw(rng));
  // A period near zero means no spin rather than a huge rate.
  part.spin_rate = std::fabs(period) < 0.0001f ? 0.0f : kTwoPi / period;
  const float ux = draw(rng);
  const float uy = draw(rng);
  part.position = Vec3((ux - 0.5f) * p.width, (uy - 0.5f) * p.length, 0.0f);
  part.age = sub_step;
  return part;
}

}  // namespace

void step(SystemState& state, const format::SystemDef& system, const std::optional<engine::Mat4>& d, float t, float dt) {
  if (d) carry(state, *d);
  retire(state, system, dt);
  for (Particle& p : state.particles) {
    // Moving comes before the forces, so a push changes the position only from the next step on.
    move_part(system.colliders, p, dt);
    apply_forces(system, state.field_frames, p, dt, t);
    p.stepped = true;
    p.previous_spin = p.spin;
    p.spin += dt * p.spin_rate;
    if (p.spin > kTwoPi) p.spin -= kTwoPi;
    p.age += dt;
  }
  const std::size_t n = birth_count(state, system, t, dt);
  std::uint32_t rng = state.rng;
  for (std::size_t i = 0; i < n; ++i) {
    Particle part = born(rng, system, dt);
    // A newborn is moved and pushed only for the part of the step it has lived, which spreads
    // births along the path instead of bunching them.
    move_part(system.colliders, part, part.age);
    apply_forces(system, state.field_frames, part, part.age, t);
    state.particles.push_back(part);
  }
  state.rng = rng;
  state.last_time = t;
}

}  // namespace brindlemar::client::nif_effect
