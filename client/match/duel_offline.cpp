/*
 * Sets up and reports a one-against-one match played without a server. During match set-up,
 * configure writes the duel, its clock and its nodes into the MatchPlan, or clears the duel for
 * other matches. In play, while a DuelConfig resource exists, the banner system turns phase, score
 * and seated count into the message type used online, and from that the line to show.
 */
#include "client/match/duel_offline.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "client/base/client_set.hpp"
#include "client/match/match_setup.hpp"
#include "client/net/mirroring.hpp"
#include "client/base/app_state.hpp"
#include "core/text_fmt.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::client::duel_offline {

sim::DuelConfig offline_duel(std::uint8_t chosen_level) {
  sim::DuelConfig config;
  config.score_limit = 5;
  config.time_limit = sim::kDefaultMatchLimitSecs;
  config.all_nodes = false;
  config.teams = {sim::Team::Red, sim::Team::Blue};
  config.fill_bots = false;  // match set-up seats the bot itself
  config.difficulty = sim::Difficulty::Hard;
  config.map = sim::MapId::DuelArena;
  config.slots = 2;
  // Levels out of range are pulled to the nearest bound: 0 becomes 1, 200 becomes 30.
  config.level = std::clamp<std::uint8_t>(chosen_level, 1, 30);
  return config;
}

void configure(engine::ecs::Res<sim::MapDef> map, engine::ecs::Res<ChosenLevel> level,
               std::optional<engine::ecs::Res<ConnectRequest>> online, engine::ecs::ResMut<MatchPlan> plan) {
  sim::MatchSetup& setup = plan->setup;
  // SoloMode is not looked at here: on the duel arena a solo match gets the duel too, and
  // solo::configure, next in the chain, takes it out again.
  if (online || !sim::is_duel_arena(map->id)) {
    setup.duel.reset();
    return;
  }
  const sim::DuelConfig config = offline_duel(level->value);
  // The duel keeps its own hour; a shortened clock logged by reset_match would otherwise go unexplained.
  if (setup.time_limit != config.time_limit)
    spdlog::info("duel (offline): the match clock stays at {} s: BRINDLEMAR_MATCH_LIMIT_SECS does not apply on "
                 "the Duel Arena",
                 core::display(config.time_limit));
  // Overrides the clock that reset_match put in the plan, so this step has to run after it.
  setup.time_limit = config.time_limit;
  setup.nodes = sim::duel_nodes(config);
  setup.duel = config;
  spdlog::info("duel (offline): 1v1 vs one bot at level {} — first to 5 kills or the node rule", config.level);
}

net::DuelPhaseMsg banner_status(const sim::DuelConfig& config, sim::DuelPhase phase, const sim::DuelScore& score,
                                std::size_t seated) {
  // Saturates rather than wraps: 70000 becomes 65535, where a bare cast would give 4464.
  const auto cap16 = [](std::uint32_t v) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(v, 65535)); };
  net::DuelPhaseMsg s;
  // Phases other than Waiting and Running all become 2; the winner field tells them apart.
  s.phase = phase.value == sim::DuelPhase::Waiting ? 0 : phase.value == sim::DuelPhase::Running ? 1 : 2;
  s.present = static_cast<std::uint8_t>(std::min<std::size_t>(seated, 255));
  s.needed = config.slots;
  // Phase values up to EndedYellow double as the winner's number; higher ones send 255.
  s.winner = phase.value <= sim::DuelPhase::EndedYellow ? static_cast<std::uint8_t>(phase.value) : 255;
  s.team_a = static_cast<std::uint8_t>(score.teams[0]);
  s.team_b = static_cast<std::uint8_t>(score.teams[1]);
  s.score_a = cap16(score.totals[0]);
  s.score_b = cap16(score.totals[1]);
  s.duel_level = config.level;
  return s;
}

void local_duel_banner(engine::ecs::Res<sim::DuelPhase> phase, engine::ecs::Res<sim::DuelScore> score,
                       engine::ecs::Res<sim::DuelConfig> config, engine::ecs::Query<const sim::DuelSlot&> seated,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DuelBannerText>> banners,
                       engine::ecs::Local<std::optional<net::DuelPhaseMsg>> shown, engine::ecs::Commands commands) {
  const net::DuelPhaseMsg status = banner_status(*config, *phase, *score, seated.count());
  // On the first run `shown` is empty, which differs from any status, so the first line gets
  // written.
  if (*shown == status) return;
  std::string line = duel_banner_line(status);
  spdlog::info("duel (offline): {}", line);
  *shown = status;
  upsert_duel_banner(commands, banners, std::move(line));
}

}  // namespace brindlemar::client::duel_offline

namespace brindlemar::client {

void DuelOfflinePlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  // local_duel_banner takes its duel resources as plain Res, not optional, so the DuelConfig
  // condition keeps it from running in matches without a duel.
  app.add_systems(Update, system(duel_offline::local_duel_banner)
                              .in_set(ClientSet::Match)
                              .run_if(in_state(AppState::InGame) && resource_exists<sim::DuelConfig>() &&
                                      !resource_exists<ConnectRequest>()));
}

}  // namespace brindlemar::client
