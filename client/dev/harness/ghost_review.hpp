#pragma once
// The ghost lifecycle review (BRINDLEMAR_REVIEW_GHOST=nexus|denied): in a running match it places the
// local player just outside its team's nexus footprint and kills it there, then holds the ordinary
// rules to exact expectations every fixed step: frozen while the timer runs, released as a ghost,
// walked into the footprint, and raised there with its resources reset ("nexus"), or left dead after
// a second inside with the nexus destroyed ("denied"). Evidence is log lines only; completion writes
// no exit, the timed exit does.
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/base/env.hpp"
#include "client/dev/evidence/review_results.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

namespace ghost_review {

inline constexpr float kOuterDistance = 3.75f;
inline constexpr float kInnerDistance = 2.5f;
inline constexpr float kProbeRadius = 0.45f;
inline constexpr double kReleaseWait = 0.25;
inline constexpr double kMinFrozen = 4.9;
inline constexpr double kDeniedDwell = 1.0;
inline constexpr double kStartupDeadline = 30.0;
inline constexpr double kFixedDeadline = 30.0;
inline constexpr double kRealDeadline = 90.0;

// One reading of the local player.
struct Snapshot {
  std::optional<float> timer;  // the respawn timer while dead
  engine::ecs::Entity entity;
  float health = 0.0f, health_max = 0.0f;
  engine::Vec3 position{0.0f};
  engine::Vec3 velocity{0.0f};
  engine::Vec3 power{0.0f};  // current, base maximum, regeneration
  float fatigue = 0.0f;
  std::uint32_t deaths = 0;
  engine::Vec3 wish{0.0f};
  bool is_protected = false;
  sim::Team team = sim::Team::Red;

  bool finite() const;
};

// Inside the 6 x 6 square around (cx, cz); height ignored.
bool inside(engine::Vec3 p, float cx, float cz);
// The one local player with every component the review reads; none when there are zero or several.
std::optional<Snapshot> actor(engine::ecs::World& world);
bool valid_context(engine::ecs::World& world, engine::ecs::Entity entity, sim::Team team);
// Records the first failure, logs it and ends the app with the error exit; later ones do nothing.
void fail(engine::ecs::World& world, std::string reason);

// The mode refused: not "nexus" or "denied", or another review that moves the player is switched on.
bool refused(const Env& env);

void seed_fixture(engine::ecs::World& world);
struct Walker {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, sim::MoveIntent&, const sim::Respawning&>;
  engine::ecs::Entity entity;
  engine::ecs::Mut<sim::MoveIntent> intent;
  const sim::Respawning& respawning;
};
void walk_to_nexus(engine::ecs::Res<GhostReviewResult> result,
                   engine::ecs::Query<Walker, engine::ecs::With<LocalPlayer>> walkers);
void remember_contact(engine::ecs::World& world);
void observe_lifecycle(engine::ecs::World& world);
void watchdog(engine::ecs::World& world);
void log_exit(engine::ecs::Res<GhostReviewResult> result, engine::ecs::MessageReader<engine::app::AppExit> exits);
void refuse_start(engine::ecs::MessageWriter<engine::app::AppExit> exit);

}  // namespace ghost_review

struct GhostReviewPlugin {
  Env env;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
