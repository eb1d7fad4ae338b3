/*
 * Carries the server's match and duel messages into client resources and the banner. Both mirror
 * functions take the last message waiting on a link and discard the older ones, since a snapshot
 * replaces what came before it. The match state goes on to the simulation's own mirroring
 * function, while a duel status is compared with the stored one and, if it differs, becomes the
 * new banner line.
 */
#include "client/net/mirroring.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/base/app_state.hpp"
#include "client/base/stacking.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/node.hpp"

namespace brindlemar::client {

namespace {

// The tag must be below 3, as it indexes the table unchecked; duel_banner_line tests its tags
// before calling.
std::string_view team_name(std::uint8_t tag) {
  static constexpr std::string_view kNames[] = {"Red", "Blue", "Yellow"};
  return kNames[tag];
}

}  // namespace

// Builds the line in two parts: the text for the phase, then the level. Phase 1 with Red on 3,
// Blue on 2 and level 5 gives "Duel: fight! Red 3 – 2 Blue | Lv 5".
std::string duel_banner_line(const net::DuelPhaseMsg& s) {
  std::optional<std::string> score;
  // A tag above 2 names no team, so the score is left out and the phase texts below do without it.
  if (s.team_a <= 2 && s.team_b <= 2)
    score = fmt::format("{} {} \u2013 {} {}", team_name(s.team_a), s.score_a, s.score_b, team_name(s.team_b));
  std::string text;
  if (s.phase == 0) {
    text = fmt::format("Duel: waiting for opponent ({}/{})", s.present, s.needed);
  } else if (s.phase == 1) {
    text = score ? fmt::format("Duel: fight! {}", *score) : std::string("Duel: fight!");
  } else {
    // Any winner tag from 3 up counts as a draw, which also keeps it out of team_name.
    const std::string outcome = s.winner >= 3 ? std::string("Duel over \u2014 draw")
                                              : fmt::format("Duel over \u2014 {} wins", team_name(s.winner));
    text = score ? fmt::format("{} ({})", outcome, *score) : outcome;
  }
  // Level 0 means there is no level to show.
  if (s.duel_level != 0) return fmt::format("{} | Lv {}", text, s.duel_level);
  return text;
}

void upsert_duel_banner(engine::ecs::Commands& commands,
                        engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DuelBannerText>>& banners,
                        std::string line) {
  if (auto banner = banners.single()) {
    banner->value = std::move(line);
    return;
  }
  engine::ui::Node node;
  node.position_type = engine::ui::PositionType::Absolute;
  node.top = engine::ui::px(12.0f);
  node.width = engine::ui::percent(100.0f);
  node.justify_content = engine::ui::JustifyContent::Center;
  commands.spawn(DuelBannerText{}, engine::ui::Text{std::move(line)},
                 engine::ui::TextLayout{engine::ui::Justify::Center, engine::ui::LineBreak::WordBoundary}, node,
                 engine::ui::GlobalZIndex{stacking::kNetLines}, engine::app::StateScoped<AppState>{AppState::InGame});
}

void mirror_match_state(engine::ecs::Query<engine::netcode::MessageReceiver<net::MatchStateMsg>&, ClientLinkQuery> links,
                        engine::ecs::ResMut<sim::MatchState> state, engine::ecs::ResMut<sim::ActiveTeams> teams) {
  for (auto receiver : links) {
    if (receiver->empty()) continue;
    // Copied before the clear, which would destroy the message it refers to.
    const net::MatchStateMsg newest = receiver->messages.back();
    receiver->messages.clear();
    sim::mirror_match_state(newest.update(), state, teams);
  }
}

void mirror_duel_phase(engine::ecs::Query<engine::netcode::MessageReceiver<net::DuelPhaseMsg>&, ClientLinkQuery> links,
                       engine::ecs::ResMut<DuelStatus> duel,
                       engine::ecs::Query<engine::ui::Text&, engine::ecs::With<DuelBannerText>> banners,
                       engine::ecs::Commands commands) {
  std::optional<net::DuelPhaseMsg> candidate;
  for (auto receiver : links) {
    if (receiver->empty()) continue;
    candidate = receiver->messages.back();
    receiver->messages.clear();
  }
  // A repeated status changes nothing, so the banner text is not rewritten for it.
  if (!candidate || duel->status == candidate) return;
  std::string line = duel_banner_line(*candidate);
  // Logs on a change of phase; a new score within the same phase updates the banner without a log
  // line.
  if (!duel->status || duel->status->phase != candidate->phase) spdlog::info("net: duel phase: {}", line);
  duel->status = candidate;
  upsert_duel_banner(commands, banners, std::move(line));
}

}  // namespace brindlemar::client
