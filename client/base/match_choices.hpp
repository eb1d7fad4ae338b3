#pragma once
// What the player picked for the next local match. These outlive single matches: start-up fills them
// from the command line, the menus change them, match set-up only reads them.
#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

struct ChosenMap {
  sim::MapId value = sim::MapId::DemoArena;
};
struct ChosenClass {
  sim::ClassKind value = sim::ClassKind::Wizard;
};
// Start-up accepts 1 to 30; readers clamp (0 counts as 1, above 30 as 30).
struct ChosenLevel {
  std::uint8_t value = 1;
};
struct ChosenTeam {
  sim::Team value = sim::Team::Red;
};
// The enemy team of a two-team match.
struct ChosenOpponent {
  std::optional<sim::Team> value;
};
// Characters per team, the local player included.
struct ChosenTeamSize {
  std::uint8_t value = 3;
};
// 2 asks for a two-team match; anything else means all three teams.
struct ChosenTeamCount {
  std::uint8_t value = 3;
};
// Enemy bots spawn, take damage, die and respawn but never act.
struct PassiveOpponents {
  bool value = false;
};

// The choices that shape a match, as one system parameter.
struct MatchKnobs {
  using Fields = engine::ecs::Fields<engine::ecs::Res<ChosenClass>, engine::ecs::Res<ChosenLevel>,
                                     engine::ecs::Res<ChosenTeam>, engine::ecs::Res<ChosenTeamCount>,
                                     engine::ecs::Res<ChosenOpponent>, engine::ecs::Res<ChosenTeamSize>,
                                     engine::ecs::Res<PassiveOpponents>>;
  engine::ecs::Res<ChosenClass> class_kind;
  engine::ecs::Res<ChosenLevel> level;
  engine::ecs::Res<ChosenTeam> team;
  engine::ecs::Res<ChosenTeamCount> teams;
  engine::ecs::Res<ChosenOpponent> opponent;
  engine::ecs::Res<ChosenTeamSize> size;
  engine::ecs::Res<PassiveOpponents> passive;
};

// The chosen map alone, without bots.
struct SoloMode {};
// The avatar gallery instead of a match.
struct AvatarLab {};

// Every choice at its default, where the app has none yet.
inline void init_match_choices(engine::app::App& app) {
  app.init_resource<ChosenMap>();
  app.init_resource<ChosenClass>();
  app.init_resource<ChosenLevel>();
  app.init_resource<ChosenTeam>();
  app.init_resource<ChosenOpponent>();
  app.init_resource<ChosenTeamSize>();
  app.init_resource<ChosenTeamCount>();
  app.init_resource<PassiveOpponents>();
}

}  // namespace brindlemar::client
