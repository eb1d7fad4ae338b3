#pragma once
// The engine's own measurements, each a plugin that registers its diagnostics in the store and
// the system that feeds them.
#include <cstddef>

#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/diagnostics/store.hpp"
#include "engine/ecs/system.hpp"

namespace engine::diagnostics {

// "fps" (frames per second), "frame_time" (milliseconds) and "frame_count", from the real clock
// at the start of every frame; the first frame has no delta and measures nothing.
struct FrameTimeDiagnosticsPlugin {
  std::size_t max_history = kDefaultHistory;
  double smoothing = kDefaultSmoothing;
  void build(app::App& app) const;
};

// "entity_count", the living entities at the end of every frame.
struct EntityCountDiagnosticsPlugin {
  std::size_t max_history = kDefaultHistory;
  void build(app::App& app) const;
};

void measure_frame_time(ecs::ResMut<DiagnosticsStore> store, ecs::Res<app::Time<app::Real>> real,
                        ecs::Res<app::FrameCount> frames);
void measure_entity_count(ecs::World& world);

}  // namespace engine::diagnostics
