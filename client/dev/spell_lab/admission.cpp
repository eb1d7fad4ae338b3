/*
 * Decides from the lab's config, the environment and a few facts about the match which focused
 * review a run may carry, and refuses combinations that conflict. admit() goes through its checks
 * in a fixed order and returns the first refusal, so a request with several conflicts reports only
 * the earliest. Later checks build on flags set by earlier ones: the healer matrix needs
 * healer_sight to be admitted already, and the named capture needs the other reviews to be absent.
 * The two functions for named spells answer with a bare message, or nullopt when nothing stands in
 * the way. No state is kept between calls.
 */
#include "client/dev/spell_lab/admission.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/dev/spell_lab/support_context.hpp"

namespace brindlemar::client::spell_lab {

namespace {

Refusal stopping(std::string message) { return Refusal{RefusalKind::Stop, std::move(message)}; }

// An empty map compares unequal to DemoArena, so a run without a current map is also outside the
// range.
bool demo_range(const AdmissionFacts& f) { return f.map == sim::MapId::DemoArena && !f.map_has_grid; }

}  // namespace

// Wraps the message in the review's fixed wording: "Healer sight requires the current map" becomes
// "healer-sight-review: Healer sight requires the current map; fixture aborted".
Refusal sight_abort(std::string_view message) {
  return Refusal{RefusalKind::Abort, fmt::format("healer-sight-review: {}; fixture aborted", message)};
}

std::variant<Admitted, Refusal> admit(const SpellLabConfig& config, const Env& env, const AdmissionFacts& facts) {
  // These ask is_set and not switch_on, so naming either setting of a pair is enough to bring the
  // gate below into play. The gate concerns the combination only: matrix settings alone or profile
  // settings alone pass it.
  const bool matrix_named = env.is_set(core::Knob::HealerSightMatrix) || env.is_set(core::Knob::HealerMatrixShotDir);
  const bool profile_named = env.is_set(core::Knob::LabSupportFidelity) || env.is_set(core::Knob::LabSoftFade);
  if (matrix_named && profile_named && !support_matrix_review_context(config, env))
    return stopping("Support matrix profiles require the exact isolated Healer matrix and profile/G1 pair");
  const bool support_profile = matrix_named && profile_named;

  // The translucency review checks the rest of its request itself and replaces the base fixture.
  Admitted out;
  if (!env.text(core::Knob::LabTranslucencyReview)) {
    // A shot directory without its mode is refused instead of ignored, so a forgotten mode does
    // not turn into an ordinary run without pictures.
    if (env.is_set(core::Knob::LabTranslucencyShotDir))
      return Refusal{RefusalKind::Abort, "translucency-next: shot directory without mode"};
  } else {
    out.translucency = true;
    // Returns before the remaining checks, so no other review flag can be set together with
    // translucency.
    return out;
  }

  const bool bleeding = env.switch_on(core::Knob::LabLocalBleeding);
  const bool sight = env.switch_on(core::Knob::HealerSightReview);
  if (sight) {
    if (bleeding) return stopping("local Bleeding and Healer sight need separate lab runs");
    if (config.class_kind != sim::ClassKind::Healer || !config.protection || config.lifecycle ||
        config.track_projectile || config.wall)
      return sight_abort("Healer sight requires only the Healer protection lab");
    // The map has to be tested for presence before the next check dereferences it.
    if (!facts.map) return sight_abort("Healer sight requires the current map");
    if (*facts.map != sim::MapId::VadarovoTemple) return sight_abort("Healer sight fixture is authored only for Temple");
    if (!facts.map_has_grid) return sight_abort("Healer sight requires verified grid support");
    out.healer_sight = true;
  }
  // Asked outside the sight block on purpose: a matrix request without the sight review arrives
  // here with healer_sight false and is refused, not silently dropped.
  if (env.switch_on(core::Knob::HealerSightMatrix)) {
    if (!out.healer_sight || bleeding)
      return stopping("Healer matrix requires the supported Temple Healer sight/protection fixture");
    if (facts.auto_exit) return stopping("Healer matrix owns bounded exit; omit --auto-exit");
    if (env.is_set(core::Knob::LabVision)) return stopping("Healer matrix does not inject vision effects");
    out.healer_matrix = true;
    // The profile flag is carried only when the matrix itself is switched on; naming just the
    // matrix shot directory along with a profile does not set it.
    out.support_profile = support_profile;
  } else if (bleeding) {
    if (facts.caster_level < 2 || config.class_kind != sim::ClassKind::Healer)
      return stopping("local Bleeding review requires an unlocked --spell-lab healer");
    if (config.lifecycle || config.track_projectile || config.wall || config.protection)
      return stopping("local Bleeding review requires a separate lab run");
    if (!demo_range(facts)) return stopping("local Bleeding review uses the validated ordinary Demo lab range only");
    if (facts.auto_exit) return stopping("local Bleeding review owns strict exit; do not combine --auto-exit");
    if (env.is_set(core::Knob::LabVision)) return stopping("local Bleeding review cannot inject a vision effect");
    // Presence is tested first, then finiteness, then the limit. The limit is strict: 25 health is
    // refused and 25.5 passes.
    if (!facts.caster_health || !std::isfinite(*facts.caster_health) || !(*facts.caster_health > 25.0f) ||
        facts.caster_bleeding)
      return stopping("local Bleeding review needs a living, initially non-Bleeding actor with more than25HP");
    out.local_bleeding = true;
  }
  if (env.is_set(core::Knob::LabNamedShotDir)) {
    // track_projectile is missing from this list because it is the one focused mode that a named
    // capture may be combined with.
    if (out.healer_sight || out.local_bleeding || out.healer_matrix || config.protection || config.wall ||
        config.lifecycle)
      return stopping("Named material capture uses a separate ordinary lab run (optional projectile tracking only)");
    if (facts.auto_exit) return stopping("Named capture owns its bounded exit; omit --auto-exit");
    out.named_capture = true;
  }
  return out;
}

std::optional<std::string> named_review_refusal(const SpellLabConfig& config, const data::SpellDef* named,
                                                bool dismiss_unlocked) {
  // Without a focused mode the spell does not matter, so a null named is accepted here. After this
  // point null is refused before the spell's kind is read.
  if (!config.track_projectile && !config.lifecycle && !config.wall) return std::nullopt;
  if (!named) return "focused review requires an unlocked named spell";
  if (config.track_projectile && named->kind != data::SpellKind::Projectile)
    return "projectile review requires a projectile spell";
  if (config.wall && named->kind != data::SpellKind::Wall) return "wall review requires a wall spell";
  if (config.wall && !dismiss_unlocked) return "wall review requires unlocked Dismiss Wall";
  return std::nullopt;
}

std::optional<std::string> named_capture_refusal(const data::SpellDef* named, std::uint8_t caster_level,
                                                 const data::SpellDef* again) {
  if (!named) return "named capture requires an unlocked BRINDLEMAR_LAB_SPELL";
  // Equal levels pass: a spell unlocked at level 3 is accepted for a level 3 caster and refused
  // for a level 2 one.
  if (named->unlock_level > caster_level) return "named capture requires an unlocked selected spell";
  if (!named->is_available()) return "named capture requires an available authored spell";
  // Compares ids and not pointers, so a second lookup may return another object as long as it
  // describes the same spell.
  if (!again || again->id != named->id) return "named capture requires stable authored slot identity";
  return std::nullopt;
}

}  // namespace brindlemar::client::spell_lab
