#pragma once
// Online, the server owns the match and duel state: its snapshots become the client's MatchState
// and ActiveTeams, and the last duel status, shown as one banner line.
#include <optional>
#include <string>
#include <string_view>

#include "client/match/duel_banner.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/ui/text.hpp"
#include "net/session_messages.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client {

// The last duel status the server sent on the current link; empty until one arrived.
struct DuelStatus {
  std::optional<net::DuelPhaseMsg> status;
  friend bool operator==(const DuelStatus&, const DuelStatus&) = default;
};

std::string duel_banner_line(const net::DuelPhaseMsg& status);
// Replaces the text of the one banner, or spawns a banner when there is none (or several).
void upsert_duel_banner(engine::ecs::Commands& commands,
                        engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DuelBannerText>>& banners,
                        std::string line);

using ClientLinkQuery = engine::ecs::With<engine::netcode::ClientMarker>;

// Per-frame update, in a match with a link.
void mirror_match_state(
    engine::ecs::Query<engine::netcode::MessageReceiver<net::MatchStateMsg>&, ClientLinkQuery> links,
    engine::ecs::ResMut<sim::MatchState> state, engine::ecs::ResMut<sim::ActiveTeams> teams);
void mirror_duel_phase(engine::ecs::Query<engine::netcode::MessageReceiver<net::DuelPhaseMsg>&, ClientLinkQuery> links,
                       engine::ecs::ResMut<DuelStatus> duel,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DuelBannerText>> banners,
                       engine::ecs::Commands commands);

}  // namespace brindlemar::client
