#pragma once
// Which look and which authored scenes each spell slot of each class shows, built once from the
// content at start-up, and the one rule every visual uses to resolve a slot to a look.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "data/content.hpp"
#include "engine/asset/handle.hpp"
#include "engine/scene/scene.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::vfx {

// Only Look entries get procedural visuals and authored scenes; runes show their rune planes.
struct SpellPresentation {
  enum class Kind : std::uint8_t { Look, Rune, DispelRune };
  Kind kind = Kind::Look;
  std::uint32_t look = 0;  // Look only

  static SpellPresentation of_look(std::uint32_t index) { return {Kind::Look, index}; }
  bool operator==(const SpellPresentation&) const = default;
};

using SceneHandle = engine::asset::Handle<engine::scene::Scene>;

struct TimedScene {
  SceneHandle scene;
  float lifetime = 0;  // seconds
};

// Indexed by ClassKind, then by spell slot.
template <typename T>
using PerClass = std::array<std::vector<T>, 4>;

// Resource, inserted once at start-up. Presentations follow the first class definition of a kind,
// scenes the last; the two lists of a class may therefore differ in length.
struct SpellLookup {
  PerClass<SpellPresentation> presentations;
  PerClass<std::optional<SceneHandle>> model_scenes;
  PerClass<std::optional<TimedScene>> bounce_scenes;
  PerClass<std::optional<TimedScene>> death_scenes;
  PerClass<std::optional<TimedScene>> hit_scenes;
  PerClass<std::optional<SceneHandle>> impact_scenes;
};

// Turns a content model path into a scene handle (the asset server's load in the game).
using SceneLoad = std::function<SceneHandle(std::string_view path)>;

// Logs one "vfx: " warning per spell without a look row. A model path the asset system cannot parse
// is a broken invariant.
SpellLookup build_spell_lookup(const data::GameContent& content, const SceneLoad& load);

// The look of a class's slot: its look index; the class default for a slot beyond the list; none for
// a rune or rune-dispelling spell.
std::optional<std::uint32_t> resolve_look(const SpellLookup& lookup, sim::ClassKind class_kind, std::uint8_t slot);

template <typename T>
const T* at_slot(const PerClass<T>& lists, sim::ClassKind class_kind, std::uint8_t slot) {
  const auto& list = lists[static_cast<std::size_t>(class_kind)];
  return slot < list.size() ? &list[slot] : nullptr;
}

}  // namespace brindlemar::client::vfx
