#pragma once
// The actions the main menu's buttons carry and the markers on the texts its systems fill.
#include <cstdint>

namespace brindlemar::client {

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

}  // namespace brindlemar::client
