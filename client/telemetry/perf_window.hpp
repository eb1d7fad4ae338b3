#pragma once
// The performance window of a match: every frame in `InGame` is measured, and each window of about
// ten seconds (`BRINDLEMAR_PERF_WINDOW_S`) closes into one `perf` event.
#include <optional>

#include "client/effects/nif_effect/instance.hpp"
#include "client/effects/vfx/observation.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/diagnostics/store.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/netcode/prediction.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "engine/window/window.hpp"
#include "net/link_bytes.hpp"
#include "sim/bots.hpp"
#include "sim/components.hpp"
#include "telemetry/perf.hpp"

namespace brindlemar::client {

// Resource: the window being measured. `restart` opens a fresh one of the same length.
struct PerfWindow {
  telemetry::PerfWindow window;
  void restart() { window.restart(); }
};

// What the window counts beside the clocks.
struct PerfSources {
  using Fields = engine::ecs::Fields<
      engine::ecs::Query<const engine::window::Window&, engine::ecs::With<engine::window::PrimaryWindow>>,
      std::optional<vfx::VfxObservation>, std::optional<engine::ecs::Res<engine::asset::Assets<engine::render::Mesh>>>,
      std::optional<engine::ecs::Res<net::LinkBytes>>,
      std::optional<engine::ecs::Res<engine::netcode::PredictionMetrics>>,
      engine::ecs::Query<const engine::window::Monitor&>>;
  engine::ecs::Query<const engine::window::Window&, engine::ecs::With<engine::window::PrimaryWindow>> windows;
  // Particles, point lights and material assets, counted as the reviews' evidence counts them.
  std::optional<vfx::VfxObservation> vfx;
  std::optional<engine::ecs::Res<engine::asset::Assets<engine::render::Mesh>>> meshes;
  std::optional<engine::ecs::Res<net::LinkBytes>> link_bytes;
  std::optional<engine::ecs::Res<engine::netcode::PredictionMetrics>> prediction;
  engine::ecs::Query<const engine::window::Monitor&> monitors;
};

struct PerfCounts {
  using Fields = engine::ecs::Fields<engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<sim::Player>>,
                                     engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<sim::Bot>>,
                                     engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<nif_effect::NifEffectInstance>>,
                                     engine::ecs::Query<const engine::netcode::ClientEndpoint*,
                                                        engine::ecs::With<engine::netcode::ClientMarker>>>;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<sim::Player>> players;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<sim::Bot>> bots;
  engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<nif_effect::NifEffectInstance>> effects;
  engine::ecs::Query<const engine::netcode::ClientEndpoint*, engine::ecs::With<engine::netcode::ClientMarker>> links;
};

// The diagnostics that hold a measurement, with their moving averages.
std::vector<telemetry::Diagnostic> measured_diagnostics(const engine::diagnostics::DiagnosticsStore& store);

void perf_window(engine::ecs::Res<engine::app::Time<engine::app::Real>> real,
                 engine::ecs::Res<engine::app::Time<engine::app::Fixed>> fixed, PerfSources sources, PerfCounts counts,
                 std::optional<engine::ecs::Res<engine::diagnostics::DiagnosticsStore>> store,
                 engine::ecs::ResMut<PerfWindow> window);

}  // namespace brindlemar::client
