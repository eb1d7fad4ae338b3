#pragma once
// The offline duel: on the duel arena, without a server and not in solo, the match is one against one
// bot, first to five kills or decided by the node rule. Any other match leaves no duel behind. The
// duel rules themselves run in every simulation step while a duel is configured.
#include <optional>

#include "client/connect_request.hpp"
#include "client/match_choices.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "sim/duel.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

struct MatchPlan;

namespace duel_offline {

// The offline duel's settings: Red against Blue, five kills, an hour, the bot at the chosen level.
sim::DuelConfig offline_duel(std::uint8_t chosen_level);

// A step of the match set-up chain.
void configure(engine::ecs::Res<sim::MapDef> map, engine::ecs::Res<ChosenLevel> level,
               std::optional<engine::ecs::Res<ConnectRequest>> online, engine::ecs::ResMut<MatchPlan> plan);

}  // namespace duel_offline

}  // namespace brindlemar::client
