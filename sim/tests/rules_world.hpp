#pragma once
// A bare world for running single rule systems: the fixed clock at one step, SimRng, the combat
// messages, and players spawned as the match set-up spawns them.
#include <memory>
#include <vector>

#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat.hpp"
#include "sim/damage.hpp"
#include "sim/player.hpp"
#include "sim/rng.hpp"
#include "sim/status.hpp"

namespace brindlemar::sim::testing {

class RulesWorld {
 public:
  RulesWorld() {
    engine::app::Time<engine::app::Fixed> fixed;
    fixed.advance_by(engine::app::kFixedStepNs);
    world.insert_resource(fixed);
    world.insert_resource(SimRng::from_seed(7));
    register_all<SpellCast, SpellHit, SpellBounce, SpellEnded, ProjectileDeathCue, SplashRequest, CastFailed,
                 BeamRequest, BeamCast, SupportRequest, HealingApplied, BuffApplied, HeadingTwisted, PeriodicHit,
                 KillingBlow, PlayerKilled, RuneCapReached, HitReward>();
  }

  engine::ecs::Entity player(Team team, Vec3 at = Vec3(0.0f, 1.0f, 0.0f), float health = 100.0f) {
    const auto e = world.spawn(player_bundle({team, ClassKind::Wizard, 1, at}));
    world.get_mut<Health>(e).bypass_change_detection() = Health{health, health};
    return e;
  }

  // Runs a system once (keeping its local state for the next run of the same system) and applies
  // its commands.
  template <class F>
  void run(F f) {
    const void* key = reinterpret_cast<const void*>(f);
    for (auto& [k, sys] : systems_) {
      if (k == key) {
        engine::ecs::run_system_once(world, *sys);
        return;
      }
    }
    systems_.emplace_back(key, engine::ecs::make_system(f));
    engine::ecs::run_system_once(world, *systems_.back().second);
  }

  template <class M>
  std::vector<M> messages() {
    std::vector<M> out;
    for (const M& m : world.messages<M>()->since(0)) out.push_back(m);
    return out;
  }
  template <class M>
  void clear() {
    world.messages<M>()->clear();
  }

  template <class C>
  C& get(engine::ecs::Entity e) {
    return world.get_mut<C>(e).bypass_change_detection();
  }

  engine::ecs::World world;

 private:
  template <class... Ms>
  void register_all() {
    (world.register_message<Ms>(), ...);
  }
  std::vector<std::pair<const void*, std::unique_ptr<engine::ecs::System>>> systems_;
};

}  // namespace brindlemar::sim::testing
