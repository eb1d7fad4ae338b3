#include "client/dev/spell_lab/vfx_switches.hpp"

#include <fmt/format.h>

#include <string_view>

namespace brindlemar::client::vfx {

namespace {

constexpr std::string_view kFidelityContext = "valid support fidelity review context";

}  // namespace

engine::Result<VfxSwitches> vfx_switches(const Env& env, bool lab, bool support_matrix) {
  const bool legacy = env.raw("BRINDLEMAR_LAB_OPACITY_BASELINE") == "1";
  const bool named = env.is_set("BRINDLEMAR_LAB_NAMED_SHOT_DIR");
  if (legacy && !(lab && named))
    return engine::Error{"Legacy opacity is restricted to the explicit named spell capture lab"};
  const bool soft = env.raw("BRINDLEMAR_LAB_SOFT_FADE") == "1";
  const bool mode_set = env.is_set("BRINDLEMAR_LAB_SUPPORT_FIDELITY");
  const auto mode = env.text("BRINDLEMAR_LAB_SUPPORT_FIDELITY");
  if (mode_set && !mode) return engine::Error{"Support fidelity mode must be Unicode"};
  const bool crowd = mode_set && env.raw("BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW") == "crowd" &&
                     env.is_set("BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR");
  const bool matrix = lab && support_matrix;

  VfxSwitches s;
  s.legacy_opacity = legacy;
  if (mode) {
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
    if (!lab || !(named || crowd || matrix) || legacy)
      return engine::Error{
          "Soft-fade review requires a named or explicit support crowd/matrix lab without legacy opacity"};
    s.soft_glow = true;
  }
  return s;
}

}  // namespace brindlemar::client::vfx
