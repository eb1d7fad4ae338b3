/*
 * Decides by elimination whether the process runs in the one permitted review set-up. It first
 * collects the environment variables with the project prefix and refuses on the first unknown or
 * disallowed one, then checks the lab configuration, then the values of the collected variables.
 * Collecting must come first, because the value checks read only the map it fills.
 */
#include "client/dev/spell_lab/support_context.hpp"

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "core/text_num.hpp"

namespace brindlemar::client::spell_lab {

namespace {

using core::Knob;

// Being listed only permits a variable. Required values are checked further down; TMapMaterial and
// TSiteProps have none, so any valid UTF-8 value passes for them.
constexpr std::array<Knob, 11> kAllowed{
    Knob::HealerSightMatrix, Knob::HealerSightReview, Knob::LabProtection, Knob::LabSoftFade,
    Knob::LabSupportFidelity, Knob::HealerMatrixShotDir, Knob::SpellLab, Knob::Map,
    Knob::TMapCandidate, Knob::TMapMaterial, Knob::TSiteProps};
constexpr Knob kShotDir = Knob::HealerMatrixShotDir;
// Wider than the knobs' own prefix: a variable named BRINDLEMARX breaks the isolation too.
constexpr std::string_view kFlagPrefix = core::kKnobPrefix.substr(0, core::kKnobPrefix.size() - 1);

// A name that find_knob does not know arrives as an empty optional, which equals no entry, so it
// is refused. A true result therefore also means that the knob has a value.
bool allowed(std::optional<Knob> knob) {
  for (const auto a : kAllowed)
    if (a == knob) return true;
  return false;
}

}  // namespace

bool support_matrix_review_context(const SpellLabConfig& config, const Env& env) {
  std::map<Knob, std::string> vars;
  for (const std::string_view name : env.names()) {
    if (!name.starts_with(kFlagPrefix)) continue;
    const auto knob = core::find_knob(name);
    if (!allowed(knob)) return false;
    const std::string_view value = *env.raw(*knob);
    // The shot directory is exempt because a file path may hold bytes that are not UTF-8.
    if (*knob != kShotDir && !core::is_valid_utf8(value)) return false;
    vars[*knob] = std::string(value);
  }
  if (config.class_kind != sim::ClassKind::Healer || !config.protection || config.lifecycle ||
      config.track_projectile || config.wall)
    return false;
  const auto value = [&](Knob knob) -> const std::string* {
    const auto it = vars.find(knob);
    return it == vars.end() ? nullptr : &it->second;
  };
  // These four must be present and exactly "1"; "true" or an empty value fails.
  for (const Knob knob : {Knob::HealerSightMatrix, Knob::HealerSightReview, Knob::LabProtection, Knob::LabSoftFade}) {
    const auto* v = value(knob);
    if (!v || *v != "1") return false;
  }
  const auto* fidelity = value(Knob::LabSupportFidelity);
  if (!fidelity || (*fidelity != "soft" && *fidelity != "dimmer" && *fidelity != "current")) return false;
  const auto* dir = value(kShotDir);
  // Only an absolute path is accepted, so the shots do not depend on the working directory.
  if (!dir || dir->empty() || dir->front() != '/') return false;
  // A variable that is set but empty is not absent: it is compared with the required text and
  // fails.
  const auto absent_or = [&](Knob knob, std::string_view required) {
    const auto* v = value(knob);
    return !v || *v == required;
  };
  return absent_or(Knob::SpellLab, "healer") && absent_or(Knob::Map, "temple") &&
         absent_or(Knob::TMapCandidate, "temple");
}

}  // namespace brindlemar::client::spell_lab
