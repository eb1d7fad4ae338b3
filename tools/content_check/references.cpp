#include "tools/content_check/references.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "data/spellbook.hpp"
#include "data/value_checks.hpp"

namespace brindlemar::tools {
namespace {

using data::ClassDef;
using data::GameContent;
using data::SpellAvailability;
using data::SpellDef;
using data::SpellKind;
using sim::ClassKind;
using sim::RuneEffect;
using sim::StatusEffect;
using Avail = SpellAvailability::Kind;

class Report {
 public:
  Report(std::vector<ReferenceProblem>& out, std::string reference) : out_(out), reference_(std::move(reference)) {}
  void problem(std::string detail) { out_.push_back({reference_, std::move(detail)}); }
  bool require(bool ok, std::string_view detail) {
    if (!ok) problem(std::string(detail));
    return ok;
  }

 private:
  std::vector<ReferenceProblem>& out_;
  std::string reference_;
};

bool finite_positive(float v) { return std::isfinite(v) && v > 0; }

// The first spell of a class with this id, as the reviews and the lab look them up: unlocked at
// `level` and not a retired alias.
const SpellDef* spell_by_id(const GameContent& c, ClassKind kind, std::string_view id, std::uint8_t level = 30,
                            std::size_t* slot = nullptr) {
  const ClassDef* cls = c.find_class(kind);
  if (!cls) return nullptr;
  for (std::size_t i = 0; i < cls->spells.size(); ++i) {
    const SpellDef& s = cls->spells[i];
    if (s.id == id && s.unlock_level <= level && !s.availability.is(Avail::RetiredClassAlias)) {
      if (slot) *slot = i;
      return &s;
    }
  }
  return nullptr;
}

std::string where(ClassKind kind, std::string_view id) { return fmt::format("{} {}", sim::name_of(kind), id); }

bool castable(const SpellDef& s) { return s.availability.is(Avail::Available) && s.is_available(); }

template <class Fn>
void each_spell(const GameContent& c, Fn&& fn) {
  for (const auto& cls : c.classes)
    for (std::size_t i = 0; i < cls.spells.size(); ++i) fn(cls, i, cls.spells[i]);
}

// ---------------------------------------------------------------------------------------------
// Runes the reviews admit by slot with exact content values.

struct RuneRow {
  const char* name;
  std::uint16_t reference;
  std::size_t slot;
  std::uint8_t school;
  std::uint8_t count;
  std::uint16_t sides;
  std::uint16_t base;
  std::optional<RuneEffect> effect;
};

const std::vector<RuneRow>& review_runes() {
  using RE = RuneEffect;
  auto status = [](StatusEffect e, float d) { return RE(RE::Status{{e, d}}); };
  static const std::vector<RuneRow> rows = {
      {"curse", 278, 6, 16, 4, 9, 5, {}},
      {"bleeding_rune", 271, 13, 16, 0, 0, 0, status(StatusEffect::Bleeding{6}, 6)},
      {"explosion_rune_i", 277, 15, 16, 3, 8, 6, {}},
      {"burning_rune", 282, 16, 16, 0, 0, 0, {}},
      {"explosion_rune_iii", 239, 19, 16, 4, 9, 14, {}},
      {"explosion_rune_iv", 291, 20, 16, 4, 11, 15, {}},
      {"explosion_rune_v", 93, 21, 16, 4, 13, 15, {}},
      {"greater_explosion_rune", 94, 22, 16, 4, 15, 15, {}},
      {"halting_rune", 267, 23, 3, 0, 0, 0, RE(RE::Halt{6.25f})},
      {"confusion_rune", 269, 25, 3, 0, 0, 0, status(StatusEffect::HeadingTwist{120}, 1)},
      {"slow_rune_i", 272, 26, 3, 0, 0, 0, status(StatusEffect::FatigueRecoverySlow{25}, 10)},
      {"fatigue_rune", 275, 27, 3, 0, 0, 0, RE(RE::FatigueStrike{100})},
      {"slow_rune_ii", 280, 28, 3, 0, 0, 0, status(StatusEffect::FatigueRecoverySlow{40}, 10)},
      {"slow_rune_iii", 8, 29, 3, 0, 0, 0, status(StatusEffect::FatigueRecoverySlow{50}, 10)},
  };
  return rows;
}

// Rune spell ids that trigger cues, rune planes and glyph families are keyed on.
const std::set<std::uint16_t> kRuneIds = {8,   93,  94,  230, 239, 266, 267, 269, 271, 272,
                                          274, 275, 277, 278, 279, 280, 282, 284, 291};

void check_review_runes(const GameContent& c, std::vector<ReferenceProblem>& out) {
  const ClassDef* eldritch = c.find_class(ClassKind::Eldritch);
  for (const auto& row : review_runes()) {
    Report r(out, fmt::format("rune review: Eldritch slot {} {} ({})", row.slot, row.name, row.reference));
    if (!r.require(eldritch && row.slot < eldritch->spells.size(), "no such slot")) continue;
    const SpellDef& s = eldritch->spells[row.slot];
    r.require(s.reference_spell == row.reference, "reference spell differs");
    r.require(s.kind == SpellKind::Rune, "kind is not Rune");
    r.require(s.availability.is(Avail::Available), "not Available (the game casts it outside reviews too)");
    r.require(s.id == row.name, fmt::format("id is \"{}\"; the review finds the row by id", s.id));
    r.require(s.reference_school == row.school, "reference school differs");
    const bool dice_ok = s.damage_dice && s.damage_dice->sides == row.sides && s.damage_dice->count == row.count &&
                         s.damage_dice->base == row.base;
    r.require(dice_ok, "damage dice differ");
    const float expected = static_cast<float>(row.count) * (static_cast<float>(row.sides) + 1.0f) * 0.5f +
                           static_cast<float>(row.base);
    r.require(s.damage == expected, fmt::format("damage must be exactly {}", static_cast<double>(expected)));
    r.require(s.rune_effect == row.effect, "rune effect differs");
    r.require(!s.effect, "a rune carries no status effect");
    r.require(s.element == 0, "element must be 0");
    r.require(s.lifetime == 180.0f, "lifetime must be exactly 180");
    r.require(s.splash_radius == 0.0f, "splash radius must be 0");
    r.require(s.hit_sound.has_value(), "needs an authored hit sound (rune trigger sound)");
    r.require(s.unlock_level <= 25, "must be unlocked at level 25, the review's level");
  }

  Report motion(out, "rune motion review: Eldritch slot 6 curse");
  if (eldritch && eldritch->spells.size() > 6) {
    const SpellDef& curse = eldritch->spells[6];
    motion.require(curse.hit_sound == "fire_orb_hit", "hit sound must be \"fire_orb_hit\"");
    if (curse.damage_dice) {
      const auto& d = *curse.damage_dice;
      const int lo = d.count + d.base;
      const int hi = d.count * d.sides + d.base;
      motion.require(lo >= 9 && hi <= 41, "each rune must take 9 to 41 health");
    }
    motion.require(!curse.fatigue && curse.power_cost <= 24, "repeated casts need no fatigue and at most 24 power");
  } else {
    motion.problem("Eldritch has fewer than seven spells");
  }

  Report ids(out, "rune spell ids (trigger cues, rune planes, glyphs, pips)");
  std::multiset<std::uint16_t> seen;
  each_spell(c, [&](const ClassDef& cls, std::size_t, const SpellDef& s) {
    if (s.kind != SpellKind::Rune) return;
    if (!s.reference_spell || !kRuneIds.count(*s.reference_spell))
      ids.problem(fmt::format("{} has no rune spell id of the known list", where(cls.kind, s.id)));
    else
      seen.insert(*s.reference_spell);
    if (!s.hit_sound) ids.problem(fmt::format("{} lacks its authored hit sound", where(cls.kind, s.id)));
  });
  for (auto id : kRuneIds)
    if (seen.count(id) != 1) ids.problem(fmt::format("rune spell id {} is used {} times, not once", id, seen.count(id)));
}

// ---------------------------------------------------------------------------------------------
// Healer rows of the spell lab reviews.

void check_healer(const GameContent& c, std::vector<ReferenceProblem>& out) {
  struct MatrixRow {
    const char* id;
    std::uint16_t reference;
    SpellKind kind;
    std::optional<StatusEffect> effect;
  };
  const MatrixRow rows[] = {
      {"resist_heat", 109, SpellKind::AllyBuff, StatusEffect::Resistance{1, 25}},
      {"resist_cold", 107, SpellKind::AllyBuff, StatusEffect::Resistance{2, 25}},
      {"resist_light", 106, SpellKind::AllyBuff, StatusEffect::Resistance{3, 25}},
      {"prayer_i", 117, SpellKind::AllyBuff, StatusEffect::HealthCapacity{5}},
      {"bless_i", 114, SpellKind::AllyBuff, StatusEffect::PowerCapacity{5}},
      {"transfer_i", 151, SpellKind::Transfer, std::nullopt},
  };
  for (const auto& row : rows) {
    Report r(out, fmt::format("healer matrix: Healer {} ({})", row.id, row.reference));
    const SpellDef* s = spell_by_id(c, ClassKind::Healer, row.id, 25);
    if (!r.require(s, "missing, or locked at level 25")) continue;
    r.require(s->reference_spell == row.reference, "reference spell differs");
    r.require(castable(*s), "not castable");
    r.require(s->kind == row.kind, "kind differs");
    if (row.effect) {
      r.require(s->effect == row.effect, "effect differs");
      r.require(s->effect_duration == 3600.0f, "effect duration must be exactly 3600");
    }
  }

  Report protection(out, "protection review: Healer resist_heat, resist_cold, resist_light, heat_shield");
  const char* protection_ids[] = {"resist_heat", "resist_cold", "resist_light", "heat_shield"};
  const std::uint8_t elements[] = {1, 2, 3, 1};
  std::size_t previous = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    std::size_t slot = 0;
    const SpellDef* s = spell_by_id(c, ClassKind::Healer, protection_ids[i], 25, &slot);
    if (!protection.require(s, fmt::format("{} missing or locked at level 25", protection_ids[i]))) continue;
    const auto* res = s->effect ? s->effect->get_if<StatusEffect::Resistance>() : nullptr;
    protection.require(s->kind == SpellKind::AllyBuff && res && res->element == elements[i],
                       fmt::format("{} must be an ally Resistance of element {}", protection_ids[i], elements[i]));
    protection.require(i == 0 || slot > previous, "the four spells must keep this slot order");
    previous = slot;
  }

  Report crowd(out, "translucency crowd review: Healer resist_heat, resist_cold, resist_light");
  for (const char* id : {"resist_heat", "resist_cold", "resist_light"}) {
    const SpellDef* s = spell_by_id(c, ClassKind::Healer, id, 25);
    crowd.require(s && s->model, fmt::format("{} needs a primary model", id));
  }

  Report bleed(out, "local bleeding review: Healer spell 186");
  const ClassDef* healer = c.find_class(ClassKind::Healer);
  const SpellDef* spell186 = nullptr;
  if (healer)
    for (const auto& s : healer->spells)
      if (s.reference_spell == 186 && !spell186) spell186 = &s;
  if (bleed.require(spell186, "no Healer spell with reference spell 186")) {
    const SpellDef& s = *spell186;
    bleed.require(castable(s) && s.kind == SpellKind::Projectile, "must be an available projectile");
    bleed.require(s.effect == StatusEffect(StatusEffect::Bleeding{3.0f}) && s.effect_duration == 6.0f,
                  "must apply Bleeding of exactly 3.0 for exactly 6.0 s");
    bleed.require(s.unlock_level <= 2, "must be unlocked at level 2, the review's lowest caster level");
    bleed.require(s.element == 5, "the review matches bleeding sources of element 5");
  }

  Report support(out, "support check: Healer heal_i");
  support.require(spell_by_id(c, ClassKind::Healer, "heal_i"), "missing");
}

// ---------------------------------------------------------------------------------------------
// Spells that reviews name by id and expect to be castable projectiles.

void check_named_projectiles(const GameContent& c, std::vector<ReferenceProblem>& out) {
  struct Named {
    const char* consumer;
    ClassKind kind;
    std::vector<const char*> ids;
  };
  const Named named[] = {
      {"morph cue review", ClassKind::Healer, {"smite", "bleeding", "minor_bleeding", "major_bleeding", "lesser_bleeding"}},
      {"morph cue review", ClassKind::Wizard, {"turbulence", "whirlwind_i", "lesser_turbulence"}},
      {"particle review", ClassKind::Wizard, {"firebolt", "fire_orb_ii", "flame_arrow", "ice_javelin", "minor_turbulence"}},
      {"particle review", ClassKind::Healer, {"smite"}},
      {"firestreak candidate", ClassKind::Wizard, {"firebolt"}},
      {"sunfires candidate", ClassKind::Psionic, {"sunfires"}},
      {"translucency children review", ClassKind::Wizard, {"reflective_ice_i", "fire_orb_i"}},
  };
  for (const auto& n : named)
    for (const char* id : n.ids) {
      Report r(out, fmt::format("{}: {}", n.consumer, where(n.kind, id)));
      const SpellDef* s = spell_by_id(c, n.kind, id, 25);
      if (!r.require(s, "missing, or locked at level 25")) continue;
      r.require(castable(*s) && s->kind == SpellKind::Projectile, "must be an available projectile");
    }

  Report sunfires(out, "sunfires candidate: Psionic sunfires model");
  const SpellDef* sf = spell_by_id(c, ClassKind::Psionic, "sunfires");
  sunfires.require(sf && sf->model, "the candidate replaces the spell's model scene, so it needs one");

  Report terminal(out, "firebolt death cue: Wizard firebolt");
  const SpellDef* fb = spell_by_id(c, ClassKind::Wizard, "firebolt");
  if (terminal.require(fb, "missing")) {
    terminal.require(fb->death_model == "models/spells/small_flame_puff.glb#Scene0", "death model must be the small flame puff");
    terminal.require(fb->death_lifetime == 0.5f, "death lifetime must be exactly 0.5");
    terminal.require(!fb->death_motion, "the death cue must not move");
    terminal.require(fb->model.has_value(), "needs a projectile model");
  }

  for (const char* id : {"reflective_ice_i", "fire_orb_i"}) {
    Report r(out, fmt::format("translucency children review: Wizard {} bounce and death cues", id));
    const SpellDef* s = spell_by_id(c, ClassKind::Wizard, id, 25);
    if (!s) continue;  // reported above
    r.require(s->bounce && s->bounce->remaining >= 1, "needs at least one bounce");
    r.require(s->model && s->bounce_model && s->death_model, "needs a model, a bounce model and a death model");
    r.require(finite_positive(s->bounce_lifetime) && finite_positive(s->death_lifetime),
              "bounce and death lifetimes must be positive");
  }
}

// ---------------------------------------------------------------------------------------------
// Walls: the wall review, the wall visual.

void check_walls(const GameContent& c, std::vector<ReferenceProblem>& out) {
  Report review(out, "wall review: Wizard wall and Dismiss Wall");
  const ClassDef* wizard = c.find_class(ClassKind::Wizard);
  const auto has = [](const ClassDef* cls, SpellKind kind) {
    return cls && std::any_of(cls->spells.begin(), cls->spells.end(),
                              [&](const SpellDef& s) { return s.kind == kind && castable(s); });
  };
  review.require(has(wizard, SpellKind::Wall) && has(wizard, SpellKind::DismissWall),
                 "the Wizard needs an available wall and Dismiss Wall");

  const ClassDef* healer = c.find_class(ClassKind::Healer);
  for (const auto& cls : c.classes) {
    for (std::size_t slot = 0; slot < cls.spells.size(); ++slot) {
      const SpellDef& s = cls.spells[slot];
      if (s.kind != SpellKind::Wall) continue;
      Report r(out, fmt::format("wall {} slot {}", where(cls.kind, s.id), slot));
      r.require(s.wall.has_value(), "every wall spell carries its wall record");
      if (!castable(s)) continue;
      // Walls are dressed with the Healer's model at the wall's slot, whoever cast them.
      const bool dressed = healer && slot < healer->spells.size() && healer->spells[slot].kind == SpellKind::Wall &&
                           healer->spells[slot].model;
      r.require(dressed, "the Healer's spell at this slot must be a wall with a model (wall visual)");
      const bool dismissable = std::any_of(cls.spells.begin(), cls.spells.end(), [&](const SpellDef& d) {
        return d.kind == SpellKind::DismissWall && castable(d) && d.unlock_level <= s.unlock_level;
      });
      r.require(dismissable, "its class needs a Dismiss Wall unlocked no later than the wall");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Roster, looks, interface and coverage.

void check_roster_and_coverage(const GameContent& c, std::vector<ReferenceProblem>& out) {
  Report roster(out, "classes: one of each kind");
  for (ClassKind k : sim::kClassKinds) {
    const auto n = std::count_if(c.classes.begin(), c.classes.end(), [&](const ClassDef& d) { return d.kind == k; });
    roster.require(n == 1, fmt::format("{} classes of kind {}", n, sim::name_of(k)));
  }

  Report looks(out, "spell looks: every spell but runes and dispels has a look row");
  const auto& ids = look_ids();
  each_spell(c, [&](const ClassDef& cls, std::size_t, const SpellDef& s) {
    if (s.kind == SpellKind::Rune || s.kind == SpellKind::DispelRune) return;
    if (std::find(ids.begin(), ids.end(), s.id) == ids.end())
      looks.problem(fmt::format("{} has no look and would show its class's default", where(cls.kind, s.id)));
  });

  Report hud(out, "spellbook panel and label: paging, retired, unavailable and locked spells");
  bool long_list = false, retired = false, unavailable = false, gated = false;
  each_spell(c, [&](const ClassDef& cls, std::size_t, const SpellDef& s) {
    long_list |= cls.spells.size() >= 13;
    retired |= s.availability.is(Avail::RetiredClassAlias);
    unavailable |= !s.availability.is(Avail::RetiredClassAlias) && !s.is_available();
    gated |= s.is_available() && s.unlock_level > 1;
  });
  hud.require(long_list, "no class has 13 or more spells");
  hud.require(retired, "no retired spell");
  hud.require(unavailable, "no unavailable spell");
  hud.require(gated, "no level-gated spell");

  Report cover(out, "coverage: every kind, availability and record appears");
  std::set<SpellKind> kinds;
  std::set<Avail> availabilities;
  std::set<sim::VolleyLayout> layouts;
  std::set<std::size_t> rune_effects;
  std::set<std::uint16_t> dispels;
  bool wall = false, dice = false, fatigue = false, bounce = false, death_motion = false, motion_bounce = false;
  each_spell(c, [&](const ClassDef&, std::size_t, const SpellDef& s) {
    kinds.insert(s.kind);
    availabilities.insert(s.availability.kind);
    if (s.volley) layouts.insert(s.volley->layout);
    if (s.rune_effect) rune_effects.insert(s.rune_effect->value.index());
    if (s.kind == SpellKind::DispelRune && s.reference_spell) dispels.insert(*s.reference_spell);
    wall |= s.wall.has_value();
    dice |= s.damage_dice.has_value();
    fatigue |= s.fatigue.has_value();
    bounce |= s.bounce.has_value();
    death_motion |= s.death_motion.has_value();
    motion_bounce |= s.death_motion && s.death_motion->bounce;
  });
  cover.require(kinds.size() == std::size(data::kSpellKindNames), "not every spell kind is used");
  cover.require(availabilities.size() == std::size(data::kSpellAvailabilityNames), "not every availability is used");
  cover.require(layouts.size() == 3, "not every volley layout is used");
  cover.require(rune_effects.size() == 3, "not every rune effect is used");
  cover.require(dispels == std::set<std::uint16_t>{286, 290}, "dispels need both 286 and 290");
  cover.require(wall && dice && fatigue && bounce && death_motion && motion_bounce, "a nested record is unused");
}

// ---------------------------------------------------------------------------------------------
// Presentation names the model, look and sound tables key on; the values the rules refuse are
// data's value checks, shared with the game and the match runner.

bool stem_name(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
  });
}

bool spell_model_path(const std::string& path) {
  constexpr std::string_view prefix = "models/spells/";
  constexpr std::string_view suffix = ".glb#Scene0";
  return path.size() > prefix.size() + suffix.size() && path.starts_with(prefix) && path.ends_with(suffix) &&
         stem_name(std::string_view(path).substr(prefix.size(), path.size() - prefix.size() - suffix.size()));
}

void lint_names(const ClassDef& cls, std::size_t slot, const SpellDef& s, std::vector<ReferenceProblem>& out) {
  // The spellbook, the spell label and the combat log show the name as it stands.
  Report shown(out, fmt::format("spellbook name: {} slot {}", where(cls.kind, s.id), slot));
  shown.require(!s.name.empty(), "name is empty, so the spellbook shows nothing");
  shown.require(s.name.empty() || s.name != s.id, fmt::format("name \"{}\" is the id, not a name a player reads", s.name));
  Report r(out, fmt::format("presentation names: {} slot {}", where(cls.kind, s.id), slot));
  r.require(!s.reference_spell || s.kind == SpellKind::Rune || !kRuneIds.count(*s.reference_spell),
            "a rune spell id on a spell that is not a rune");
  for (const auto* m : {&s.model, &s.impact_model, &s.bounce_model, &s.death_model, &s.hit_model})
    if (*m) r.require(spell_model_path(**m), fmt::format("model path \"{}\" is not models/spells/NAME.glb#Scene0", **m));
  for (const auto* snd : {&s.cast_sound, &s.hit_sound, &s.bounce_sound})
    if (*snd) r.require(stem_name(**snd), fmt::format("sound name \"{}\" is not a file stem", **snd));
}

}  // namespace

const std::vector<std::string>& look_ids() {
  static const std::vector<std::string> ids = {
      "firebolt",          "flame_arrow",        "ward",              "arcane_ray",       "fireball",
      "flame_nova",        "mind_lance",         "psi_dart",          "psi_drain",        "cerebral_veil",
      "synaptic_burst",    "mind_shear",         "void_spike",        "umbral_shell",     "curse",
      "void_bolt",         "soul_siphon",        "utter_void",        "smite",            "renewal",
      "searing_light",     "mend",               "bulwark",           "circle_of_mercy",  "judgement",
      "ice_shards_i",      "lesser_turbulence",  "minor_turbulence",  "turbulence",       "whirlwind_i",
      "tornado",           "clerical_wrath",     "light_eruption_i",  "light_eruption_ii", "flare",
      "lesser_sunfires",   "sunfires",           "sunfires_ii",       "arcane_star",      "arcane_axe",
      "arcane_hammer",     "arcane_mace",        "arcane_greataxe",   "heal_i",           "heal_ii",
      "transfer_i",        "transfer_ii",        "transfer_iii",      "transfer_iv",      "haste_i",
      "haste_ii",          "haste_iii",          "quicken",           "quicken_ii",       "leaping_i",
      "leaping_ii",        "greater_leaping",    "resist_heat",       "heat_shield",      "heat_armor",
      "resist_cold",       "cold_shield",        "cold_armor",        "resist_light",     "light_shield",
      "light_armor",       "bless_i",            "prayer_i",          "bless_ii",         "prayer_ii",
      "bless_iii",         "prayer_iii",         "ice_shards_ii",     "minor_wounding",   "wounding",
      "clerical_wrath_ii", "clerical_wrath_iii", "greater_sunfires",  "ice_javelin",      "reflective_ice_i",
      "ice_axe",           "minor_levitate",     "levitate",          "cramp",            "lesser_bleeding",
      "minor_bleeding",    "bleeding",           "major_bleeding",    "fracture",         "lesser_paralyze",
      "blind_i",           "blind_ii",           "blind_iii",         "photonic_burst",   "photonic_burst_ii",
      "greater_photonic_burst", "fire_orb_i",    "fire_orb_ii",       "air_walk",         "air_run",
      "jump",              "wood_wall",          "ice_wall",          "earth_wall",       "stone_wall",
      "dismiss_wall"};
  return ids;
}

std::vector<ReferenceProblem> check_references(const GameContent& content) {
  std::vector<ReferenceProblem> out;
  check_roster_and_coverage(content, out);
  check_review_runes(content, out);
  check_healer(content, out);
  check_named_projectiles(content, out);
  check_walls(content, out);
  for (const data::ValueProblem& p : data::check_values(content)) out.push_back({"combat rules: " + p.where(), p.what()});
  each_spell(content, [&](const ClassDef& cls, std::size_t slot, const SpellDef& s) { lint_names(cls, slot, s, out); });
  return out;
}

}  // namespace brindlemar::tools
