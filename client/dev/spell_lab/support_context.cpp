#include "client/dev/spell_lab/support_context.hpp"

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "core/text_num.hpp"

namespace brindlemar::client::spell_lab {

namespace {

constexpr std::array<std::string_view, 11> kAllowed{
    "BRINDLEMAR_HEALER_SIGHT_MATRIX",  "BRINDLEMAR_HEALER_SIGHT_REVIEW", "BRINDLEMAR_LAB_PROTECTION",
    "BRINDLEMAR_LAB_SOFT_FADE",        "BRINDLEMAR_LAB_SUPPORT_FIDELITY", "BRINDLEMAR_HEALER_MATRIX_SHOT_DIR",
    "BRINDLEMAR_SPELL_LAB",            "BRINDLEMAR_MAP",                 "BRINDLEMAR_T_MAP_CANDIDATE",
    "BRINDLEMAR_T_MAP_MATERIAL",       "BRINDLEMAR_T_SITE_PROPS"};
constexpr std::string_view kShotDir = "BRINDLEMAR_HEALER_MATRIX_SHOT_DIR";

bool allowed(std::string_view name) {
  for (const auto a : kAllowed)
    if (a == name) return true;
  return false;
}

}  // namespace

bool support_matrix_review_context(const SpellLabConfig& config, const Env& env) {
  std::map<std::string, std::string, std::less<>> vars;
  for (const std::string_view name : env.names()) {
    if (name.size() <= 9 || !name.starts_with("BRINDLEMAR")) continue;
    if (!allowed(name)) return false;
    const std::string_view value = *env.raw(name);
    if (name != kShotDir && !core::is_valid_utf8(value)) return false;
    vars[std::string(name)] = std::string(value);
  }
  if (config.class_kind != sim::ClassKind::Healer || !config.protection || config.lifecycle ||
      config.track_projectile || config.wall)
    return false;
  const auto value = [&](std::string_view name) -> const std::string* {
    const auto it = vars.find(name);
    return it == vars.end() ? nullptr : &it->second;
  };
  for (const std::string_view name : {"BRINDLEMAR_HEALER_SIGHT_MATRIX", "BRINDLEMAR_HEALER_SIGHT_REVIEW",
                                      "BRINDLEMAR_LAB_PROTECTION", "BRINDLEMAR_LAB_SOFT_FADE"}) {
    const auto* v = value(name);
    if (!v || *v != "1") return false;
  }
  const auto* fidelity = value("BRINDLEMAR_LAB_SUPPORT_FIDELITY");
  if (!fidelity || (*fidelity != "soft" && *fidelity != "dimmer" && *fidelity != "current")) return false;
  const auto* dir = value(kShotDir);
  if (!dir || dir->empty() || dir->front() != '/') return false;
  const auto absent_or = [&](std::string_view name, std::string_view required) {
    const auto* v = value(name);
    return !v || *v == required;
  };
  return absent_or("BRINDLEMAR_SPELL_LAB", "healer") && absent_or("BRINDLEMAR_MAP", "temple") &&
         absent_or("BRINDLEMAR_T_MAP_CANDIDATE", "temple");
}

}  // namespace brindlemar::client::spell_lab
