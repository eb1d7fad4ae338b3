#include "engine/netcode/prediction.hpp"

#include <algorithm>
#include <functional>
#include <vector>

#include "engine/app/schedule.hpp"
#include "engine/app/time.hpp"
#include "engine/netcode/registry.hpp"
#include "engine/netcode/replication.hpp"

namespace engine::netcode {

app::Condition in_rollback() {
  return app::Condition([](std::optional<ecs::Res<Rollback>> r) { return r && (*r)->active; });
}

app::Condition not_in_rollback() {
  return app::Condition([](std::optional<ecs::Res<Rollback>> r) { return !r || !(*r)->active; });
}

void record_predictions(ecs::World& w) {
  const NetTick tick = w.resource<LocalTimeline>().tick;
  for (const auto& ops : w.resource<NetRegistry>().components)
    if (ops->predicted) ops->record(w, tick);
}

void check_rollback(ecs::World& w) {
  std::optional<NetTick> confirmed;
  for (auto receiver : ecs::query<ReplicationReceiver&>(w)) {
    auto& r = receiver.bypass_change_detection();
    if (!r.unchecked || !r.last_tick) continue;
    r.unchecked = false;
    if (!confirmed || tick_before(*confirmed, *r.last_tick)) confirmed = r.last_tick;
  }
  if (confirmed) check_predictions(w, *confirmed);
}

void check_predictions(ecs::World& w, NetTick confirmed) {
  const NetRegistry& registry = w.resource<NetRegistry>();
  const NetTick now = w.resource<LocalTimeline>().tick;
  const auto* input = w.resource_ptr<InputTimeline>();
  if (tick_before(now, confirmed) || (input && !input->synced)) {
    // Not yet ahead of the server as we should be: our inputs reach it late, so nothing predicted
    // can hold. The server's values are taken as they come.
    for (const auto& ops : registry.components) ops->snap(w);
    return;
  }
  PredictionCheck worst = PredictionCheck::Match;
  for (const auto& ops : registry.components) {
    if (!ops->predicted) continue;
    worst = std::max(worst, ops->check(w, confirmed));
    if (worst == PredictionCheck::Mismatch) break;
  }
  if (worst == PredictionCheck::Match) return;

  const auto depth = static_cast<std::uint32_t>(ticks_between(confirmed, now));
  const std::uint32_t max_depth = w.init_resource<PredictionConfig>().max_rollback_ticks;
  if (depth > max_depth) {
    for (const auto& ops : registry.components) ops->snap(w);
    ++w.init_resource<PredictionMetrics>().snaps;
    return;
  }
  for (const auto& ops : registry.components) ops->restore(w, confirmed);
  resimulate(w, confirmed, now);
  auto& metrics = w.init_resource<PredictionMetrics>();
  ++metrics.rollbacks;
  metrics.rollback_ticks += depth;
}

void resimulate(ecs::World& w, NetTick from, NetTick to) {
  const std::int32_t steps = ticks_between(from, to);
  if (steps <= 0) return;
  std::vector<std::function<void(ecs::World&)>> excluded;
  if (const auto* registry = w.resource_ptr<NetRegistry>())
    for (const auto& ops : registry->components) excluded.push_back(ops->save_excluded(w));

  const app::Time<app::Fixed> fixed_before = w.resource<app::Time<app::Fixed>>();
  const app::Time<> generic_before = w.resource<app::Time<>>();
  w.resource<LocalTimeline>().tick = from;
  w.init_resource<Rollback>() = Rollback{true, from, to};
  for (std::int32_t i = 1; i <= steps; ++i) {
    auto& fixed = w.resource<app::Time<app::Fixed>>();
    const std::uint64_t back = static_cast<std::uint64_t>(steps - i) * fixed.timestep_ns;
    fixed.delta_ns = fixed.timestep_ns;
    fixed.elapsed_ns = fixed_before.elapsed_ns > back ? fixed_before.elapsed_ns - back : 0;
    auto& generic = w.resource<app::Time<>>();
    generic.delta_ns = fixed.delta_ns;
    generic.elapsed_ns = fixed.elapsed_ns;
    app::run_schedule(w, app::to_schedule(app::FixedFirst));
    app::run_schedule(w, app::to_schedule(app::FixedPreUpdate));
    app::run_schedule(w, app::to_schedule(app::FixedUpdate));
    app::run_schedule(w, app::to_schedule(app::FixedPostUpdate));
    app::run_schedule(w, app::to_schedule(app::FixedLast));
  }
  w.resource<Rollback>().active = false;
  w.resource<app::Time<app::Fixed>>() = fixed_before;
  w.resource<app::Time<>>() = generic_before;
  for (auto& put_back : excluded) put_back(w);
}

}  // namespace engine::netcode
