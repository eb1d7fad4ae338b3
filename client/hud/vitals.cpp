/*
 * Turns the local player's components into the bar widths and text lines of the HUD. The update
 * functions look up the player and the marked nodes, pass plain values or pointers to the
 * formatting functions above them, and write the result back. Those functions take null for a
 * missing component and answer with a placeholder, so a HUD without a player still shows complete
 * lines. No state is kept between runs.
 */
#include "client/hud/vitals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "client/hud/write.hpp"

namespace brindlemar::client::hud {

using namespace engine;
namespace eui = engine::ui;
using sim::StatusEffect;

namespace {

// Gives 0 for infinite or NaN input and for a maximum of zero or less, so the division is always
// defined. 30 of 120 gives 25, and 150 of 100 is held at 100.
float ratio_percent(float value, float maximum) {
  if (!std::isfinite(value) || !std::isfinite(maximum) || !(maximum > 0.0f)) return 0.0f;
  return std::clamp(value / maximum, 0.0f, 1.0f) * 100.0f;
}

// fmax returns the other argument when one is NaN, so a NaN or negative current value prints as 0.
// 87.6 of 120 reads "88 / 120".
std::string pool_text(float current, float maximum) {
  return fmt::format("{:.0f} / {:.0f}", std::fmax(current, 0.0f), maximum);
}

// Whole seconds left, rounded up, never below 0 (nor -0, which would print as "-0").
float whole_seconds(float remaining) { return std::max(std::ceil(remaining), 0.0f) + 0.0f; }

}  // namespace

// The maximum of health and power is asked for with the active effects, so a capacity effect can
// change the bar as well as the text. Fatigue is measured against 100 and the regeneration
// modifier against 50, so a modifier of 20 fills 40 percent.
float stat_percent(StatKind kind, const Vitals& v) {
  switch (kind) {
    case StatKind::HealthBar:
      return v.health ? ratio_percent(v.health->current, v.health->maximum(v.effects)) : 0.0f;
    case StatKind::PowerBar: return v.power ? ratio_percent(v.power->current, v.power->maximum(v.effects)) : 0.0f;
    case StatKind::FatigueBar: return v.fatigue ? ratio_percent(v.fatigue->value, 100.0f) : 0.0f;
    case StatKind::RegenBar:
      return v.regen && v.regen->modifier ? ratio_percent(static_cast<float>(*v.regen->modifier), 50.0f) : 0.0f;
  }
  return 0.0f;
}

// Uses the same maxima as stat_percent; change both together or the number and the bar will
// disagree. A modifier of 20 with a rate of 3.5 reads "R20/50 3.5/s", and without a modifier the
// line is "R-- 3.5PP/s".
std::string stat_text(StatKind kind, const Vitals& v) {
  switch (kind) {
    case StatKind::HealthBar:
      return v.health ? pool_text(v.health->current, v.health->maximum(v.effects)) : "--";
    case StatKind::PowerBar: return v.power ? pool_text(v.power->current, v.power->maximum(v.effects)) : "--";
    case StatKind::FatigueBar: return v.fatigue ? pool_text(v.fatigue->value, 100.0f) : "--";
    case StatKind::RegenBar:
      if (!v.regen) return "--";
      if (v.regen->modifier) return fmt::format("R{}/50 {:.1f}/s", *v.regen->modifier, v.regen->rate);
      return fmt::format("R-- {:.1f}PP/s", v.regen->rate);
  }
  return "--";
}

// Collects one part for each recognised effect, then cuts the list to two and a count. Effects of
// other types add no part and are not counted.
std::string mobility_text(const sim::StatusEffects* effects, bool in_levitator) {
  std::vector<std::string> parts;
  if (in_levitator) parts.emplace_back("In Levitator: Space rise / Ctrl descend");
  if (effects) {
    for (const sim::ActiveEffect& a : effects->active) {
      const float t = whole_seconds(a.remaining);
      // The unit brings its own leading space where one is wanted: "Speed +20% (5s)" but "Max
      // health +25 HP (5s)".
      const auto timed = [&](std::string_view name, float value, std::string_view unit) {
        parts.push_back(fmt::format("{} +{:.0f}{} ({:.0f}s)", name, value, unit, t));
      };
      if (const auto* jump = a.effect.get_if<StatusEffect::ImprovedJump>())
        parts.insert(parts.begin(), fmt::format("Leaping +{:.0f}%: Space to leap ({:.0f}s)", jump->percent, t));
      else if (const auto* air = a.effect.get_if<StatusEffect::AirWalk>())
        parts.push_back(fmt::format("Air walk {:.2f} m/s ({:.0f}s): Space/Ctrl ends", air->speed, t));
      else if (const auto* speed = a.effect.get_if<StatusEffect::Speed>())
        timed("Speed", speed->percent, "%");
      else if (const auto* hp = a.effect.get_if<StatusEffect::HealthCapacity>())
        timed("Max health", hp->amount, " HP");
      else if (const auto* pp = a.effect.get_if<StatusEffect::PowerCapacity>())
        timed("Max power", pp->amount, " PWR");
      else if (const auto* res = a.effect.get_if<StatusEffect::Resistance>()) {
        // Elements 1 to 3 pick their own name; any other value falls back to the general one at
        // index 0.
        static constexpr std::string_view kNames[] = {"Resistance", "Heat resist", "Cold resist", "Light resist"};
        timed(res->element >= 1 && res->element <= 3 ? kNames[res->element] : kNames[0], res->percent, "%");
      }
    }
  }
  if (parts.size() > 2) {
    // Counted before the resize, which would lose the number. Leaping was inserted at the front,
    // so it survives the cut: levitator, speed, air walk and leap end as leap, levitator and "+2
    // effects".
    const std::size_t dropped = parts.size() - 2;
    parts.resize(2);
    parts.push_back(fmt::format("+{} effects", dropped));
  }
  // A single space, not an empty string, stands for nothing to show.
  if (parts.empty()) return " ";
  return fmt::format("{}", fmt::join(parts, " | "));
}

// The first check that fails decides the text: slot, retired alias, availability, level. Only then
// is a cast reported. If the class is not in the content, these checks are skipped and the default
// name is used.
std::string spell_label_text(const data::GameContent& content, sim::ClassKind kind, const sim::Level* level,
                             const sim::Casting* casting, std::size_t selected) {
  std::string name = "Firebolt";
  if (const data::ClassDef* cls = content.find_class(kind)) {
    if (selected >= cls->spells.size()) return "Spell: -- | Invalid slot";
    const data::SpellDef& spell = cls->spells[selected];
    if (spell.availability.is(data::SpellAvailability::Kind::RetiredClassAlias)) return "Spell: --";
    if (!spell.is_available()) return fmt::format("Spell: {} | Unavailable", spell.name);
    // A missing level counts as 1. The spell opens at its unlock level, not one above it.
    const int player_level = level ? level->value : 1;
    if (spell.unlock_level > player_level)
      return fmt::format("Spell: {} | Locked until level {}", spell.name, spell.unlock_level);
    name = spell.name;
  }
  if (casting) {
    // A negative remaining time marks an interrupted cast; exactly 0 still reads as casting, with
    // 0.0s.
    if (casting->remaining < 0.0f) return "Spell Interrupted";
    return fmt::format("Casting {}: {:.1f}s", name, casting->remaining);
  }
  return fmt::format("Spell: {}", name);
}

std::string score_text(const sim::Score* score) {
  return score ? fmt::format("K {} | D {}", score->kills, score->deaths) : "K -- | D --";
}

void update_bars(ecs::Query<LocalVitals, ecs::With<LocalPlayer>> local, ecs::Query<StatFillRow> fills,
                 ecs::Query<StatLabelRow> labels) {
  Vitals v;
  // The row's health and power are references, so these addresses point at the components and stay
  // good after the row is gone. Without a row all the pointers stay null, which gives empty bars
  // and "--".
  if (auto row = local.single()) v = Vitals{&row->health, &row->power, row->fatigue, row->effects, row->regen};
  for (StatFillRow f : fills) {
    const eui::Val width = eui::percent(stat_percent(f.fill.kind, v));
    // Compared through read() first, so mutable access is taken only when the width really
    // changes.
    if (f.node.read().width != width) f.node->width = width;
  }
  for (StatLabelRow l : labels) write_text(l.text, stat_text(l.label.kind, v));
}

void update_mobility_label(ecs::Res<sim::MapDef> map, ecs::Query<LocalMobility, ecs::With<LocalPlayer>> local,
                           ecs::Query<eui::Text&, ecs::With<MobilityLabel>> label) {
  auto text = label.single();
  if (!text) return;
  std::string line = " ";
  if (auto row = local.single()) {
    // Without a grid or a transform the player counts as outside any levitator.
    const bool lift = map->grid && row->transform && map->grid->in_levitator(row->transform->translation);
    line = mobility_text(row->effects, lift);
  }
  write_text(text, line);
}

void update_spell_label(ecs::Res<LoadedContent> content, ecs::Res<SelectedSpell> selected,
                        ecs::Query<LocalSpell, ecs::With<LocalPlayer>> local,
                        ecs::Query<eui::Text&, ecs::With<SpellLabel>> label) {
  auto text = label.single();
  if (!text) return;
  auto row = local.single();
  write_text(text, row ? spell_label_text(content->content, row->class_kind, row->level, row->casting, selected->value)
                        : "Spell: --");
}

void update_score_line(ecs::Query<const sim::Score*, ecs::With<LocalPlayer>> local,
                       ecs::Query<eui::Text&, ecs::With<ScoreLine>> line) {
  auto text = line.single();
  if (!text) return;
  // The item is itself a pointer, so the count is checked first. No player, several players and a
  // player without a score all end as null and give the dashes.
  write_text(text, score_text(local.count() == 1 ? local.single() : nullptr));
}

}  // namespace brindlemar::client::hud
