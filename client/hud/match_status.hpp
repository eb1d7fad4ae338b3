/*
 * Declares text builders that work on plain values alone, and the systems that feed them from
 * queries. The small row structs are what those queries yield: Fields names the components to
 * fetch, in the same order as the members below it, so the two have to be changed together. One
 * system handles the lines seen during play, and the end and respawn overlays each have their own.
 */
#pragma once
// The match clock, the victory countdown banner, the node-down warning, and the end and respawn
// overlays.
#include <optional>
#include <string>

#include "client/base/app_state.hpp"
#include "client/hud/components.hpp"
#include "client/flow/pause.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"

namespace brindlemar::client::hud {

// Time left as minutes and seconds, each padded to two digits; the minutes grow wider past 99
// rather than wrap.
std::string clock_text(float elapsed, float limit);
// The remaining seconds round up and stop at 0, so 2.1 reads as 3s and a negative value as 0s.
std::string victory_text(sim::Team team, float remaining);
// The end overlay's title, its colour and the subtitle; `local_team` none without exactly one local
// player, and `has_local` whether there is one.
struct EndTexts {
  std::string title;
  engine::render::Color title_colour;
  std::string subtitle;
};
EndTexts end_texts(std::optional<sim::Team> winner, const sim::ActiveTeams* active, bool has_local,
                   std::optional<sim::Team> local_team);
// What the dead player reads. `own_alive`, `own_destroyed`: some own node above 0, some at 0.
std::string respawn_text(bool ghost_arena, float time_left, bool own_alive, bool own_destroyed);

// The node comes along with the visibility because write_shown takes both when a line is switched
// on or off.
struct ShownLine {
  using Fields = engine::ecs::Fields<engine::scene::Visibility&, engine::ui::Node*>;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct BannerLine {
  using Fields = engine::ecs::Fields<engine::ui::Text&, engine::ui::TextColor&, engine::scene::Visibility&,
                                     engine::ui::Node*>;
  engine::ecs::Mut<engine::ui::Text> text;
  engine::ecs::Mut<engine::ui::TextColor> color;
  engine::ecs::Mut<engine::scene::Visibility> visibility;
  engine::ecs::Mut<engine::ui::Node> node;
};
struct TitleLine {
  using Fields = engine::ecs::Fields<engine::ui::Text&, engine::ui::TextColor&>;
  engine::ecs::Mut<engine::ui::Text> text;
  engine::ecs::Mut<engine::ui::TextColor> color;
};

// Has to run after the system that updates the nexus attack warning, whose visibility it reads. A
// missing Paused resource counts as not paused.
void update_match_status(
    engine::ecs::Res<sim::MatchState> match, std::optional<engine::ecs::Res<Paused>> paused,
    engine::ecs::Res<engine::app::Time<>> time,
    engine::ecs::Query<LocalTeam, engine::ecs::With<LocalPlayer>> local,
    engine::ecs::Query<const sim::BiasNode&> nodes,
    engine::ecs::Query<engine::ui::Text&, engine::ecs::With<MatchClockText>> clock,
    engine::ecs::Query<BannerLine, engine::ecs::With<VictoryBanner>> banner,
    engine::ecs::Query<ShownLine, engine::ecs::With<NodeDownWarning>> node_down,
    engine::ecs::Query<const engine::scene::Visibility&, engine::ecs::With<NexusAttackWarning>> attack);

// The subtitle query excludes EndTitle so that it and the title query, which write the same
// component types, can never match the same entity.
void update_end_overlay(
    engine::ecs::Res<sim::MatchState> match, std::optional<engine::ecs::Res<sim::ActiveTeams>> active,
    engine::ecs::Query<LocalTeam, engine::ecs::With<LocalPlayer>> local,
    engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<EndOverlay>> overlay,
    engine::ecs::Query<TitleLine, engine::ecs::With<EndTitle>> title,
    engine::ecs::Query<TitleLine, engine::ecs::With<EndSubtitle>, engine::ecs::Without<EndTitle>> subtitle);

// Either pointer may be null. No respawning means the player isn't dead; no team means no node is
// counted as theirs.
struct LocalDeath {
  using Fields = engine::ecs::Fields<const sim::Team*, const sim::Respawning*>;
  const sim::Team* team;
  const sim::Respawning* respawning;
};
// Without a MapDef the map is treated as not being a ghost arena.
void update_respawn_overlay(
    engine::ecs::Res<sim::MatchState> match, engine::ecs::Res<Paused> paused,
    std::optional<engine::ecs::Res<sim::MapDef>> map, engine::ecs::Query<LocalDeath, engine::ecs::With<LocalPlayer>> local,
    engine::ecs::Query<const sim::BiasNode&> nodes,
    engine::ecs::Query<engine::scene::Visibility&, engine::ecs::With<RespawnOverlay>> overlay,
    engine::ecs::Query<engine::ui::Text&, engine::ecs::With<RespawnText>> text);

}  // namespace brindlemar::client::hud
