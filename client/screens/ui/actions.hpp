#pragma once
// The generic action of a button: switching main-menu screens, the quick demo's choices, resume,
// return to the menu and quit. One handler serves every screen that carries them.
#include <cstdint>
#include <optional>

#include "client/base/app_state.hpp"
#include "client/base/connect_request.hpp"
#include "client/screens/menu/screen.hpp"
#include "client/flow/pause.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ui/interaction.hpp"
#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::ui {

// Component: a tag and a payload byte (the difficulty, level, class or arena of a choice).
struct UiAction {
  enum class Kind : std::uint8_t {
    StartDemo = 0,
    ChooseDifficulty = 1,
    ChooseLevel = 2,
    ChooseClass = 3,
    ChooseArena = 4,
    BackToMain = 5,
    BackToDifficulty = 6,
    BackToLevel = 7,
    BackToClass = 8,
    Resume = 9,
    RecordPath = 10,  // acted on by path recording, not here
    ReturnToMenu = 11,
    Quit = 12,
  };
  Kind kind = Kind::StartDemo;
  std::uint8_t payload = 0;

  static constexpr UiAction of(Kind k) { return {k, 0}; }
  static constexpr UiAction choose_difficulty(sim::Difficulty d) { return {Kind::ChooseDifficulty, d.value}; }
  static constexpr UiAction choose_level(std::uint8_t level) { return {Kind::ChooseLevel, level}; }
  static constexpr UiAction choose_class(sim::ClassKind c) {
    return {Kind::ChooseClass, static_cast<std::uint8_t>(c)};
  }
  static constexpr UiAction choose_arena(sim::MapId m) { return {Kind::ChooseArena, static_cast<std::uint8_t>(m)}; }
  friend bool operator==(const UiAction&, const UiAction&) = default;
};

// Acts once for each button whose interaction just became pressed.
void handle_actions(
    engine::ecs::Query<const engine::ui::Interaction&, const UiAction&, engine::ecs::Changed<engine::ui::Interaction>>
        buttons,
    std::optional<engine::ecs::Res<ClientLink>> link, engine::ecs::ResMut<MenuScreen> screen,
    engine::ecs::ResMut<Paused> paused, engine::ecs::ResMut<engine::app::NextState<AppState>> next,
    engine::ecs::MessageWriter<engine::app::AppExit> exit, engine::ecs::Commands commands);

}  // namespace brindlemar::client::ui
