/*
 * Reads the lab's switches from the environment and returns either the effect settings or the
 * message of the first rule broken, so the order of the checks decides which message appears.
 * Legacy opacity excludes both the soft fade and a fidelity mode, and a fidelity mode in turn
 * needs the soft fade.
 */
#include "client/dev/spell_lab/vfx_switches.hpp"

#include <fmt/format.h>

#include <string_view>

namespace brindlemar::client::vfx {

namespace {

constexpr std::string_view kFidelityContext = "valid support fidelity review context";

}  // namespace

engine::Result<VfxSwitches> vfx_switches(const Env& env, bool lab, bool support_matrix) {
  const bool legacy = env.switch_on(core::Knob::LabOpacityBaseline);
  const bool named = env.is_set(core::Knob::LabNamedShotDir);
  if (legacy && !(lab && named))
    return engine::Error{"Legacy opacity is restricted to the explicit named spell capture lab"};
  const bool soft = env.switch_on(core::Knob::LabSoftFade);
  const bool mode_set = env.is_set(core::Knob::LabSupportFidelity);
  const auto mode = env.text(core::Knob::LabSupportFidelity);
  // Without this check, a value that is set but unreadable would pass for no mode at all.
  if (mode_set && !mode) return engine::Error{"Support fidelity mode must be Unicode"};
  // The crowd review counts as a context only while a fidelity mode is set.
  const bool crowd = mode_set && env.raw(core::Knob::LabTranslucencyReview) == "crowd" &&
                     env.is_set(core::Knob::LabTranslucencyShotDir);
  const bool matrix = lab && support_matrix;

  VfxSwitches s;
  s.legacy_opacity = legacy;
  if (mode) {
    // Exactly one context must hold: a named capture that is also a crowd review sums to 2 and is
    // refused, as is 0.
    const int contexts = int{named} + int{crowd} + int{matrix};
    if (!lab || legacy || contexts != 1 || !soft)
      return engine::Error{fmt::format("{}: Support fidelity requires one soft-fade named, crowd or Healer matrix lab, "
                                       "without legacy opacity",
                                       kFidelityContext)};
    if (*mode == "current") s.support_fidelity = SupportFidelity::Current;
    else if (*mode == "soft") s.support_fidelity = SupportFidelity::Soft;
    else if (*mode == "dimmer") s.support_fidelity = SupportFidelity::Dimmer;
    else
      return engine::Error{
          fmt::format("{}: BRINDLEMAR_LAB_SUPPORT_FIDELITY must be current|soft|dimmer", kFidelityContext)};
  }
  if (soft) {
    // The soft fade alone is less strict: one context is enough, and several together are
    // accepted.
    if (!lab || !(named || crowd || matrix) || legacy)
      return engine::Error{
          "Soft-fade review requires a named or explicit support crowd/matrix lab without legacy opacity"};
    s.soft_glow = true;
  }
  return s;
}

}  // namespace brindlemar::client::vfx
