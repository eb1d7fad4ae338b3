/*
 * Holds the rules for the team options of an offline match, the button handler that applies them
 * and the pass that shows them. Presses write five shared resources, and the labels are built from
 * those same resources. The opponent may be stored or left empty, so both the handler and the
 * label go through one function that turns it into a team other than the own one.
 */
#include "client/screens/menu/team_setup.hpp"

#include <fmt/format.h>

#include "sim/model/team.hpp"

namespace brindlemar::client::menu {

using namespace engine;
namespace eui = engine::ui;

// Relies on the three teams having the values 0 to 2: 2 becomes (2 + 1) % 3 = 0.
sim::Team team_after(sim::Team t) { return static_cast<sim::Team>((static_cast<int>(t) + 1) % 3); }

// The result always differs from a valid own team, since the next of three teams is never the same
// one.
sim::Team effective_opponent(sim::Team own, std::optional<sim::Team> stored) {
  return stored && *stored != own ? *stored : team_after(own);
}

std::string setup_text(SetupAction action, const ChosenTeam& team, const ChosenTeamCount& count,
                       const ChosenOpponent& opponent, const ChosenTeamSize& size, const PassiveOpponents& passive) {
  switch (action) {
    case SetupAction::CycleTeam: return fmt::format("Team: {}", sim::name_of(team.value));
    case SetupAction::ToggleTeamCount: return fmt::format("Teams: {}", count.value);
    case SetupAction::CycleOpponent:
      return fmt::format("Opponent: {}", sim::name_of(effective_opponent(team.value, opponent.value)));
    case SetupAction::TeamSizeDown:
    // Both size buttons map to the same text, so a label may carry either action.
    case SetupAction::TeamSizeUp: return fmt::format("Team size {}", size.value);
    case SetupAction::TogglePassive: return fmt::format("Opponents: {}", passive.value ? "Passive" : "Active");
  }
  return {};
}

void handle_setup_actions(ecs::Query<const eui::Interaction&, const SetupAction&, ecs::Changed<eui::Interaction>> buttons,
                          TeamChoices c) {
  for (auto [interaction, action] : buttons) {
    if (interaction != eui::Interaction::Pressed) continue;
    switch (action) {
      case SetupAction::CycleTeam:
        c.team->value = team_after(c.team.read().value);
        // Dropping the clashing choice keeps it from coming back later. With own 0 and opponent 1,
        // one press gives own 1 and no stored opponent, shown as 2; the next gives own 2 against
        // 0, not the old 1.
        if (c.opponent.read().value == c.team.read().value) c.opponent->value.reset();
        break;
      case SetupAction::ToggleTeamCount: c.count->value = c.count.read().value == 2 ? 3 : 2; break;
      case SetupAction::CycleOpponent: {
        const sim::Team own = c.team.read().value;
        const sim::Team next = team_after(effective_opponent(own, c.opponent.read().value));
        // Steps over the own team. With own 0 and nothing stored the opponent shown is 1, so a
        // press stores 2; the next press reaches 0, the own team, and stores 1 instead.
        c.opponent->value = next == own ? team_after(own) : next;
        break;
      }
      case SetupAction::TeamSizeDown: {
        const std::uint8_t n = c.size.read().value;
        // The size stays at 1 or more, and the test comes before the subtraction so that 0 cannot
        // wrap round to 255.
        c.size->value = n <= 1 ? 1 : static_cast<std::uint8_t>(n - 1);
        break;
      }
      case SetupAction::TeamSizeUp: {
        const std::uint8_t n = c.size.read().value;
        // The upper limit is 8: 7 becomes 8, 8 stays, and a larger stored value is brought back to
        // 8.
        c.size->value = n >= 7 ? 8 : static_cast<std::uint8_t>(n + 1);
        break;
      }
      case SetupAction::TogglePassive: c.passive->value = !c.passive.read().value; break;
    }
  }
}

void sync_setup_texts(ecs::Res<ChosenTeam> team, ecs::Res<ChosenTeamCount> count, ecs::Res<ChosenOpponent> opponent,
                      ecs::Res<ChosenTeamSize> size, ecs::Res<PassiveOpponents> passive,
                      ecs::Query<eui::Text&, const SetupText&> texts,
                      ecs::Query<eui::Node&, const SetupAction&, ecs::With<eui::Button>> buttons) {
  for (auto [text, marker] : texts)
    text.set_if_neq(eui::Text{setup_text(marker.action, *team, *count, *opponent, *size, *passive)});
  const eui::Display opponent_display = count->value == 2 ? eui::Display::Flex : eui::Display::None;
  // The node is compared first and written only when its display really changes.
  for (auto [node, action] : buttons)
    if (action == SetupAction::CycleOpponent && node.read().display != opponent_display) node->display = opponent_display;
}

}  // namespace brindlemar::client::menu
