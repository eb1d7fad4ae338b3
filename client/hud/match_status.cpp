/*
 * Turns match state into on-screen text and visibility. Plain functions build the strings from
 * numbers and flags, and the three update systems gather those inputs from queries and write the
 * results. A target node that single() doesn't yield is skipped. The in-play lines and the end
 * overlay follow the match phase, while the respawn overlay also depends on the local player's
 * respawning component.
 */
#include "client/hud/match_status.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "client/hud/style.hpp"
#include "client/hud/write.hpp"
#include "client/match/arena/team_colors.hpp"
#include "sim/map/arena_traits.hpp"

namespace brindlemar::client::hud {

using namespace engine;
namespace eui = engine::ui;

namespace {

// Indexed by the numeric value of sim::Team, so the entries must stay in that order, and a value
// above 2 would read past the array.
constexpr std::string_view kUpperNames[] = {"RED", "BLUE", "YELLOW"};
std::string_view upper_name(sim::Team t) { return kUpperNames[static_cast<std::size_t>(t)]; }

void show(ShownLine& line, bool on) { write_shown(line.visibility, &line.node, on); }

}  // namespace

std::string clock_text(float elapsed, float limit) {
  // An infinite or NaN time has no defined conversion to the integer below, so it shows dashes
  // instead.
  if (!std::isfinite(elapsed) || !std::isfinite(limit)) return "--:--";
  // Negative elapsed counts as 0, and time past the limit leaves 0. Rounding up keeps a started
  // second on the clock: limit 300 with elapsed 239.5 leaves 60.5, shown as 01:01, and 00:00
  // appears only once nothing is left.
  const double left = std::ceil(std::max(double{limit} - std::max(double{elapsed}, 0.0), 0.0));
  const auto secs = static_cast<std::uint64_t>(left);
  return fmt::format("{:02}:{:02}", secs / 60, secs % 60);
}

std::string victory_text(sim::Team team, float remaining) {
  return fmt::format("{} TRIUMPHS IN {:.0f}s", upper_name(team), std::ceil(std::max(remaining, 0.0f)));
}

EndTexts end_texts(std::optional<sim::Team> winner, const sim::ActiveTeams* active, bool has_local,
                   std::optional<sim::Team> local_team) {
  // A draw reads "both" only when the active teams are known to number two; a null active gets the
  // wording for three.
  if (!winner)
    return {"STALEMATE", Color::srgba(0.957f, 0.937f, 1.0f, 1.0f),
            active && active->count() == 2 ? "The storm claims both." : "The storm claims all three."};
  std::string subtitle;
  // An empty local_team never equals a winner, so a local player without a team reads DEFEAT. With
  // no local player the subtitle stays empty.
  if (has_local) subtitle = local_team == winner ? "VICTORY" : "DEFEAT";
  return {fmt::format("{} WINS", upper_name(*winner)), team_color(*winner), subtitle};
}

// The first matching case wins. In a ghost arena the release countdown comes before any node
// state, so nodes matter only once time_left reaches 0. Elsewhere a destroyed own node replaces
// the countdown even if another own node is alive.
std::string respawn_text(bool ghost_arena, float time_left, bool own_alive, bool own_destroyed) {
  if (ghost_arena && time_left > 0.0f) return fmt::format("Dead - ghost released in {:.1f}s", time_left);
  if (ghost_arena && !own_alive)
    return own_destroyed ? "Your Nexus is destroyed\nOrdinary resurrection unavailable"
                         : "Your Nexus is unavailable\nOrdinary resurrection unavailable";
  if (ghost_arena) return "Ghost - enter a friendly Earthnode\nor your Nexus to resurrect";
  if (own_destroyed) return "Your node is destroyed -- your team must re-bias it!";
  return fmt::format("Respawning... {:.1f}s", std::max(time_left, 0.0f));
}

void update_match_status(ecs::Res<sim::MatchState> match, std::optional<ecs::Res<Paused>> paused,
                         ecs::Res<app::Time<>> time, ecs::Query<LocalTeam, ecs::With<LocalPlayer>> local,
                         ecs::Query<const sim::BiasNode&> nodes,
                         ecs::Query<eui::Text&, ecs::With<MatchClockText>> clock,
                         ecs::Query<BannerLine, ecs::With<VictoryBanner>> banner,
                         ecs::Query<ShownLine, ecs::With<NodeDownWarning>> node_down,
                         ecs::Query<const scene::Visibility&, ecs::With<NexusAttackWarning>> attack) {
  if (auto text = clock.single()) write_text(text, clock_text(match->elapsed, match->limit));

  if (auto line = banner.single()) {
    if (const auto* countdown = match->phase.get_if<sim::MatchPhase::VictoryCountdown>()) {
      write_shown(line->visibility, &line->node, true);
      write_text(line->text, victory_text(countdown->team, countdown->remaining));
      // A pulse of about a cycle a second, written every frame of the countdown.
      const float alpha = 0.6f + 0.4f * std::sin(6.0f * time->elapsed_secs());
      // The sine swings the alpha between 0.2 and 1.0.
      line->color->color = style::with_alpha(team_color(countdown->team), alpha);
    } else {
      write_shown(line->visibility, &line->node, false);
    }
  }

  if (auto line = node_down.single()) {
    bool down = false;
    if (auto me = local.single(); me && me->team) {
      for (const sim::BiasNode& n : nodes) down = down || (n.team == *me->team && n.bias == 0);
    }
    const bool is_paused = paused && (*paused)->value;
    bool attack_shown = false;
    // The attack warning takes precedence over this one. Its visibility is read here, so the
    // system that sets it has to run first in the frame.
    for (const scene::Visibility& v : attack) attack_shown = attack_shown || v == scene::Visibility::Visible;
    show(*line, down && match->phase.is<sim::MatchPhase::Running>() && !is_paused && !attack_shown);
  }
}

void update_end_overlay(ecs::Res<sim::MatchState> match, std::optional<ecs::Res<sim::ActiveTeams>> active,
                        ecs::Query<LocalTeam, ecs::With<LocalPlayer>> local,
                        ecs::Query<scene::Visibility&, ecs::With<EndOverlay>> overlay,
                        ecs::Query<TitleLine, ecs::With<EndTitle>> title,
                        ecs::Query<TitleLine, ecs::With<EndSubtitle>, ecs::Without<EndTitle>> subtitle) {
  auto layer = overlay.single();
  if (!layer) return;
  const auto* ended = match->phase.get_if<sim::MatchPhase::Ended>();
  layer.set_if_neq(ended ? scene::Visibility::Visible : scene::Visibility::Hidden);
  // Texts are refreshed only in the ended phase; a hidden overlay keeps whatever it last held.
  if (!ended) return;
  auto me = local.single();
  std::optional<sim::Team> local_team;
  if (me && me->team) local_team = *me->team;
  const EndTexts texts = end_texts(ended->winner, active ? &**active : nullptr, me.has_value(), local_team);
  if (auto t = title.single()) {
    write_text(t->text, texts.title);
    write_color(t->color, texts.title_colour);
  }
  if (auto s = subtitle.single()) {
    write_text(s->text, texts.subtitle);
    write_color(s->color, Color::srgba(0.85f, 0.85f, 0.9f, 1.0f));
  }
}

void update_respawn_overlay(ecs::Res<sim::MatchState> match, ecs::Res<Paused> paused,
                            std::optional<ecs::Res<sim::MapDef>> map,
                            ecs::Query<LocalDeath, ecs::With<LocalPlayer>> local,
                            ecs::Query<const sim::BiasNode&> nodes,
                            ecs::Query<scene::Visibility&, ecs::With<RespawnOverlay>> overlay,
                            ecs::Query<eui::Text&, ecs::With<RespawnText>> text) {
  auto player = local.single();
  auto layer = overlay.single();
  const bool dead = player && player->respawning;
  // Written before the early return, so the overlay also hides once the player is no longer dead.
  // Pause and match end hide it too, though the text below is still updated.
  if (layer)
    layer.set_if_neq(dead && !paused->value && !match->ended() ? scene::Visibility::Visible
                                                                 : scene::Visibility::Hidden);
  if (!dead) return;
  const bool ghost = map && sim::is_channel_map_or_unnamed((*map)->id);
  bool alive = false, destroyed = false;
  if (player->team) {
    const sim::Team own = *player->team;
    for (const sim::BiasNode& n : nodes) {
      // In a ghost arena just the node whose id equals the team's numeric value counts, for
      // example id 1 for the team with value 1. On other maps every node of the team does.
      if (n.team != own || (ghost && n.id != static_cast<std::uint8_t>(own))) continue;
      alive = alive || n.bias > 0;
      destroyed = destroyed || n.bias == 0;
    }
  }
  if (auto t = text.single()) write_text(t, respawn_text(ghost, player->respawning->remaining, alive, destroyed));
}

}  // namespace brindlemar::client::hud
