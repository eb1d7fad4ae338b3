#pragma once
// The offline duel: on the duel arena, without a server and not in solo, the match is one against one
// bot, first to five kills or decided by the node rule. Any other match leaves no duel behind. The
// duel rules themselves run in every simulation step while a duel is configured.
#include <optional>

#include "client/base/connect_request.hpp"
#include "client/match/duel_banner.hpp"
#include "client/base/match_choices.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/text.hpp"
#include "net/session_messages.hpp"
#include "sim/duel.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

struct MatchPlan;

// The banner of the offline duel, kept in step while a duel runs without a server.
struct DuelOfflinePlugin {
  void build(engine::app::App& app) const;
};

namespace duel_offline {

// The offline duel's settings: Red against Blue, five kills, an hour, the bot at the chosen level.
sim::DuelConfig offline_duel(std::uint8_t chosen_level);

// A step of the match set-up chain.
void configure(engine::ecs::Res<sim::MapDef> map, engine::ecs::Res<ChosenLevel> level,
               std::optional<engine::ecs::Res<ConnectRequest>> online, engine::ecs::ResMut<MatchPlan> plan);

// The duel's state as the banner shows it, in the form the server sends it online.
net::DuelPhaseMsg banner_status(const sim::DuelConfig& config, sim::DuelPhase phase, const sim::DuelScore& score,
                                std::size_t seated);

// Per-frame update: rewrites the banner only when the status changed.
void local_duel_banner(engine::ecs::Res<sim::DuelPhase> phase, engine::ecs::Res<sim::DuelScore> score,
                       engine::ecs::Res<sim::DuelConfig> config, engine::ecs::Query<const sim::DuelSlot&> seated,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DuelBannerText>> banners,
                       engine::ecs::Local<std::optional<net::DuelPhaseMsg>> shown, engine::ecs::Commands commands);

}  // namespace duel_offline

}  // namespace brindlemar::client
