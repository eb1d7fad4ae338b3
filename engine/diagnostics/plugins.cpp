#include "engine/diagnostics/plugins.hpp"

namespace engine::diagnostics {

void FrameTimeDiagnosticsPlugin::build(app::App& app) const {
  app.init_resource<DiagnosticsStore>();
  auto& store = app.world().resource<DiagnosticsStore>();
  store.add(Diagnostic("fps", max_history, smoothing));
  store.add(Diagnostic("frame_time", max_history, smoothing));
  store.add(Diagnostic("frame_count", max_history, smoothing));
  app.add_systems(app::First, measure_frame_time);
}

void EntityCountDiagnosticsPlugin::build(app::App& app) const {
  app.init_resource<DiagnosticsStore>();
  app.world().resource<DiagnosticsStore>().add(Diagnostic("entity_count", max_history));
  app.add_systems(app::Last, measure_entity_count);
}

void measure_frame_time(ecs::ResMut<DiagnosticsStore> store, ecs::Res<app::Time<app::Real>> real,
                        ecs::Res<app::FrameCount> frames) {
  const double secs = real->delta_secs_f64();
  // Writing only when there is something to measure keeps the store unchanged on the first frame.
  if (secs <= 0.0) return;
  DiagnosticsStore& s = *store;
  s.add_measurement("frame_time", secs * 1000.0);
  s.add_measurement("fps", 1.0 / secs);
  s.add_measurement("frame_count", static_cast<double>(frames->value));
}

void measure_entity_count(ecs::World& world) {
  const auto count = static_cast<double>(world.entity_count());
  world.resource<DiagnosticsStore>().add_measurement("entity_count", count);
}

}  // namespace engine::diagnostics
