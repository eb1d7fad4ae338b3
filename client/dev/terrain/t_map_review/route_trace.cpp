/*
 * Samples the local player on the Ruins map and logs each sample as one JSON line.
 * trace_ruins_route runs each frame while in game and keeps its start time, next due time, sample
 * count and stop flag in the RuinsRouteTrace resource. Helper functions turn camera, look and
 * scene state into JSON and give null for what is absent, so a missing extra does not cost the
 * sample.
 */
#include "client/dev/terrain/t_map_review/route_trace.hpp"

#include <spdlog/spdlog.h>

#include <cmath>

#include "client/base/client_set.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client::t_map_review {

using namespace engine;
namespace json = core::json;

namespace {

// JSON has no form for NaN or infinity, so vectors are tested with this before they are written.
bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
json::Value vec(Vec3 v) { return json::Array{v.x, v.y, v.z}; }

const char* team_name(sim::Team t) {
  switch (t) {
    case sim::Team::Red: return "Red";
    case sim::Team::Blue: return "Blue";
    case sim::Team::Yellow: return "Yellow";
  }
  return "Red";
}

// Null when single() yields no camera or any component is not finite; the rest of the sample is
// still logged.
json::Value camera_value(RuinsTraceContext& c) {
  const auto camera = c.cameras.single();
  if (!camera) return nullptr;
  const Vec3 p = camera->transform.translation;
  const Quat q = camera->transform.rotation;
  if (!finite(p) || !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w))
    return nullptr;
  return json::Object{{"position", vec(p)}, {"rotation_xyzw", json::Array{q.x, q.y, q.z, q.w}}};
}

json::Value look_value(const RuinsTraceContext& c) {
  if (!c.look) return nullptr;
  const LookState& l = **c.look;
  if (!std::isfinite(l.yaw) || !std::isfinite(l.pitch)) return nullptr;
  return json::Array{l.yaw, l.pitch};
}

}  // namespace

bool scenes_ready(const asset::AssetServer* server, const scene::SceneSpawner* spawner,
                  ecs::Query<SceneRootRow>& roots, std::size_t* count) {
  std::size_t n = 0;
  // Starting from both pointers lets the ready test in the loop short-circuit, so a null server or
  // spawner is never dereferenced.
  bool ready = server && spawner;
  for (auto row : roots) {
    // Counting goes on after ready turns false, so the caller gets the full number of roots.
    ++n;
    if (ready && (!server->is_loaded_with_dependencies(row.root.scene) || !row.instance ||
                  !spawner->instance_is_ready(row.instance->id)))
      ready = false;
  }
  if (count) *count = n;
  // Without the n > 0 test, a world with no scene roots would count as ready.
  return ready && n > 0;
}

void trace_ruins_route(ecs::Res<app::Time<app::Real>> time, ecs::Res<sim::MapDef> map, ecs::ResMut<RuinsRouteTrace> trace,
                       ecs::Query<TracedPlayer, ecs::With<LocalPlayer>> local, RuinsTraceContext context) {
  // Once set, the flag is not cleared here, so returning to Ruins does not resume the trace.
  if (trace.read().stopped) return;
  if (map->id != sim::MapId::RorivuzeziRuins) {
    trace->stopped = true;
    spdlog::info("T_RUINS_ROUTE_TRACE_STOP map_changed");
    return;
  }
  const double now = time->elapsed_secs_f64();
  if (!trace.read().start) trace->start = now;
  const double elapsed = now - *trace.read().start;
  // Tested before the sampling gate, so the trace ends on time even with no player. A start at
  // 12.0 s stops on the first run at or after 192.0 s.
  if (elapsed >= kTraceLimitSeconds) {
    trace->stopped = true;
    spdlog::info("T_RUINS_ROUTE_TRACE_STOP bounded180s samples={}", trace.read().samples);
    return;
  }
  if (now < trace.read().next_sample_at) return;
  const auto player = local.single();
  // These early returns leave next_sample_at alone, so the next frame tries again at once.
  if (!player || !map->grid) return;
  const Vec3 at = player->transform.translation;
  const sim::MoveIntent& intent = player->intent;
  if (!finite(at) || !finite(player->velocity.value) || !finite(intent.wish_dir) || !std::isfinite(intent.yaw) ||
      !std::isfinite(intent.pitch))
    return;

  // Skips the JSON work when info logging is off; the counters below advance all the same.
  if (spdlog::should_log(spdlog::level::info)) {
    const auto clearance = map->grid->clearance_at(at, kTraceProbeRadius);
    const sim::Health* health = player->health;
    const bool live = health && std::isfinite(health->current) && health->current > 0.0f && !player->respawning;
    const bool ready = scenes_ready(context.server ? &**context.server : nullptr,
                                    context.spawner ? &**context.spawner : nullptr, context.roots);
    // The sample number is read before it is incremented, so the first line carries 0.
    const json::Value sample = json::Object{
        {"camera_local_transform", camera_value(context)},
        {"descend", intent.descend},
        {"entity", player->entity.to_bits()},
        {"grid_clearance", clearance ? json::Value(json::Array{clearance->floor, clearance->top}) : json::Value(nullptr)},
        {"health", health ? json::Value(health->current) : json::Value(nullptr)},
        {"jump", intent.jump},
        {"live", live},
        {"look", look_value(context)},
        {"map", "RorivuzeziRuins"},
        {"pitch", intent.pitch},
        {"position", vec(at)},
        {"radius", kTraceProbeRadius},
        {"real_seconds", now},
        {"respawning", player->respawning},
        {"run", intent.run},
        {"sample", trace.read().samples},
        {"scenes_ready", ready},
        {"stage", trace.read().stage},
        {"team", team_name(player->team)},
        {"terrain_replacements", context.review ? json::Value((*context.review)->replaced) : json::Value(nullptr)},
        {"trace_seconds", elapsed},
        {"velocity", vec(player->velocity.value)},
        {"wish_dir", vec(intent.wish_dir)},
        {"yaw", intent.yaw},
    };
    spdlog::info("T_RUINS_ROUTE_TRACE {}", review::json_line(sample));
  }
  trace->samples += 1;
  // Counts from this frame and not from the due time: a sample due at 5.00 s but taken at 5.03 s
  // makes the next one due at 5.13 s, so a slow frame causes no burst.
  trace->next_sample_at = now + kTracePeriodSeconds;
}

// The start time is real time, so time spent outside InGame after the first sample run still uses
// up the limit.
void add_ruins_route_trace(app::App& app, RuinsRouteTrace trace) {
  app.insert_resource(std::move(trace));
  app.add_systems(app::PostUpdate, app::system(trace_ruins_route)
                                       .in_set(ClientSet::DevCaptures)
                                       .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client::t_map_review
