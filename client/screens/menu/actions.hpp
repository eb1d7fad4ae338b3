#pragma once
// The actions the main menu's buttons carry, the markers on the texts its systems fill and on the
// canvases they fit, and the duel address the duel screen edits.
#include <cstdint>
#include <string>

#include "client/base/connect_request.hpp"
#include "client/screens/menu/screen.hpp"
#include "engine/app/label.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

// ---- the solo screen and the team set-up rows

// Component: values 0 to 6 start a solo match on the arena with that tag.
struct SoloAction {
  enum class Kind : std::uint8_t { Start, OpenSolo, CycleClass, LevelDown, LevelUp };
  Kind kind = Kind::OpenSolo;
  sim::MapId map = sim::MapId::DemoArena;  // for Start

  static constexpr SoloAction start(sim::MapId m) { return {Kind::Start, m}; }
  static constexpr SoloAction of(Kind k) { return {k, sim::MapId::DemoArena}; }
  // The one-byte form: the arena's tag for Start, else 7 to 10.
  constexpr std::uint8_t byte() const {
    return kind == Kind::Start ? static_cast<std::uint8_t>(map) : static_cast<std::uint8_t>(6 + static_cast<int>(kind));
  }
  static constexpr SoloAction from_byte(std::uint8_t b) {
    return b <= 6 ? start(static_cast<sim::MapId>(b)) : of(static_cast<Kind>(b - 6));
  }
  friend bool operator==(const SoloAction&, const SoloAction&) = default;
};

// Component: a team set-up button.
enum class SetupAction : std::uint8_t {
  CycleTeam = 0,
  ToggleTeamCount = 1,
  CycleOpponent = 2,
  TeamSizeDown = 3,
  TeamSizeUp = 4,
  TogglePassive = 5,
};

// ---- the online duel screen

enum class DuelAction : std::uint8_t { OpenDuel = 0, LevelDown = 1, LevelUp = 2, Connect = 3 };

// Resource: the duel server's address as typed. It lives for the whole run.
struct DuelAddress {
  std::string text = "127.0.0.1:" + std::to_string(kDefaultGamePort);
};
inline constexpr std::size_t kDuelAddressMax = 64;
// ASCII letters, digits and - . : [ ] _
constexpr bool duel_address_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == ':' || c == '[' || c == ']' || c == '_';
}

// ---- the settings panel

enum class SensitivityAxis : std::uint8_t { X = 0, Y = 1 };

// Component: a settings-panel button. The axis counts only for the step buttons and the slider.
struct SensitivityAction {
  enum class Kind : std::uint8_t {
    OpenControls = 0,  // the main menu's "Controls" button and the pause's "Settings"
    StepDown = 1,
    StepUp = 2,
    Slider = 3,  // acts in every frame it is held
    ToggleLink = 4,
    ToggleTurnLimit = 5,
    ToggleSmoothing = 6,
    CycleCrosshair = 7,
    Reset = 8,
  };
  Kind kind = Kind::OpenControls;
  SensitivityAxis axis = SensitivityAxis::X;

  static constexpr SensitivityAction of(Kind k, SensitivityAxis a = SensitivityAxis::X) { return {k, a}; }
  friend bool operator==(const SensitivityAction&, const SensitivityAction&) = default;
};

// The set that holds the settings panel's two systems, for others to order against.
struct SensitivityMenuActions : engine::app::SystemSet {};

// ---- the online entry card

enum class OnlineAction : std::uint8_t { Open = 0, FocusName = 1, FocusServer = 2, Join = 3 };

// ---- text markers

struct SetupText {
  SetupAction action = SetupAction::CycleTeam;
};
struct SoloClassText {};
struct SoloLevelText {};
struct DuelAddressText {};
struct DuelLevelText {};
struct DuelHintText {};
struct SensitivityLabel {
  SensitivityAxis axis = SensitivityAxis::X;
};
struct SliderFill {
  SensitivityAxis axis = SensitivityAxis::X;
};
struct LinkLabel {};
struct TurnCapLabel {};
struct SmoothingLabel {};
struct CrosshairLabel {};
struct OnlineNameText {};
struct OnlineServerText {};
struct OnlineStatusText {};

// ---- panels and canvases

// Component: the panel shown while MenuScreen holds this value.
struct MenuPanel {
  MenuScreen screen = MenuScreen::Main;
};
// The key-help line at the bottom of the menu.
struct MenuFooter {};
struct MainMenuCanvas {};
struct DuelMenuCanvas {};
struct ControlsMenuCanvas {};
struct PlayOnlineCanvas {};

}  // namespace brindlemar::client
