// The spells this review takes, the effect file each shows its cue from, and the capture schedule.
#include <utility>

#include "client/dev/effects/nif_morph_review/review.hpp"

namespace brindlemar::client::nif_morph_review {

namespace {

using sim::ClassKind;

constexpr std::array<std::pair<std::string_view, SpellRow>, 8> kSpells{{
    {"smite", {"candidates/fx080_wound1h.json", ClassKind::Healer}},
    {"bleeding", {"bleed3h.json", ClassKind::Healer}},
    {"minor_bleeding", {"bleed2h.json", ClassKind::Healer}},
    {"major_bleeding", {"bleed3h.json", ClassKind::Healer}},
    {"lesser_bleeding", {"bleed1h.json", ClassKind::Healer}},
    {"turbulence", {"candidates/fx082_wndspls2.json", ClassKind::Wizard}},
    {"whirlwind_i", {"candidates/wndring.json", ClassKind::Wizard}},
    {"lesser_turbulence", {"candidates/fx078_wndsplsh.json", ClassKind::Wizard}},
}};

}  // namespace

std::optional<SpellRow> spec(std::string_view spell) {
  for (const auto& [id, row] : kSpells)
    if (id == spell) return row;
  return std::nullopt;
}

std::array<double, 4> source_ages(std::string_view spell) {
  // The ring's frames are authored at 1/60 s steps.
  if (spell == "whirlwind_i") return {0.0, 28.0 / 60.0, 58.0 / 60.0, 100.0 / 60.0};
  if (spell.ends_with("bleeding")) return {0.0, 0.2, 0.5, 1.0};
  return {0.0, 0.1, 0.2, 0.4};
}

}  // namespace brindlemar::client::nif_morph_review
