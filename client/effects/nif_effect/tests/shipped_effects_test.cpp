// The shipped effect tree against the library's tables: everything loads without a warning, and
// the tables name only spells and runes that the shipped content has.
#include <gtest/gtest.h>

#include <set>

#include "client/effects/nif_effect/library.hpp"
#include "client/effects/nif_effect/tests/effect_tree.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "core/file.hpp"
#include "data/content.hpp"

namespace brindlemar::client::nif_effect {
namespace {

const std::filesystem::path kAssets = BRINDLEMAR_ASSETS_DIR;

TEST(ShippedEffects, LoadWithoutAWarning) {
  testing::EffectTreeApp app(kAssets);
  NifEffects effects;
  // The capture has to exist before load_library runs, since the warnings are written during
  // loading.
  test_support::LogCapture log;
  (void)load_library(effects, false, app.server(), app.meshes(), app.materials(), app.images());
  // Only lines with the effect library's own prefix are kept, so messages from other parts do not
  // fail the test. Comparing whole lists prints the offending lines on failure, which a bare count
  // would not.
  std::vector<std::string> warnings;
  for (const std::string& line : log.lines())
    if (line.find("nif_effect:") != std::string::npos) warnings.push_back(line);
  EXPECT_EQ(warnings, std::vector<std::string>{});
  EXPECT_TRUE(effects.cast);
  // These sizes are exact, so adding or removing a shipped table row or effect means changing the
  // number here too.
  EXPECT_EQ(effects.class_casts.size(), 4u);
  EXPECT_EQ(effects.fixtures.size(), 15u);
  EXPECT_EQ(effects.rune_planes.size(), 76u);
  const auto morph_cues = std::count_if(effects.deaths.begin(), effects.deaths.end(),
                                        [](const SpellEffect& d) { return d.effect->morph_cue != nullptr; });
  EXPECT_GT(morph_cues, 0);
}

TEST(ShippedEffects, TablesNameOnlySpellsAndRunesOfTheContent) {
  std::string error;
  const auto text = core::read_file(kAssets / "data/content.ron", error);
  ASSERT_TRUE(text) << error;
  const data::GameContent content = data::GameContent::from_ron(*text);
  // The transparent comparator lets contains() take the string_view names below without building a
  // string for each.
  std::set<std::string, std::less<>> spells;
  std::set<std::uint16_t> runes;
  for (const auto& c : content.classes)
    for (const auto& s : c.spells) {
      spells.insert(s.id);
      // Spells without a reference number are skipped, as they have nothing a rune row could name.
      if (s.reference_spell) runes.insert(*s.reference_spell);
    }
  // Spell names from all five tables are gathered first and then checked in one loop, where a
  // failure prints the missing name and the rest are still checked.
  std::vector<std::string_view> named;
  for (const EffectPaths& r : projectile_effects()) named.push_back(r.spell);
  for (const SpellPath& r : rider_effects()) named.push_back(r.spell);
  for (const SpellPath& r : pierce_hit_effects()) named.push_back(r.spell);
  for (const auto* table : {&effect_overlays(), &receive_overlays()})
    for (const OverlayRow& r : *table) named.insert(named.end(), r.names.begin(), r.names.end());
  for (std::string_view spell : named) EXPECT_TRUE(spells.contains(spell)) << spell;
  // Rune rows hold numbers and not spell names, so they are checked against the reference spells
  // collected above.
  for (const RunePlaneRow& row : rune_planes())
    for (std::uint16_t rune : row.runes) EXPECT_TRUE(runes.contains(rune)) << row.plane << " " << rune;
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
