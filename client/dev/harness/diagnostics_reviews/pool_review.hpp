#pragma once
// The pool review (BRINDLEMAR_REVIEW_POOL=<id>): the local player stands at one pool looking down at
// it and, from three seconds on, captures it with ordinary bias intents, held or given once. Every
// roll of the player there is logged with the running result; in require-full mode a capture that
// cannot succeed ends the process with status 1, while a completed one waits for the timed exit.
#include <cstdint>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/evidence/review_results.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client::diagnostics {

struct ReviewPool {
  std::uint8_t pool = 0;
  bool tap = false;
};

inline constexpr float kPoolLeadIn = 3.0f;
inline constexpr float kPoolPitch = -0.9f;

// The bias intent of the tick whose accumulator went from `before` to `after` seconds.
bool pool_bias_intent(float before, float after, bool tap);

// A counted roll completes the capture: a successful full roll of the player's team on the live
// pool, which agrees, with no failure and not full from the start.
bool pool_capture_completes(const PoolReviewResult& result, const sim::PoolBiasOutcome& outcome, const sim::Pool* live);

// Require-full mode: the failure due after `elapsed` fixed seconds, when none is set yet.
std::optional<std::string> pool_require_full_failure(const PoolReviewResult& result, double elapsed);

// "Some(BiasChannel { .. })" or "None".
std::string channel_debug(const sim::BiasChannel* channel);

struct PoolPlayer {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Team&, engine::scene::Transform&,
                                     sim::BiasIntent&, sim::Velocity&, const sim::BiasChannel*>;
  engine::ecs::Entity entity;
  const sim::Team& team;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<sim::BiasIntent> bias;
  engine::ecs::Mut<sim::Velocity> velocity;
  const sim::BiasChannel* channel;
};

// Fixed seconds since placement; `stopped` once the review ended the program.
struct PoolReviewClock {
  float seconds = 0.0f;
  bool stopped = false;
};

// A pool id the map does not have ends the program with the message at ERROR and status 1.
void review_pool(engine::ecs::Local<PoolReviewClock> clock, engine::ecs::Res<ReviewPool> review,
                 engine::ecs::Res<engine::app::Time<engine::app::Fixed>> fixed, engine::ecs::Res<sim::MapDef> map,
                 engine::ecs::Query<const sim::Pool&> pools, engine::ecs::ResMut<LookState> look,
                 engine::ecs::Query<PoolPlayer, engine::ecs::With<LocalPlayer>> local,
                 engine::ecs::ResMut<PoolReviewResult> result,
                 engine::ecs::MessageWriter<engine::app::AppExit> exit);

struct PoolWatcher {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Team&, const sim::BiasChannel*>;
  engine::ecs::Entity entity;
  const sim::Team& team;
  const sim::BiasChannel* channel;
};

void observe_review_pool(engine::ecs::Res<engine::app::Time<engine::app::Fixed>> fixed,
                         engine::ecs::Res<sim::MapDef> map, engine::ecs::Query<const sim::Pool&> pools,
                         engine::ecs::Query<PoolWatcher, engine::ecs::With<LocalPlayer>> local,
                         engine::ecs::MessageReader<sim::PoolBiasOutcome> outcomes,
                         engine::ecs::ResMut<PoolReviewResult> result,
                         engine::ecs::MessageWriter<engine::app::AppExit> exit);

}  // namespace brindlemar::client::diagnostics
