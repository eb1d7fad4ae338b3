/*
 * Slows projectiles and ends whatever has outlived its time. For each entity, tick_lifetimes takes
 * one of two paths: a spent ricochet is timed in the scratch lists, while anything else has its
 * Lifetime reduced. Both paths announce a projectile's end through publish_end before despawning
 * it. The scratch carries frozen times from one step to the next, so it must persist between runs.
 */
#include "sim/lifetimes.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "core/num.hpp"
#include "core/vec.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::sim::combat {

void apply_projectile_drag(Res<FixedTime> time, Query<Velocity&, const ProjectileDrag&, With<Projectile>> projectiles) {
  const float dt = time->delta_secs();
  for (auto [velocity, drag] : projectiles) {
    // The floor at 0 keeps strong drag from reversing the motion: 50 per second over 0.025 s would
    // give -0.25.
    const float factor = core::max_num(0.0f, 1.0f - drag.per_second * dt);
    Vec3& v = velocity.get_mut().value;
    v.x *= factor;
    v.z *= factor;
  }
}

namespace {

// Seconds the ricochet had been frozen before this step; 0 when it was not yet spent.
float frozen_before(const std::vector<std::pair<Entity, float>>& frozen, Entity e) {
  // The binary search relies on the list being sorted by entity, which holds because
  // tick_lifetimes appends in the ascending order of its query.
  const auto it = std::lower_bound(frozen.begin(), frozen.end(), e,
                                   [](const std::pair<Entity, float>& p, Entity key) { return p.first < key; });
  return it != frozen.end() && it->first == e ? it->second : 0.0f;
}

void warn_ricochet_ended_once() {
  // The flag is shared by all worlds in the process, so later cases stay silent wherever they
  // occur.
  static bool warned = false;
  if (warned) return;
  warned = true;
  ENGINE_WARN("combat: ended a death ricochet that touched nothing for 60 s or fell out of the world (logged once)");
}

}  // namespace

void tick_lifetimes(Res<FixedTime> time, LifetimeQuery things, MessageWriter<SplashRequest> splashes,
                    MessageWriter<ProjectileDeathCue> cues, MessageWriter<SpellEnded> ended,
                    Local<LifetimeScratch> scratch, Commands commands) {
  const float dt = time->delta_secs();
  LifetimeScratch& s = *scratch;
  s.next_frozen.clear();
  // The end every projectile publishes, so presentation and the network see it go.
  const auto publish_end = [&](const TimedThing& t, Vec3 position, Vec3 v) {
    const auto who = t.identity ? std::optional<ProjectileCastIdentity>(*t.identity) : std::nullopt;
    cues.write(ProjectileDeathCue{
        .projectile = t.entity,
        .owner = t.projectile->owner,
        .position = position,
        .velocity = v,
        .heading = horizontal_heading(v),
        .identity = who,
        .spell = t.projectile->spell,
        .cause = DeathCueCause::LifetimeExpiry,
    });
    ended.write(SpellEnded{
        .owner = t.projectile->owner,
        .struck = std::nullopt,
        .position = position,
        .velocity = v,
        .identity = who,
        .spell = t.projectile->spell,
        .silent = false,
    });
  };
  for (auto t : things) {
    const Entity e = t.entity;
    const Vec3 v = t.velocity ? t.velocity->value : Vec3(0.0f);
    if (t.ricochet && t.ricochet->spent) {
      // The current step counts before the test: 59.99 s plus a step of 0.025 s gives 60.015 and
      // ends the ricochet now.
      const float frozen = frozen_before(s.frozen, e) + dt;
      if (frozen >= kRicochetFrozenLimitSecs || (t.at && t.at->translation.y < kRicochetFloorY)) {
        warn_ricochet_ended_once();
        // Its splash went off where the ricochet began; only the end is left to tell.
        if (t.projectile && t.at) publish_end(t, t.at->translation, v);
        commands.entity(e).despawn();
      } else {
        // Only survivors are carried over, so an entity that ended or vanished drops out of the
        // list without any cleanup.
        s.next_frozen.emplace_back(e, frozen);
      }
      continue;
    }
    t.life->seconds = t.life.read().seconds - dt;
    // Exactly zero counts as expired, so a thing with 0.025 s left goes in a step of 0.025 s.
    if (t.life.read().seconds > 0.0f) continue;

    // Things that are not projectiles, or have no Transform to report a position from, are
    // despawned without any message.
    if (t.projectile && t.at) {
      const Vec3 position = t.at->translation;
      // The request carries copies of the dice, payload and effect, so it does not depend on the
      // entity despawned below.
      if (t.splash) {
        splashes.write(SplashRequest{
            .dice = t.dice ? std::optional<DamageDice>(*t.dice) : std::nullopt,
            .payload = *t.projectile,
            .effect = t.effect ? std::optional<ProjectileEffect>(*t.effect) : std::nullopt,
            .point = position,
            .direction = core::normalize_or_zero(v),
            .radius = t.splash->radius,
        });
      }
      publish_end(t, position, v);
    }
    commands.entity(e).despawn();
  }
  // Makes this step's list the one frozen_before searches next time. Swapping also lets both
  // vectors keep their storage, as the clear at the start retains capacity.
  s.frozen.swap(s.next_frozen);
}

}  // namespace brindlemar::sim::combat
