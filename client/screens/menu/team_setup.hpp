#pragma once
// The team options of an offline match, set on the solo screen and the arena step: the own team, two
// or three teams, the opponent of a two-team match, the team size and passive opponents.
#include <optional>
#include <string>

#include "client/base/match_choices.hpp"
#include "client/screens/menu/actions.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::menu {

// Red, Blue, Yellow, then Red again.
sim::Team team_after(sim::Team t);
// The stored opponent, or the team after the own team when none is stored or it is the own team.
sim::Team effective_opponent(sim::Team own, std::optional<sim::Team> stored);

// The five settings, as the handler writes them.
struct TeamChoices {
  using Fields = engine::ecs::Fields<engine::ecs::ResMut<ChosenTeam>, engine::ecs::ResMut<ChosenTeamCount>,
                                     engine::ecs::ResMut<ChosenOpponent>, engine::ecs::ResMut<ChosenTeamSize>,
                                     engine::ecs::ResMut<PassiveOpponents>>;
  engine::ecs::ResMut<ChosenTeam> team;
  engine::ecs::ResMut<ChosenTeamCount> count;
  engine::ecs::ResMut<ChosenOpponent> opponent;
  engine::ecs::ResMut<ChosenTeamSize> size;
  engine::ecs::ResMut<PassiveOpponents> passive;
};

// The text a set-up label shows for the current settings.
std::string setup_text(SetupAction action, const ChosenTeam& team, const ChosenTeamCount& count,
                       const ChosenOpponent& opponent, const ChosenTeamSize& size, const PassiveOpponents& passive);

// Presses apply one after the other, in query order.
void handle_setup_actions(
    engine::ecs::Query<const engine::ui::Interaction&, const SetupAction&, engine::ecs::Changed<engine::ui::Interaction>>
        buttons,
    TeamChoices choices);

// The labels anew every frame (written only when they differ); the opponent's button shown only in
// a two-team match.
void sync_setup_texts(engine::ecs::Res<ChosenTeam> team, engine::ecs::Res<ChosenTeamCount> count,
                      engine::ecs::Res<ChosenOpponent> opponent, engine::ecs::Res<ChosenTeamSize> size,
                      engine::ecs::Res<PassiveOpponents> passive,
                      engine::ecs::Query<engine::ui::Text&, const SetupText&> texts,
                      engine::ecs::Query<engine::ui::Node&, const SetupAction&, engine::ecs::With<engine::ui::Button>>
                          buttons);

}  // namespace brindlemar::client::menu
