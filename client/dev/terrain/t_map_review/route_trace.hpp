#pragma once
// The Ruins route trace (BRINDLEMAR_T_RUINS_ROUTE_TRACE=1): while a reviewer walks the admitted Ruins
// candidate, one "T_RUINS_ROUTE_TRACE {json}" line every tenth of a second of real time describes the
// local player against the candidate grid, for at most 180 s, until the map changes.
#include <cstdint>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

// Resource, present only while the trace is on.
struct RuinsRouteTrace {
  std::optional<double> start;  // real seconds of the first run on the Ruins map
  std::string stage;            // "material-02", "material-03" or "material-04"
  double next_sample_at = 0.0;  // real seconds before which no sample is taken
  std::uint32_t samples = 0;
  bool stopped = false;
};

namespace t_map_review {

inline constexpr double kTraceLimitSeconds = 180.0;
inline constexpr double kTracePeriodSeconds = 0.1;
inline constexpr float kTraceProbeRadius = 0.45f;  // the actor probe of the movement rules

struct TracedPlayer {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::scene::Transform&, const sim::Velocity&,
                                     const sim::MoveIntent&, const sim::Team&, const sim::Health*,
                                     engine::ecs::Has<sim::Respawning>>;
  engine::ecs::Entity entity;
  const engine::scene::Transform& transform;
  const sim::Velocity& velocity;
  const sim::MoveIntent& intent;
  const sim::Team& team;
  const sim::Health* health;  // null without Health
  bool respawning;
};

struct CameraLocal {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&>;
  const engine::scene::Transform& transform;
};

struct SceneRootRow {
  using Fields = engine::ecs::Fields<const engine::scene::SceneRoot&, const engine::scene::SceneInstance*>;
  const engine::scene::SceneRoot& root;
  const engine::scene::SceneInstance* instance;  // null until instanced
};

struct RuinsTraceContext {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<LookState>>,
                                     engine::ecs::Query<CameraLocal, engine::ecs::With<PlayerCamera>>,
                                     std::optional<engine::ecs::Res<TMapReview>>,
                                     std::optional<engine::ecs::Res<engine::asset::AssetServer>>,
                                     std::optional<engine::ecs::Res<engine::scene::SceneSpawner>>,
                                     engine::ecs::Query<SceneRootRow>>;
  std::optional<engine::ecs::Res<LookState>> look;
  engine::ecs::Query<CameraLocal, engine::ecs::With<PlayerCamera>> cameras;
  std::optional<engine::ecs::Res<TMapReview>> review;
  std::optional<engine::ecs::Res<engine::asset::AssetServer>> server;
  std::optional<engine::ecs::Res<engine::scene::SceneSpawner>> spawner;
  engine::ecs::Query<SceneRootRow> roots;
};

// True only with the asset server and the spawner present, at least one scene root, and every root's
// scene loaded with its dependencies and its instance ready.
bool scenes_ready(const engine::asset::AssetServer* server, const engine::scene::SceneSpawner* spawner,
                  engine::ecs::Query<SceneRootRow>& roots, std::size_t* count = nullptr);

void trace_ruins_route(engine::ecs::Res<engine::app::Time<engine::app::Real>> time, engine::ecs::Res<sim::MapDef> map,
                       engine::ecs::ResMut<RuinsRouteTrace> trace,
                       engine::ecs::Query<TracedPlayer, engine::ecs::With<LocalPlayer>> local, RuinsTraceContext context);

// Inserts the trace and its system.
void add_ruins_route_trace(engine::app::App& app, RuinsRouteTrace trace);

}  // namespace t_map_review

}  // namespace brindlemar::client
