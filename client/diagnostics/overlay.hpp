#pragma once
// The always-present diagnostics: the fixed-step counter and the F3 text overlay in the top-left
// corner (frame rate, frame time, entities, the local player's position, the step count and, with a
// network link, round-trip time, rollbacks and throughput).
#include <cstdint>
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/diagnostics/netgraph.hpp"
#include "engine/diagnostics/store.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::diagnostics {

// Fixed steps run since start-up, in every state; stays at the largest value once there.
struct SimTick {
  std::uint64_t value = 0;
};

// Whether the overlay is to be seen.
struct OverlayShown {
  bool value = false;
};

// Marker of the overlay's one text node.
struct DiagnosticsText {};

// What the five lines show.
struct OverlayFrame {
  double fps = 0.0;
  double frame_ms = 0.0;
  std::uint64_t entities = 0;
  engine::Vec3 position{0.0f};
  std::uint64_t sim_tick = 0;
};

// Clears `out` and writes the five lines, then the two network lines when `rtt_ms` is given; no line
// feed after the last. The buffer keeps its capacity, so a shown overlay does not allocate per frame.
void write_overlay_text(std::string& out, const OverlayFrame& frame, const NetGraph& graph,
                        std::optional<double> rtt_ms);

// Run condition: the value of OverlayShown.
bool overlay_shown(engine::ecs::Res<OverlayShown> shown);

void build_overlay(engine::ecs::Commands commands);
void advance_sim_tick(engine::ecs::ResMut<SimTick> tick);
void toggle_overlay(engine::ecs::ResMut<OverlayShown> shown,
                    engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<DiagnosticsText>> text);

void update_overlay_text(
    engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DiagnosticsText>> text,
    engine::ecs::Res<engine::diagnostics::DiagnosticsStore> store,
    engine::ecs::Query<const engine::scene::Transform&, engine::ecs::With<LocalPlayer>> local,
    engine::ecs::Res<SimTick> tick, engine::ecs::Res<NetGraph> graph,
    engine::ecs::Query<const engine::netcode::ClientEndpoint&> links);

}  // namespace brindlemar::client::diagnostics
