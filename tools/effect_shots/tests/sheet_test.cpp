// The contact sheet names each tile after the effect it shows, also when an effect of the tables
// failed to load and left no entry in the library.
#include <gtest/gtest.h>

#include "tools/effect_shots/sheet.hpp"

namespace brindlemar::tools::effect_shots {
namespace {

namespace nif_effect = client::nif_effect;

nif_effect::EffectHandle effect() { return std::make_shared<const nif_effect::EffectDef>(); }

const SheetEntry* tile(const std::vector<SheetEntry>& entries, std::string_view label) {
  for (const auto& e : entries)
    if (e.label == label) return &e;
  return nullptr;
}

TEST(EffectSheet, TilesPairWithTheirOwnSpellsEffectsWhenAnEarlierOneIsMissing) {
  // fire_orb_i, the first flight of the tables, failed to load; firebolt and flame_arrow follow it.
  nif_effect::NifEffects effects;
  const auto firebolt = effect(), flame_arrow = effect(), firebolt_death = effect();
  effects.projectiles.push_back({"firebolt", std::nullopt, firebolt});
  effects.projectiles.push_back({"flame_arrow", std::nullopt, flame_arrow});
  effects.deaths.push_back({"firebolt", firebolt_death});
  const auto entries = sheet_entries(effects);

  struct Case {
    std::string_view label;
    const nif_effect::EffectHandle* shows;  // null: no tile
  };
  const Case cases[] = {
      {"fire_orb_i.json", nullptr},
      {"fire_orb_i_death.json", nullptr},
      {"firebolt.json", &firebolt},
      {"candidates/flame_arrow_fspear.json", &flame_arrow},
      {"fire_orb_i_bounce.json", &firebolt_death},  // firebolt's death is fire_orb_i's bounce file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const SheetEntry* e = tile(entries, c.label);
    if (!c.shows) {
      EXPECT_EQ(e, nullptr);
      continue;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->effect, *c.shows);
  }
}

}  // namespace
}  // namespace brindlemar::tools::effect_shots
