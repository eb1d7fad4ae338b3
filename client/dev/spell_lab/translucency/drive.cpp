// The review's hands: the caster aims at the step's body and casts once, 2.35 s into each step,
// through its ordinary slot and cast intent; in the crossing phase the two friends walk to their
// goals.
#include <spdlog/spdlog.h>

#include <cmath>

#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/spell_lab/translucency/review.hpp"
#include "client/dev/spell_lab/translucency/systems.hpp"
#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::spell_lab::translucency {

using namespace engine;
namespace json = core::json;

namespace {

// Seconds from the first frame of a step, when the timer is armed, to its cast.
constexpr double kCastWait = 2.35;
// Arrival radius on the ground plane; height is ignored.
constexpr float kArrived = 0.28f;

struct Walker {
  using Fields = ecs::Fields<const scene::Transform&, sim::MoveIntent&>;
  const scene::Transform& transform;
  ecs::Mut<sim::MoveIntent> intent;
};

void stand(sim::MoveIntent& m) {
  m.wish_dir = Vec3(0.0f);
  m.run = false;
}

// Outside the crossing phase the friends are told to stand on each frame, so no earlier walk
// carries on. In phase 6 each heads for its goal until it is close enough.
void walk_friends(ecs::World& world, const Review& review) {
  auto walkers = ecs::query<Walker>(world);
  // The goals are the x and z of each other's spawn points in build_fixture, so the two change
  // places and pass near (-1.9, 0).
  const Vec2 goals[2] = {{-1.6f, 1.0f}, {-2.2f, -1.0f}};
  if (review.phase != 6) {
    for (ecs::Entity f : review.friends)
      if (auto w = walkers.get(f)) stand(*w->intent);
    return;
  }
  auto a = walkers.get(review.friends[0]);
  auto b = walkers.get(review.friends[1]);
  if (!a || !b) return;
  Walker* both[2] = {&*a, &*b};
  bool arrived = true;
  for (int i = 0; i < 2; ++i) {
    const Vec3 p = both[i]->transform.translation;
    arrived = arrived && glm::length(goals[i] - Vec2(p.x, p.z)) < kArrived;
  }
  for (int i = 0; i < 2; ++i) {
    const Vec3 p = both[i]->transform.translation;
    const Vec2 r = goals[i] - Vec2(p.x, p.z);
    sim::MoveIntent& m = *both[i]->intent;
    m.run = false;
    // Yaw 0 faces negative z, hence both minus signs. For the first friend's opening offset (0.6,
    // 2.0) this gives about -2.85 radians.
    m.yaw = std::atan2(-r.x, -r.y);
    const float u = glm::length(r);
    // Each friend stops on its own inside the radius, so the first to arrive waits for the other.
    if (arrived || u < kArrived || !std::isfinite(1.0f / u)) m.wish_dir = Vec3(0.0f);
    else m.wish_dir = Vec3(r.x / u, 0.0f, r.y / u);
  }
}

}  // namespace

// Runs the aim and the single cast of the current step, and stops altogether once the review has
// finished or failed. It never advances the step itself: observe() does that and clears
// step_timer, which makes the next call here start a new wait.
void drive(ecs::World& world) {
  auto& review = world.resource<Review>();
  if (review.finished || review.failure) return;
  const double now = world.resource<app::Time<app::Real>>().elapsed_secs_f64();
  // Children casts four times in phase 1; Crowd casts six times in phase 2 and six more in phase
  // 9.
  const bool casting = review.mode == Mode::Children ? review.phase == 1 && review.step < 4
                                                      : (review.phase == 2 || review.phase == 9) && review.step < 6;
  if (casting) {
    auto transforms = ecs::query<const scene::Transform&>(world);
    const auto* target = transforms.get(review.step_target());
    const auto* caster = transforms.get(review.caster);
    if (!target || !caster) {
      review.failure = "cast actor disappeared";
      ENGINE_ERROR("translucency-next: {}", *review.failure);
    } else {
      // Children uses a fixed direction, 30 degrees down along positive x, which works out to a
      // yaw of -pi/2 and a pitch of about -0.52.
      Vec3 d(0.8660254f, -0.5f, 0.0f);
      if (review.mode == Mode::Crowd) {
        const Vec3 r = target->translation - caster->translation;
        const float inv = 1.0f / glm::length(r);
        // If caster and target share a position the inverse is infinite, and a zero vector is used
        // so that no NaN reaches the look angles.
        d = std::isfinite(inv) && inv > 0.0f ? r * inv : Vec3(0.0f);
      }
      auto& look = world.resource<LookState>();
      look.yaw = std::atan2(-d.x, -d.z);
      look.pitch = std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
      world.resource<SelectedSpell>().value = review.step_slot();
      // Arming the timer also clears requested, which makes events() disregard messages until this
      // step's own cast is asked for.
      if (!review.step_timer) {
        review.step_timer = now;
        review.requested = false;
      }
      auto intent = ecs::query<sim::CastIntent&>(world).get(review.caster);
      // Aim and slot have been held for the whole wait by now. If the caster has no CastIntent,
      // requested stays false and the next frame tries again.
      if (now - *review.step_timer >= kCastWait && !review.requested && intent) {
        intent->fire = true;
        review.requested = true;
        review.events.push_back(json::Object{{"kind", "normal-cast-request"},
                                             {"step", review.reported_step()},
                                             {"slot", review.step_slot()},
                                             {"target", rune_review::vec_json(target->translation)},
                                             {"real", now}});
      }
    }
  }
  if (review.mode == Mode::Crowd && !review.friends_removed) walk_friends(world, review);
}

}  // namespace brindlemar::client::spell_lab::translucency
