/*
 * Decides whether a translucency review may run, and gives back either a filled request or the
 * text of the first refusal. The checks go from the mode through the environment and lab facts to
 * the shot directory, the spells and finally the launch arguments. The mode chosen first sets the
 * class, the spell list and the launch class name that the later checks compare with. Nothing is
 * created on disk here; the directory is only tested and its path handed on.
 */
#include "client/dev/spell_lab/translucency/admission.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "client/dev/spell_lab/spell_queries.hpp"

namespace brindlemar::client::spell_lab::translucency {

namespace {

constexpr const char* kIsolated =
    "requires isolated level25 Demo Healer/Wizard lab; crowd variants require SOFT_FADE=1 and "
    "SUPPORT_FIDELITY=current|soft|dimmer together; no other review flags";

// The knobs a translucency run may carry; any other BRINDLEMAR_ variable is another review's flag.
constexpr core::Knob kOwnKnobs[] = {core::Knob::Map,         core::Knob::SpellLab,
                                    core::Knob::LabTranslucencyReview, core::Knob::LabTranslucencyShotDir,
                                    core::Knob::LabSoftFade, core::Knob::LabSupportFidelity};

// A prefixed name that matches no knob counts as foreign too, so a misspelt variable refuses the
// run instead of being ignored. Names without the prefix are of no concern.
bool other_review_flag(std::string_view name) {
  if (!name.starts_with(core::kKnobPrefix)) return false;
  const auto knob = core::find_knob(name);
  return !knob || std::find(std::begin(kOwnKnobs), std::end(kOwnKnobs), *knob) == std::end(kOwnKnobs);
}

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// Empty when the spell is what the review needs of it, else the refusal.
std::optional<std::string> spell_refusal(const data::SpellDef& s, Mode mode) {
  // Crowd needs an ally buff giving resistance. Children needs a projectile with at least one
  // bounce left and both child models, which is what lets admit dereference those models without
  // testing them again.
  bool complete = s.is_available();
  if (mode == Mode::Crowd)
    complete = complete && s.kind == data::SpellKind::AllyBuff && s.effect &&
               std::holds_alternative<sim::StatusEffect::Resistance>(s.effect->value);
  else
    complete = complete && s.kind == data::SpellKind::Projectile && s.bounce && s.bounce->remaining > 0 &&
               s.bounce_model && s.death_model;
  if (!complete) return "required actual effect/rebound row not complete";
  if (!s.model) return "required primary model missing";
  // Lifetimes matter only to the children review, which copies them into its child specs; zero,
  // negative, NaN and infinite values are refused.
  if (mode == Mode::Children && (!positive_finite(s.bounce_lifetime) || !positive_finite(s.death_lifetime)))
    return "invalid declared child life";
  return std::nullopt;
}

}  // namespace

// The order of checks decides which message is seen when several things are wrong. The request
// keeps pointers to the spell definitions, not copies, so those must outlive it.
std::variant<Request, std::string> admit(const SpellLabConfig& config, const Env& env, const AdmissionFacts& facts,
                                         const data::GameContent& content, const Args* args) {
  const auto text = env.text(core::Knob::LabTranslucencyReview);
  Request out;
  if (text == "crowd") out.mode = Mode::Crowd;
  else if (text == "children") out.mode = Mode::Children;
  else return std::string("mode must be crowd|children");

  bool other = false;
  for (std::string_view name : env.names()) other = other || other_review_flag(name);
  // Setting either variable, even to an off value, asks for the variant, which then needs both to
  // be valid. Soft fade on with no fidelity is refused, and so is either variable in children
  // mode.
  const bool variant_named = env.is_set(core::Knob::LabSoftFade) || env.is_set(core::Knob::LabSupportFidelity);
  const auto fidelity = env.text(core::Knob::LabSupportFidelity);
  const bool crowd_variant = out.mode == Mode::Crowd && env.switch_on(core::Knob::LabSoftFade) &&
                             (fidelity == "current" || fidelity == "soft" || fidelity == "dimmer");
  const sim::ClassKind wanted = out.mode == Mode::Crowd ? sim::ClassKind::Healer : sim::ClassKind::Wizard;
  // The missing map is tested first, so the comparison after it never dereferences an empty value.
  if (!facts.map || *facts.map != sim::MapId::DemoArena || facts.map_has_grid || (variant_named && !crowd_variant) ||
      facts.caster_level != 25 || config.lifecycle || config.track_projectile || config.wall || config.protection ||
      other || config.class_kind != wanted)
    return std::string(kIsolated);

  const auto dir = env.raw(core::Knob::LabTranslucencyShotDir);
  if (!dir) return std::string("fresh absolute shot directory required");
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link also counts as
  // present and is refused.
  if (dir->empty() || !dir->starts_with('/') ||
      std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(std::string(*dir)), ec)))
    return std::string("shot directory must be absolute and absent");
  out.dir = std::filesystem::path(std::string(*dir));

  const std::vector<std::string_view> ids = out.mode == Mode::Crowd
                                                ? std::vector<std::string_view>{"resist_heat", "resist_cold", "resist_light"}
                                                : std::vector<std::string_view>{"reflective_ice_i", "fire_orb_i"};
  for (std::string_view id : ids) {
    // Level 25 here matches the caster level already required above, so a row is looked up as that
    // caster would have it.
    const auto slot = named_slot(content.classes, wanted, 25, id);
    if (!slot) return std::string("required available row missing");
    const data::SpellDef* s = slot_def(content, wanted, *slot);
    if (!s) return std::string("required available row missing");
    if (auto refusal = spell_refusal(*s, out.mode)) return *refusal;
    // Slots and spells grow together, in the order of the ids, so equal indexes belong to the same
    // spell.
    out.slots.push_back(static_cast<std::uint8_t>(*slot));
    out.spells.push_back(s);
    if (out.mode == Mode::Children)
      out.child_specs.push_back({s->id, *s->bounce_model, *s->death_model, s->bounce_lifetime, s->death_lifetime});
  }

  const char* class_text = out.mode == Mode::Crowd ? "healer" : "wizard";
  // Absent arguments are refused outright. Level and class name may be left unset, but if given
  // they must agree: a crowd run accepts "healer" and refuses "wizard".
  if (!args || args->connect || args->avatar_lab || args->glacier_lab || args->keep_lab ||
      (args->level && *args->level != 25) || (args->class_name && *args->class_name != class_text))
    return std::string("review refuses incompatible or absent launch Args before fixture spawns");
  return out;
}

}  // namespace brindlemar::client::spell_lab::translucency
