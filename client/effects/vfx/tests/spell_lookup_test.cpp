// The spell lookup built from content: looks found by id, class defaults with their warning, runes,
// repeated class definitions, and the slot rule every visual uses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/effects/vfx/spell_lookup.hpp"
#include "client/effects/vfx/spell_looks.hpp"
#include "client/effects/vfx/tests/content_fixture.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client::vfx {
namespace {

using testing::class_of;
using testing::spell;

// Hands out weak handles that remember the path they were asked for.
struct FakeLoader {
  // One entry per load call, in call order and with repeats kept, so comparing the whole list also
  // shows that no other scene was requested.
  std::vector<std::string> paths;
  // The returned function captures this, so the loader must outlive it. The index is taken after
  // the path is stored: the first handle gets index 1, the second 2, so each load yields a
  // different handle.
  SceneLoad load() {
    return [this](std::string_view path) {
      paths.emplace_back(path);
      return SceneHandle(engine::asset::AssetId<engine::scene::Scene>{
          engine::asset::AssetIndex{static_cast<std::uint32_t>(paths.size()), 0}});
    };
  }
};

// A slot past the end throws from at(), while a wrong kind only records a failure and the look is
// still returned.
std::uint32_t look_at(const SpellLookup& lookup, sim::ClassKind k, std::size_t slot) {
  const SpellPresentation& p = lookup.presentations[static_cast<std::size_t>(k)].at(slot);
  EXPECT_EQ(p.kind, SpellPresentation::Kind::Look);
  return p.look;
}

TEST(SpellLookup, LooksAreFoundByIdWhateverTheClassAndOthersTakeTheClassDefault) {
  data::GameContent content;
  content.classes.push_back(class_of(sim::ClassKind::Wizard, {spell("firebolt"), spell("smite"), spell("Firebolt")}));
  content.classes.push_back(class_of(sim::ClassKind::Psionic, {spell("mind_melt")}));
  // Has to exist before the build, because the warnings are logged while the lookup is being
  // built.
  test_support::LogCapture log;
  FakeLoader loader;
  const SpellLookup lookup = build_spell_lookup(content, loader.load());
  EXPECT_EQ(look_at(lookup, sim::ClassKind::Wizard, 0), 0u);
  EXPECT_EQ(look_at(lookup, sim::ClassKind::Wizard, 1), 18u);
  EXPECT_EQ(look_at(lookup, sim::ClassKind::Wizard, 2), 0u);  // letter case matters: the Wizard default
  EXPECT_EQ(look_at(lookup, sim::ClassKind::Psionic, 0), 6u);
  // "Firebolt" ends at look 0, the same number as the authored firebolt, so it is the warning that
  // shows it took the class default. Comparing the full list also proves that firebolt and smite
  // were found without one.
  const std::vector<std::string> want = {
      "|warning|vfx: no authored look for spell id \"Firebolt\"; using the Wizard class look",
      "|warning|vfx: no authored look for spell id \"mind_melt\"; using the Psionic class look"};
  EXPECT_EQ(log.lines(), want);
  EXPECT_TRUE(lookup.presentations[static_cast<std::size_t>(sim::ClassKind::Healer)].empty());
}

TEST(SpellLookup, RunesShowTheirPlanesAndLoadNoScenes) {
  data::SpellDef rune = spell("pain_rune", data::SpellKind::Rune);
  // Both runes are given a scene path on purpose: the empty slots below then come from the spell's
  // kind, not from a missing path.
  rune.model = "models/spells/firebolt.glb#Scene0";
  data::SpellDef dispel = spell("dispel_rune", data::SpellKind::DispelRune);
  dispel.death_model = "models/spells/fireball.glb#Scene0";
  data::SpellDef bolt = spell("firebolt");
  bolt.model = "models/spells/firebolt.glb#Scene0";
  bolt.death_model = "models/spells/small_flame_puff.glb#Scene0";
  bolt.death_lifetime = 0.5f;
  data::GameContent content;
  content.classes.push_back(class_of(sim::ClassKind::Eldritch, {rune, dispel, bolt}));
  FakeLoader loader;
  const SpellLookup lookup = build_spell_lookup(content, loader.load());
  const auto k = static_cast<std::size_t>(sim::ClassKind::Eldritch);
  EXPECT_EQ(lookup.presentations[k][0].kind, SpellPresentation::Kind::Rune);
  EXPECT_EQ(lookup.presentations[k][1].kind, SpellPresentation::Kind::DispelRune);
  EXPECT_FALSE(lookup.model_scenes[k][0]);
  EXPECT_FALSE(lookup.death_scenes[k][1]);
  ASSERT_TRUE(lookup.model_scenes[k][2]);
  ASSERT_TRUE(lookup.death_scenes[k][2]);
  EXPECT_EQ(lookup.death_scenes[k][2]->lifetime, 0.5f);
  EXPECT_FALSE(lookup.bounce_scenes[k][2]);
  // The rune names the same model as the bolt, so a load made for it would appear here as an extra
  // entry.
  EXPECT_EQ(loader.paths, (std::vector<std::string>{"models/spells/firebolt.glb#Scene0",
                                                    "models/spells/small_flame_puff.glb#Scene0"}));
}

TEST(SpellLookup, PresentationsFollowTheFirstDefinitionAndScenesTheLast) {
  data::SpellDef modelled = spell("fireball");
  modelled.model = "models/spells/fireball.glb#Scene0";
  data::GameContent content;
  content.classes.push_back(class_of(sim::ClassKind::Wizard, {spell("firebolt")}));
  // The repeated definition is longer than the first, one slot against two, so the list sizes
  // below tell which definition each table was built from.
  content.classes.push_back(class_of(sim::ClassKind::Wizard, {spell("ward"), modelled}));
  FakeLoader loader;
  const SpellLookup lookup = build_spell_lookup(content, loader.load());
  const auto k = static_cast<std::size_t>(sim::ClassKind::Wizard);
  ASSERT_EQ(lookup.presentations[k].size(), 1u);
  EXPECT_EQ(lookup.presentations[k][0].look, 0u);
  // The two tables can differ in length for one class: here slot 1 has a scene but no
  // presentation. Code that indexes both by slot must check each size separately.
  ASSERT_EQ(lookup.model_scenes[k].size(), 2u);
  EXPECT_FALSE(lookup.model_scenes[k][0]);
  EXPECT_TRUE(lookup.model_scenes[k][1]);
}

TEST(SpellLookup, ASlotResolvesToItsLookTheClassDefaultOrNothing) {
  SpellLookup lookup;
  lookup.presentations[1] = {SpellPresentation::of_look(4), {SpellPresentation::Kind::Rune, 0}};
  struct Case {
    sim::ClassKind class_kind;
    std::uint8_t slot;
    std::optional<std::uint32_t> look;
  };
  // Psionic has two entries, so slot 2 is past its end and takes the class default, 6, while the
  // rune in slot 1 gives nothing rather than that default. Healer and Wizard have empty lists, so
  // even slot 0, or 255, the largest a slot can hold, resolves to their defaults.
  for (const Case& c : {Case{sim::ClassKind::Psionic, 0, 4u}, Case{sim::ClassKind::Psionic, 1, std::nullopt},
                        Case{sim::ClassKind::Psionic, 2, 6u}, Case{sim::ClassKind::Healer, 0, 18u},
                        Case{sim::ClassKind::Wizard, 255, 0u}})
    EXPECT_EQ(resolve_look(lookup, c.class_kind, c.slot), c.look) << int{c.slot};
}

}  // namespace
}  // namespace brindlemar::client::vfx
