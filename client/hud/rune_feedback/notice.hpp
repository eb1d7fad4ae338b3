#pragma once
// The rune-cap notice: "You have cast too many Runes" just below the centre of the screen when the
// local player is refused a rune at the limit, fading out over 1.4 s of real time. Offline the local
// rules' refusals count (the local player's only); while a link to a server is up, the server's
// notices. Present in every match.
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/base/app_state.hpp"
#include "client/flow/pause.hpp"
#include "client/screens/ui/fit.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/system.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "net/session_messages.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client::rune_feedback {

inline constexpr std::string_view kNoticeText = "You have cast too many Runes";
inline constexpr std::uint64_t kDisplayNs = 1'400'000'000;
inline constexpr engine::render::Color kNoticeColour = engine::render::Color::srgba(0.65f, 0.65f, 0.70f, 0.0f);

// Marker on the notice's root node, fitted to the window every frame.
struct RuneFeedbackCanvas {};

// On the text node.
struct RuneNotice {
  std::optional<std::uint64_t> shown_at;        // real-time reading of the last raise, in ns
  std::optional<engine::ecs::Entity> player;    // the live local player at the last update
  bool online = false;                          // a connected link existed at the last update
  friend bool operator==(const RuneNotice&, const RuneNotice&) = default;
};

// The notice's opacity `elapsed_ns` after a raise; none once it has faded out.
std::optional<float> notice_opacity(std::uint64_t elapsed_ns);

void build_notice(engine::ecs::Commands commands);

struct NoticeNode {
  using Fields = engine::ecs::Fields<RuneNotice&, engine::ui::Text&, engine::ui::TextColor&>;
  engine::ecs::Mut<RuneNotice> notice;
  engine::ecs::Mut<engine::ui::Text> text;
  engine::ecs::Mut<engine::ui::TextColor> colour;
};

struct LocalVitals {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Health*, engine::ecs::Has<sim::Respawning>>;
  engine::ecs::Entity entity;
  const sim::Health* health;  // none counts as dead
  bool respawning;
};

using ConnectedLinks = engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<engine::netcode::ClientMarker>,
                                          engine::ecs::With<engine::netcode::Connected>>;

// What decides whether the notice may show this frame.
struct NoticeGates {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<Paused>>,
                                     std::optional<engine::ecs::Res<sim::MatchState>>,
                                     engine::ecs::Query<LocalVitals, engine::ecs::With<LocalPlayer>>, ConnectedLinks>;
  std::optional<engine::ecs::Res<Paused>> paused;
  std::optional<engine::ecs::Res<sim::MatchState>> match;
  engine::ecs::Query<LocalVitals, engine::ecs::With<LocalPlayer>> local;
  ConnectedLinks links;
};

void update_notice(engine::ecs::Res<engine::app::Time<engine::app::Real>> time, NoticeGates gates,
                   engine::ecs::MessageReader<sim::RuneCapReached> refusals,
                   engine::ecs::MessageReader<net::RuneCapNotice> notices, engine::ecs::Query<NoticeNode> nodes);

struct CanvasRow {
  using Fields = engine::ecs::Fields<engine::ui::Node&, engine::ui::UiTransform&>;
  engine::ecs::Mut<engine::ui::Node> node;
  engine::ecs::Mut<engine::ui::UiTransform> transform;
};

void resize_canvas(ui::PrimaryWindows windows, std::optional<engine::ecs::Res<engine::ui::UiScale>> scale,
                   engine::ecs::Query<CanvasRow, engine::ecs::With<RuneFeedbackCanvas>> canvases);

}  // namespace brindlemar::client::rune_feedback
