#pragma once
// Content made in code: spells by id and kind, classes of spells, and the small table most tests use.
#include <string>
#include <utility>
#include <vector>

#include "data/content.hpp"

namespace brindlemar::client::vfx::testing {

inline data::SpellDef spell(std::string id, data::SpellKind kind = data::SpellKind::Projectile) {
  data::SpellDef s;
  s.id = std::move(id);
  s.name = s.id;
  s.kind = kind;
  return s;
}

inline data::ClassDef class_of(sim::ClassKind kind, std::vector<data::SpellDef> spells) {
  data::ClassDef c;
  c.kind = kind;
  c.name = std::string(sim::name_of(kind));
  c.spells = std::move(spells);
  return c;
}

// Wizard: firebolt, fireball, ice_shards_i, ice_axe, flame_nova; Healer: heal_i.
inline data::GameContent small_content() {
  data::GameContent content;
  content.classes.push_back(class_of(sim::ClassKind::Wizard, {spell("firebolt"), spell("fireball"),
                                                              spell("ice_shards_i"), spell("ice_axe"),
                                                              spell("flame_nova")}));
  content.classes.push_back(class_of(sim::ClassKind::Healer, {spell("heal_i", data::SpellKind::Heal)}));
  return content;
}

}  // namespace brindlemar::client::vfx::testing
