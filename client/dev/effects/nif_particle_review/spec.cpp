// The spells this review accepts, the effect file each is checked against, and when the flight
// screenshots fall due.
#include <array>
#include <utility>

#include "client/dev/effects/nif_particle_review/review.hpp"

namespace brindlemar::client::nif_particle_review {

namespace {

constexpr std::array<std::pair<std::string_view, SpellRow>, 6> kSpells{{
    {"firebolt", {"assets/effects/firebolt.json", sim::ClassKind::Wizard}},
    {"fire_orb_ii", {"assets/effects/fire_orb_ii.json", sim::ClassKind::Wizard}},
    {"flame_arrow", {"assets/effects/candidates/flame_arrow_fspear.json", sim::ClassKind::Wizard}},
    {"ice_javelin", {"assets/effects/candidates/lsribolt.json", sim::ClassKind::Wizard}},
    {"minor_turbulence", {"assets/effects/minturbu.json", sim::ClassKind::Wizard}},
    {"smite", {"assets/effects/wound1.json", sim::ClassKind::Healer}},
}};

}  // namespace

std::optional<SpellRow> spec(std::string_view spell) {
  for (const auto& [id, row] : kSpells)
    if (id == spell) return row;
  return std::nullopt;
}

std::array<double, kFlightCaptures> targets(std::string_view spell) {
  // The spear's head takes longer to form than the bolts'.
  if (spell == "flame_arrow") return {0.25, 0.35, 0.45};
  return {0.05, 0.15, 0.25};
}

}  // namespace brindlemar::client::nif_particle_review
