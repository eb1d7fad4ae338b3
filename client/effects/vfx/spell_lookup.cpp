/*
 * Turns game content into per-class tables whose positions follow the order of a class's spells.
 * One pass decides whether each spell is shown as a rune or as a row of the look table, and a
 * second loads its optional scenes through the caller's load function. Both passes add one entry
 * per spell, runes included, so a slot number can index the lists directly. Resolving a look
 * afterwards reads only the finished tables and the class defaults.
 */
#include "client/effects/vfx/spell_lookup.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/effects/vfx/spell_looks.hpp"
#include "engine/asset/path.hpp"
#include "engine/base/fatal.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::vfx {

namespace {

bool rune_kind(data::SpellKind kind) {
  return kind == data::SpellKind::Rune || kind == data::SpellKind::DispelRune;
}

// Runes return before the id search, so they never log the missing-look warning. An unmatched id
// falls back by class: a class kind of value 1 gets row 6.
SpellPresentation presentation_of(const data::SpellDef& spell, sim::ClassKind class_kind) {
  if (spell.kind == data::SpellKind::Rune) return {SpellPresentation::Kind::Rune, 0};
  if (spell.kind == data::SpellKind::DispelRune) return {SpellPresentation::Kind::DispelRune, 0};
  if (const auto index = look_index_of(spell.id)) return SpellPresentation::of_look(*index);
  ENGINE_WARN("vfx: no authored look for spell id \"{}\"; using the {} class look", spell.id, sim::name_of(class_kind));
  return SpellPresentation::of_look(class_default_look(class_kind));
}

// The path is parsed before the loader runs, so a malformed one is reported as a fatal invariant
// with the parser's message.
SceneHandle load_checked(const SceneLoad& load, const std::string& path) {
  std::string error;
  if (!engine::asset::AssetPath::parse(path, &error))
    engine::fatal_invariant(fmt::format("vfx: spell scene path \"{}\" is not an asset path: {}", path, error));
  return load(path);
}

std::optional<SceneHandle> scene_of(const SceneLoad& load, const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return load_checked(load, *path);
}

// The lifetime is kept only alongside a path; without one it is dropped.
std::optional<TimedScene> timed_scene_of(const SceneLoad& load, const std::optional<std::string>& path, float lifetime) {
  if (!path) return std::nullopt;
  return TimedScene{load_checked(load, *path), lifetime};
}

}  // namespace

SpellLookup build_spell_lookup(const data::GameContent& content, const SceneLoad& load) {
  SpellLookup lookup;
  for (const sim::ClassKind class_kind : sim::kClassKinds) {
    const data::ClassDef* def = content.find_class(class_kind);
    if (!def) continue;
    auto& list = lookup.presentations[static_cast<std::size_t>(class_kind)];
    for (const data::SpellDef& spell : def->spells) list.push_back(presentation_of(spell, class_kind));
  }
  // Every definition, in content order: a later one of the same kind replaces the earlier lists.
  for (const data::ClassDef& def : content.classes) {
    const auto k = static_cast<std::size_t>(def.kind);
    // Clearing stops a repeated class kind from appending: definitions of three and then two
    // spells leave two entries, not five.
    lookup.model_scenes[k].clear();
    lookup.bounce_scenes[k].clear();
    lookup.death_scenes[k].clear();
    lookup.hit_scenes[k].clear();
    lookup.impact_scenes[k].clear();
    for (const data::SpellDef& spell : def.spells) {
      // A rune's scene paths are neither checked nor loaded, but it still pushes empty entries to
      // hold its slot.
      const bool none = rune_kind(spell.kind);
      lookup.model_scenes[k].push_back(none ? std::nullopt : scene_of(load, spell.model));
      lookup.bounce_scenes[k].push_back(none ? std::nullopt
                                             : timed_scene_of(load, spell.bounce_model, spell.bounce_lifetime));
      lookup.death_scenes[k].push_back(none ? std::nullopt
                                            : timed_scene_of(load, spell.death_model, spell.death_lifetime));
      lookup.hit_scenes[k].push_back(none ? std::nullopt : timed_scene_of(load, spell.hit_model, spell.hit_lifetime));
      lookup.impact_scenes[k].push_back(none ? std::nullopt : scene_of(load, spell.impact_model));
    }
  }
  return lookup;
}

// An empty result means the slot holds a rune; a slot with no entry gets the class default
// instead.
std::optional<std::uint32_t> resolve_look(const SpellLookup& lookup, sim::ClassKind class_kind, std::uint8_t slot) {
  const SpellPresentation* entry = at_slot(lookup.presentations, class_kind, slot);
  if (!entry) return class_default_look(class_kind);
  if (entry->kind != SpellPresentation::Kind::Look) return std::nullopt;
  return entry->look;
}

}  // namespace brindlemar::client::vfx
