// The review's eyes and its clock: once the fixture's scenes are in, every frame checks the actors,
// takes the visual-effect snapshot, keeps the maxima and the periodic counts, and moves the mode's
// phases: samples, captures at their moments, and the end.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "client/camera/camera.hpp"
#include "client/dev/spell_lab/translucency/checks.hpp"
#include "client/dev/spell_lab/translucency/evidence.hpp"
#include "client/dev/spell_lab/translucency/systems.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/log.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab::translucency {

using namespace engine;
namespace json = core::json;

namespace {

constexpr const char* kDeadline = "finite90s review deadline; incomplete events/captures are failure";

// Transform is required but the other parts are pointers, so an entity that lacks one is still
// found and can be judged by the caller.
struct Actor {
  using Fields = ecs::Fields<const scene::Transform&, const sim::Velocity*, const sim::Health*,
                             const sim::StatusEffects*>;
  const scene::Transform& transform;
  const sim::Velocity* velocity;
  const sim::Health* health;
  const sim::StatusEffects* effects;
};

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Waits for two separate things: the avatars' scene instances must be spawned, and every effect
// model must be loaded with its dependencies. Otherwise early casts could show missing effects
// that are merely still loading.
bool fixture_ready(ecs::World& world, const Review& review) {
  const auto& spawner = world.resource<scene::SceneSpawner>();
  auto instances = ecs::query<const scene::SceneInstance&>(world);
  for (ecs::Entity body : review.bodies) {
    const auto* instance = instances.get(body);
    if (!instance || !spawner.instance_is_ready(instance->id)) return false;
  }
  const auto& server = world.resource<asset::AssetServer>();
  return std::all_of(review.scene_models.begin(), review.scene_models.end(),
                     [&](const auto& h) { return server.is_loaded_with_dependencies(h); });
}

// The caster and the target must stay alive to the end. The friends are checked only until the
// review removes them itself; without that exception their planned despawn would count as a
// failure.
bool actors_valid(ecs::World& world, const Review& review) {
  auto actors = ecs::query<Actor>(world);
  std::vector<ecs::Entity> tracked = {review.caster, review.target};
  if (!review.friends_removed) tracked.insert(tracked.end(), review.friends.begin(), review.friends.end());
  for (ecs::Entity e : tracked) {
    const auto a = actors.get(e);
    if (!a || !a->velocity || !a->health || !finite(a->transform.translation) || !finite(a->velocity->value) ||
        !std::isfinite(a->health->current) || !(a->health->current > 0.0f))
      return false;
  }
  return true;
}

// The simulation's half of the proof that the buffs hold; support_ready covers the visible half.
bool all_effects(ecs::World& world, const Review& review) {
  auto actors = ecs::query<Actor>(world);
  for (ecs::Entity f : review.friends) {
    const auto a = actors.get(f);
    if (!a || !a->health || !a->effects || !carries_resistances(a->health->current, *a->effects)) return false;
  }
  return true;
}

std::optional<Vec3> position(ecs::World& world, ecs::Entity e) {
  const auto* t = ecs::query<const scene::Transform&>(world).get(e);
  return t ? std::optional<Vec3>(t->translation) : std::nullopt;
}

// Each field keeps its own peak, so the values may come from different frames and need not have
// occurred together.
void raise(Maxima& m, const vfx::VfxSnapshot& s) {
  m.particles = std::max(m.particles, s.particles);
  m.imported_scenes = std::max(m.imported_scenes, s.imported_scenes);
  m.support_scenes = std::max(m.support_scenes, s.support_scenes);
  m.flashes = std::max(m.flashes, s.flashes);
  m.beams = std::max(m.beams, s.beams);
  m.all_point_lights = std::max(m.all_point_lights, s.point_lights);
  m.cache_entries = std::max(m.cache_entries, s.material_cache_entries);
  m.material_assets = std::max(m.material_assets, s.material_assets);
}

// Restarting phase_started matters as much as the phase number, since the waits in crowd() are
// measured from it.
void begin_phase(Review& review, std::uint8_t phase, double now) {
  review.phase = phase;
  review.phase_started = now;
}

// A step of a Crowd pass is done once its single real cast and its buff were seen.
void advance_crowd_step(Review& review) {
  const std::uint64_t s = review.reported_step();
  // Exactly one cast is required, and the buff must have reached the step's target. Clearing the
  // timer then lets drive() arm the next step.
  if (review.step < 6 && review.casts.at(s) == 1 && review.step_flags.at(s)) {
    ++review.step;
    review.step_timer.reset();
  }
}

bool targets_friend(const Review& review, const vfx::VfxSnapshot& snapshot) {
  return std::any_of(snapshot.scenes.begin(), snapshot.scenes.end(), [&](const auto& s) {
    return s.target == review.friends[0] || s.target == review.friends[1];
  });
}

// Returns true when the review is done.
bool crowd(ecs::World& world, Review& review, const vfx::VfxSnapshot& snap, double now, bool ready) {
  const auto* diagnostics = world.resource_ptr<diagnostics::DiagnosticsStore>();
  const double in_phase = now - review.phase_started;
  // Kept as a function and placed after the cheaper time and position tests, so the scene searches
  // run only when a capture is otherwise due.
  const auto held = [&] { return all_effects(world, review) && support_ready(review, snap); };
  // Nine captures, index 0 to 8, are spread over these phases. request_shot returns false while an
  // earlier one is pending, in which case the phase stays put and tries again on the next frame. A
  // condition that never comes true therefore holds the review in its phase until the deadline
  // ends it.
  switch (review.phase) {
    case 0:
      if (ready && request_shot(world, review, snap, now)) begin_phase(review, 1, now);
      break;
    case 1:
      // Sampling starts only after the first image has arrived, which keeps that capture's cost
      // out of the idle window.
      if (!review.saved[0]) break;
      frame_sample(review, diagnostics, false, snap, now);
      if (complete(review.idle)) begin_phase(review, 2, now);
      break;
    case 2:
      advance_crowd_step(review);
      if (review.step == 6) begin_phase(review, 3, now);
      break;
    case 3:
      // Lets 2.1 seconds pass after the sixth buff, and also requires that all three resistances
      // still run and show on both friends.
      if (in_phase > 2.1 && held() && request_shot(world, review, snap, now)) begin_phase(review, 4, now);
      break;
    case 4:
      if (!review.saved[1]) break;
      frame_sample(review, diagnostics, true, snap, now);
      // Only the number changes here, as phase 5 waits on no time of its own.
      if (complete(review.active)) review.phase = 5;
      break;
    case 5:
      if (held() && request_shot(world, review, snap, now)) begin_phase(review, 6, now);
      break;
    case 6: {
      const auto a = position(world, review.friends[0]);
      const auto b = position(world, review.friends[1]);
      if (!a || !b) break;
      // Two captures share this phase, so the request count tells which is due. Count 3 wants the
      // friends side by side in mid-crossing, and count 4 wants them on opposite sides.
      if (review.captures_requested == 3) {
        // The return value can be ignored: after a refused request the count is still 3 and this
        // test runs again on the next frame.
        if (std::fabs(a->z) <= 0.5f && std::fabs(b->z) <= 0.5f && glm::distance(*a, *b) < 0.9f && held())
          request_shot(world, review, snap, now);
      } else if (review.captures_requested == 4) {
        // The first friend started at x -2.2, z -1.0 and the second at -1.6, 1.0, so these signs
        // hold only after they have changed places. With the first at z 0.8 and the second at z
        // -0.8 the depth test passes.
        if (a->x > b->x && a->z > 0.7f && b->z < -0.7f && held() && request_shot(world, review, snap, now))
          begin_phase(review, 7, now);
      }
      break;
    }
    case 7:
      if (in_phase > 0.3 && held() && request_shot(world, review, snap, now)) begin_phase(review, 8, now);
      break;
    case 8:
      if (in_phase > 0.3 && held() && request_shot(world, review, snap, now)) {
        begin_phase(review, 9, now);
        // Starts the second pass of six casts; the timer is cleared so that drive() waits the full
        // delay again.
        review.step = 0;
        review.step_timer.reset();
      }
      break;
    case 9:
      if (review.step < 6) {
        advance_crowd_step(review);
        // The phase has been running for the whole pass, so its start is moved to the last buff.
        // Otherwise in_phase would already exceed 2.1 and the capture would come at once.
        if (review.step == 6) review.phase_started = now;
      } else if (in_phase > 2.1 && held() && request_shot(world, review, snap, now)) {
        begin_phase(review, 10, now);
      }
      break;
    case 10:
      if (!review.friends_removed) {
        // The capture from phase 9 must have arrived before the friends shown in it are removed.
        if (!review.saved[7]) break;
        ecs::Commands commands(world, world.commands());
        for (ecs::Entity f : review.friends) commands.entity(f).try_despawn();
        // Applies the despawns now, so that the flag set below is true of the world. From then on
        // actors_valid and drive() leave the friends alone.
        world.flush();
        review.friends_removed = true;
        review.phase_started = now;
      } else if (in_phase > 0.3 && !targets_friend(review, snap) && request_shot(world, review, snap, now)) {
        begin_phase(review, 11, now);
      }
      break;
    case 11:
      return review.saved[8];
    default:
      break;
  }
  return false;
}

// Matches snapshot scenes to the bounce and the end that events() recorded for step t. Seen, live
// and cleared are separate stages: any scene at the right place has its id remembered, one that
// passes child_live sets the live flag, and the child is cleared when its time is up and none of
// those ids is left.
void track_children(Review& review, const vfx::VfxSnapshot& snap, std::uint64_t t, double now) {
  Child& child = review.children.at(t);
  // Two projectiles alternate over four steps, so steps 0 and 2 share entry 0 and steps 1 and 3
  // share entry 1.
  const ChildSpec& spec = review.child_specs.at(t % 2);
  const std::uint8_t slot = review.slots.at(t % 2);
  for (const auto& s : snap.scenes) {
    if (s.caster != review.caster || s.slot != slot || s.spawn_position_space != "world" || !s.spawn_position)
      continue;
    if (s.role == "bounce" && child.bounce && child_matches(child.bounce->position, *s.spawn_position)) {
      child.bounce_ids.insert(s.entity);
      if (child_live(s, review.caster, slot, "bounce", child.bounce->position, spec, t)) child.bounce_live = true;
    }
    if (s.role == "death" && child.death && child_matches(child.death->position, *s.spawn_position)) {
      child.death_ids.insert(s.entity);
      if (child_live(s, review.caster, slot, "death", child.death->position, spec, t)) child.death_live = true;
    }
  }
  const auto gone = [&](const std::set<ecs::Entity>& ids) {
    // Nothing seen is not the same as gone; without this a child that never appeared would count
    // as cleaned up.
    if (ids.empty()) return false;
    return std::none_of(snap.scenes.begin(), snap.scenes.end(), [&](const auto& s) { return ids.count(s.entity); });
  };
  // Worked out afresh each frame. A bounce read at 10.0 with a lifetime of 0.5 cannot be cleared
  // before 10.5, even if its scene vanished sooner.
  child.bounce_cleared = child.bounce_live && child.bounce && now - child.bounce->real >= spec.bounce_lifetime &&
                         gone(child.bounce_ids);
  child.death_cleared =
      child.death_live && child.death && now - child.death->real >= spec.death_lifetime && gone(child.death_ids);
}

// Asks whether the child is live in this very snapshot, unlike the flags in Child, which stay set
// once it has been seen. A capture needs the former.
bool live_child(const Review& review, const vfx::VfxSnapshot& snap, std::uint64_t t, std::string_view role) {
  const Child& child = review.children.at(t);
  const auto& at = role == "bounce" ? child.bounce : child.death;
  if (!at) return false;
  return std::any_of(snap.scenes.begin(), snap.scenes.end(), [&](const auto& s) {
    return child_live(s, review.caster, review.slots.at(t % 2), role, at->position, review.child_specs.at(t % 2), t);
  });
}

bool children(ecs::World& world, Review& review, const vfx::VfxSnapshot& snap, double now, bool ready) {
  const auto* diagnostics = world.resource_ptr<diagnostics::DiagnosticsStore>();
  // Here the idle window comes first and needs no capture before it.
  if (review.phase == 0) {
    if (!ready) return false;
    frame_sample(review, diagnostics, false, snap, now);
    if (complete(review.idle)) begin_phase(review, 1, now);
    return false;
  }
  const std::uint64_t t = review.step;
  if (t >= 4) return true;
  track_children(review, snap, t, now);
  const Child& child = review.children[t];
  const bool cleared = child.bounce_cleared && child.death_cleared;
  // Each of the first two steps owns three captures: step 0 has 0 to 2 and step 1 has 3 to 5.
  const std::uint64_t b = 3 * t;
  if (t < 2) {
    // The order is bounce, death, then the empty scene after both. The count moves only when a
    // request succeeds, so a bounce that is gone before its capture keeps the step from ever
    // completing.
    if (review.captures_requested == b && live_child(review, snap, t, "bounce")) request_shot(world, review, snap, now);
    else if (review.captures_requested == b + 1 && live_child(review, snap, t, "death"))
      request_shot(world, review, snap, now);
    else if (review.captures_requested == b + 2 && cleared)
      request_shot(world, review, snap, now);
  } else if (review.casts[2] != 0) {
    // Steps 2 and 3 take no captures and fill the active window instead, from the cast of step 2
    // onwards, including the pause before step 3.
    frame_sample(review, diagnostics, true, snap, now);
  }
  // The pending test makes the step's last image arrive before the next cast is prepared.
  const bool shots_done = t >= 2 || (review.captures_requested >= b + 3 && !review.pending);
  if (cleared && review.casts[t] == 1 && shots_done) {
    const auto ids = [](const std::set<ecs::Entity>& s) {
      json::Array out;
      for (ecs::Entity e : s) out.push_back(e.to_bits());
      return out;
    };
    review.events.push_back(json::Object{{"kind", "actual-children-complete"},
                                         {"step", t},
                                         {"bounce_ids", ids(child.bounce_ids)},
                                         {"death_ids", ids(child.death_ids)},
                                         {"real", now}});
    // Moving on is what frees drive() to aim the other projectile; after step 3 the count reaches
    // 4 and the review is done.
    ++review.step;
    review.step_timer.reset();
    return review.step >= 4;
  }
  return false;
}

}  // namespace

// Checks run from the broadest to the narrowest: deadline, earlier failure, loading, actors,
// snapshot, camera, and only then the mode's own phase logic. The crowd and children functions can
// thus rely on living actors and a full scene list. Each way out that ends the review goes through
// the same closing function.
void observe(ecs::World& world) {
  auto& review = world.resource<Review>();
  if (review.finished) return;
  const double now = world.resource<app::Time<app::Real>>().elapsed_secs_f64();
  // Held at 255 so the counter cannot wrap round and look like a callback that has only just
  // happened.
  if (review.frames_since_callback < 255) ++review.frames_since_callback;
  const auto end = [&] {
    if (review.failure) ENGINE_ERROR("translucency-next: {}", *review.failure);
    // A saved flag only says the image arrived; its file is written on the writer's thread, and the
    // verdict reads the files.
    if (const auto* writer = world.resource_ptr<render::ScreenshotWriter>()) writer->wait_idle();
    if (auto exit = finish(review)) world.write_message(*exit);
  };
  // Tested before loading is checked, so a fixture that never becomes ready still ends the review.
  if (now - review.started > kDeadlineSeconds) {
    review.fail(kDeadline);
    return end();
  }
  // Picks up failures set elsewhere, such as drive() losing a cast actor.
  if (review.failure) return end();
  // Loading is checked only in phase 0; once the review has moved on it is taken as settled.
  const bool ready = review.phase > 0 || fixture_ready(world, review);
  if (!ready) return;
  if (!actors_valid(world, review)) {
    review.fail("actor invalid/dead");
    return end();
  }
  auto taken = vfx::snapshot_vfx(world);
  if (!taken) return;  // the observation is not there this frame
  const vfx::VfxSnapshot& snap = *taken;
  raise(review.maxima, snap);
  // Several proofs depend on a scene being absent, and a shortened list could make a scene that is
  // still there look gone.
  if (snap.scenes_truncated) {
    review.fail("observation scene bounds truncated actual proof");
    return end();
  }
  // Exactly one player camera may exist, on an entity that is not itself a player; none and two
  // are both refused.
  if (ecs::query<ecs::Entity, ecs::With<PlayerCamera>, ecs::Without<sim::Player>>(world).count() != 1) {
    review.fail("camera missing");
    return end();
  }
  // Limits the full snapshots in the event list to about ten a second, whatever the frame rate.
  if (now - review.last_counts_event >= 0.1) {
    review.events.push_back(json::Object{{"kind", "vfx-counts"},
                                         {"real", now},
                                         {"phase", review.phase},
                                         {"step", review.reported_step()},
                                         {"snapshot", vfx::to_json(snap)}});
    review.last_counts_event = now;
  }
  const bool done = review.mode == Mode::Crowd ? crowd(world, review, snap, now, ready)
                                               : children(world, review, snap, now, ready);
  // The second test catches a failure raised during this frame, such as a missing window in
  // request_shot, without waiting for the next one.
  if (done || review.failure) end();
}

}  // namespace brindlemar::client::spell_lab::translucency
