#include "sim/lifetimes.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "core/num.hpp"
#include "core/vec.hpp"

namespace brindlemar::sim::combat {

void apply_projectile_drag(Res<FixedTime> time, Query<Velocity&, const ProjectileDrag&, With<Projectile>> projectiles) {
  const float dt = time->delta_secs();
  for (auto [velocity, drag] : projectiles) {
    const float factor = core::max_num(0.0f, 1.0f - drag.per_second * dt);
    Vec3& v = velocity.get_mut().value;
    v.x *= factor;
    v.z *= factor;
  }
}

namespace {

// Seconds the ricochet had been frozen before this step; 0 when it was not yet spent.
float frozen_before(const std::vector<std::pair<Entity, float>>& frozen, Entity e) {
  const auto it = std::lower_bound(frozen.begin(), frozen.end(), e,
                                   [](const std::pair<Entity, float>& p, Entity key) { return p.first < key; });
  return it != frozen.end() && it->first == e ? it->second : 0.0f;
}

void warn_ricochet_ended_once() {
  static bool warned = false;
  if (warned) return;
  warned = true;
  spdlog::warn("combat: removed a death ricochet that touched nothing for 60 s or fell out of the world (logged once)");
}

}  // namespace

void tick_lifetimes(Res<FixedTime> time, LifetimeQuery things, MessageWriter<SplashRequest> splashes,
                    MessageWriter<ProjectileDeathCue> cues, MessageWriter<SpellEnded> ended,
                    Local<LifetimeScratch> scratch, Commands commands) {
  const float dt = time->delta_secs();
  LifetimeScratch& s = *scratch;
  s.entities.clear();
  s.next_frozen.clear();
  for (auto row : things) s.entities.push_back(std::get<0>(row));
  std::sort(s.entities.begin(), s.entities.end());

  for (const Entity e : s.entities) {
    auto [entity, life, projectile, at, velocity, dice, splash, effect, identity, ricochet] = *things.get(e);
    if (ricochet && ricochet->spent) {
      const float frozen = frozen_before(s.frozen, e) + dt;
      if (frozen >= kRicochetFrozenLimitSecs || (at && at->translation.y < kRicochetFloorY)) {
        warn_ricochet_ended_once();
        commands.entity(e).despawn();
      } else {
        s.next_frozen.emplace_back(e, frozen);
      }
      continue;
    }
    life->seconds = life.read().seconds - dt;
    if (life.read().seconds > 0.0f) continue;

    if (projectile && at) {
      const Vec3 position = at->translation;
      const Vec3 v = velocity ? velocity->value : Vec3(0.0f);
      if (splash) {
        splashes.write(SplashRequest{
            .dice = dice ? std::optional<DamageDice>(*dice) : std::nullopt,
            .payload = *projectile,
            .effect = effect ? std::optional<ProjectileEffect>(*effect) : std::nullopt,
            .point = position,
            .direction = core::normalize_or_zero(v),
            .radius = splash->radius,
        });
      }
      const auto who = identity ? std::optional<ProjectileCastIdentity>(*identity) : std::nullopt;
      cues.write(ProjectileDeathCue{
          .projectile = e,
          .owner = projectile->owner,
          .position = position,
          .velocity = v,
          .heading = horizontal_heading(v),
          .identity = who,
          .spell = projectile->spell,
          .cause = DeathCueCause::LifetimeExpiry,
      });
      ended.write(SpellEnded{
          .owner = projectile->owner,
          .struck = std::nullopt,
          .position = position,
          .velocity = v,
          .identity = who,
          .spell = projectile->spell,
          .silent = false,
      });
    }
    commands.entity(e).despawn();
  }
  s.frozen.swap(s.next_frozen);
}

}  // namespace brindlemar::sim::combat
