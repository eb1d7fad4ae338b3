/*
 * Keeps the overlay's state and composes its text. F3 flips a flag and the node's visibility
 * together; while the flag is set, the text is rebuilt from the diagnostics store, the local
 * player, the step counter and the net graph. The network lines depend on finding a link with a
 * client, whose round-trip time is passed on as an optional value.
 */
#include "client/diagnostics/overlay.hpp"

#include <fmt/format.h>

#include <cmath>
#include <iterator>
#include <limits>

#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client::diagnostics {

using namespace engine;

namespace {

// Fixed decimals padded on the left to `width`; non-finite values in words, padded the same way.
void put_fixed(std::string& out, double v, int decimals, int width = 0) {
  auto to = std::back_inserter(out);
  if (std::isfinite(v)) {
    // The nested braces take their arguments in order: the value, then the width, then the
    // decimals.
    fmt::format_to(to, "{:>{}.{}f}", v, width, decimals);
    return;
  }
  const char* word = std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
  fmt::format_to(to, "{:>{}}", word, width);
}

}  // namespace

void write_overlay_text(std::string& out, const OverlayFrame& frame, const NetGraph& graph,
                        std::optional<double> rtt_ms) {
  out.clear();
  out += "Brindlemar diagnostics (F3)\nFPS ";
  put_fixed(out, frame.fps, 1, 6);
  out += "  (";
  put_fixed(out, frame.frame_ms, 2, 5);
  out += " ms)\nentities ";
  fmt::format_to(std::back_inserter(out), "{}", frame.entities);
  out += "\npos  x ";
  put_fixed(out, frame.position.x, 2);
  out += "  y ";
  put_fixed(out, frame.position.y, 2);
  out += "  z ";
  put_fixed(out, frame.position.z, 2);
  fmt::format_to(std::back_inserter(out), "\nsim tick {}", frame.sim_tick);
  // No round-trip time means no link, so the net graph's rates are left out as well.
  if (!rtt_ms) return;
  out += "\nrtt ";
  put_fixed(out, *rtt_ms, 0);
  out += " ms  rollbacks ";
  put_fixed(out, graph.rollbacks_per_second, 1);
  out += "/s  depth max ";
  put_fixed(out, graph.depth_max, 0);
  out += "\nnet in ";
  // Kilobytes of 1000 bytes: 12345 bytes per second shows as 12.3.
  put_fixed(out, graph.received_per_second / 1000.0, 1);
  out += " KB/s  out ";
  put_fixed(out, graph.sent_per_second / 1000.0, 1);
  out += " KB/s";
}

bool overlay_shown(ecs::Res<OverlayShown> shown) { return shown->value; }

// The node starts hidden to agree with the initial false of OverlayShown, and its text stays empty
// until the overlay is first shown.
void build_overlay(ecs::Commands commands) {
  commands.spawn(DiagnosticsText{}, ui::Text{},
                 ui::TextFont{.font_size = 14.0f},
                 ui::TextColor{ui::Color::srgba(0.5f, 1.0f, 0.6f, 1.0f)},
                 ui::Node{.position_type = ui::PositionType::Absolute, .left = ui::px(8), .top = ui::px(8)},
                 scene::Visibility::Hidden, ui::Pickable::ignore());
}

void advance_sim_tick(ecs::ResMut<SimTick> tick) {
  if (tick->value != std::numeric_limits<std::uint64_t>::max()) ++tick->value;
}

void toggle_overlay(ecs::ResMut<OverlayShown> shown,
                    ecs::Query<scene::Visibility&, ecs::With<DiagnosticsText>> text) {
  // The flag flips even when the node is not found; it alone decides whether update_overlay_text
  // runs.
  shown->value = !shown->value;
  if (auto visibility = text.single())
    *visibility = shown->value ? scene::Visibility::Visible : scene::Visibility::Hidden;
}

void update_overlay_text(ecs::Query<ui::Text&, ecs::With<DiagnosticsText>> text,
                         ecs::Res<engine::diagnostics::DiagnosticsStore> store,
                         ecs::Query<const scene::Transform&, ecs::With<LocalPlayer>> local, ecs::Res<SimTick> tick,
                         ecs::Res<NetGraph> graph, ecs::Query<const netcode::ClientEndpoint&> links) {
  auto node = text.single();
  if (!node) return;
  OverlayFrame frame;
  // A measurement the store cannot give yet shows as 0.
  frame.fps = store->smoothed("fps").value_or(0.0);
  frame.frame_ms = store->smoothed("frame_time").value_or(0.0);
  frame.entities = static_cast<std::uint64_t>(store->value("entity_count").value_or(0.0));
  // Without a single local player the position stays at the origin.
  if (const auto* at = local.single()) frame.position = at->translation;
  frame.sim_tick = tick->value;
  std::optional<double> rtt_ms;
  // The first link that has a client supplies the time, and the rest are not looked at.
  for (const netcode::ClientEndpoint& link : links) {
    if (!link.client) continue;
    const auto rtt = link.link().rtt();
    // Whole seconds are split off and the remaining nanoseconds added as a fraction: 41,600,000 ns
    // becomes 0 + 0.0416 s, then 41.6 ms.
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(rtt);
    const auto nanos = rtt - secs;
    rtt_ms = (static_cast<double>(secs.count()) + static_cast<double>(nanos.count()) / 1e9) * 1000.0;
    break;
  }
  write_overlay_text(node->value, frame, *graph, rtt_ms);
}

}  // namespace brindlemar::client::diagnostics
