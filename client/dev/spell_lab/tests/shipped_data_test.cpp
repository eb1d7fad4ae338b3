// The reviews' preconditions on what ships: the Healer rows in the content file, Dismiss Wall beside
// the wall spells, and the healer sight room on the Temple grid. A failure here is fixed in the
// content or in the arena generator, not in the lab.
#include <gtest/gtest.h>

#include <filesystem>
#include <variant>

#include "client/base/content.hpp"
#include "client/dev/spell_lab/dummy.hpp"
#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/temple_room.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::spell_lab {
namespace {

// The function-local static loads the content on the first call and keeps it for the life of the
// process, so the tests share one load and the returned reference does not dangle.
const data::GameContent& shipped() {
  static const LoadedContent content = load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron");
  return content.content;
}

TEST(ShippedLabData, HealerRowsOfTheReviews) {
  const auto& content = shipped();
  // Fatal on purpose: an empty class table is reported as such here instead of as a row of missing
  // slots below.
  ASSERT_FALSE(content.classes.empty());
  EXPECT_TRUE(protection_slots(content.classes, sim::ClassKind::Healer, 25));
  EXPECT_TRUE(matrix_slots(content.classes, 25));
  const auto bleeding = bleeding_slot(content.classes, 25);
  // The next line dereferences the slot, so an absent one has to end the test here.
  ASSERT_TRUE(bleeding);
  const data::SpellDef* spell = slot_def(content, sim::ClassKind::Healer, *bleeding);
  ASSERT_TRUE(spell);
  EXPECT_EQ(spell->reference_spell, 186);
  EXPECT_EQ(spell->effect, sim::StatusEffect(sim::StatusEffect::Bleeding{3.0f}));
  EXPECT_EQ(spell->effect_duration, 6.0f);
}

// The support sidecar finds a buff's scene by the spell's model path, so every matrix buff names a
// shipped support scene.
TEST(ShippedLabData, MatrixBuffsNameShippedSupportScenes) {
  const auto& content = shipped();
  const auto slots = matrix_slots(content.classes, 25);
  ASSERT_TRUE(slots);
  const std::pair<const char*, const char*> want[] = {
      {"resist_heat", "models/spells/resist_heat.glb#Scene0"}, {"resist_cold", "models/spells/resist_cold.glb#Scene0"},
      {"resist_light", "models/spells/resist_light.glb#Scene0"}, {"prayer_i", "models/spells/prayer_i.glb#Scene0"},
      {"bless_i", "models/spells/bless_i.glb#Scene0"}};
  // The position in the table is the row in the matrix: row 0 must be resist_heat and row 4
  // bless_i. Reordering either side alone breaks the id check.
  for (std::size_t row = 0; row < std::size(want); ++row) {
    const data::SpellDef* spell = slot_def(content, sim::ClassKind::Healer, (*slots)[row]);
    ASSERT_TRUE(spell) << row;
    EXPECT_EQ(spell->id, want[row].first);
    ASSERT_TRUE(spell->model) << spell->id;
    EXPECT_EQ(*spell->model, want[row].second);
    // The model names a scene inside a file, so the part from '#' on is cut before looking on
    // disk: "models/spells/bless_i.glb#Scene0" becomes "models/spells/bless_i.glb" under assets.
    const std::string file = spell->model->substr(0, spell->model->find('#'));
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(BRINDLEMAR_SOURCE_DIR) / "assets" / file))
        << file;
  }
}

TEST(ShippedLabData, EveryClassWithAWallCanDismissIt) {
  for (const auto& c : shipped().classes) {
    const auto wall = first_spell(shipped().classes, c.kind, 30,
                                  [](const data::SpellDef& s) { return s.kind == data::SpellKind::Wall; });
    // A class with no wall has nothing to dismiss and passes.
    if (!wall) continue;
    const auto dismiss = first_spell(shipped().classes, c.kind, 30,
                                     [](const data::SpellDef& s) { return s.kind == data::SpellKind::DismissWall; });
    ASSERT_TRUE(dismiss) << c.name;
    // Both results index c.spells. Equal unlock levels are accepted; a wall that unlocks before
    // its dismissal is not.
    EXPECT_LE(c.spells[*dismiss].unlock_level, c.spells[*wall].unlock_level) << c.name;
  }
}

TEST(ShippedLabData, DummyPools) {
  const DummyKind kinds[] = {ordinary_dummy(), bleeding_enemy()};
  const sim::PoolMaxima want[] = {{19.0f, 27.04f}, {171.6f, 137.28f}};
  // Kinds and expected pools pair by index, so a new dummy needs an entry in both arrays and a
  // larger bound here.
  for (std::size_t i = 0; i < 2; ++i) {
    const auto got = kinds[i].attributes.pools(kinds[i].class_kind, kinds[i].level);
    EXPECT_NEAR(got.health, want[i].health, 1e-3f) << i;
    EXPECT_NEAR(got.power, want[i].power, 1e-3f) << i;
  }
}

TEST(ShippedLabData, TempleRoomStandsOnTheGrid) {
  const sim::MapDef temple = sim::map_def(sim::MapId::VadarovoTemple);
  ASSERT_TRUE(temple.grid);
  const auto room = temple_room(*temple.grid);
  // The variant holds either the room or a text saying why there is none. The streamed text is
  // evaluated only when the assertion fails, so std::get cannot throw on success.
  ASSERT_TRUE(std::holds_alternative<TempleRoom>(room)) << std::get<std::string>(room);
  const TempleRoom r = std::get<TempleRoom>(room);
  EXPECT_FLOAT_EQ(r.caster.x, 3.0f);
  EXPECT_FLOAT_EQ(r.target.x, 7.8f);
  EXPECT_FLOAT_EQ(r.target.z, 86.0f);
  // Two units of headroom over both footprints.
  for (const auto at : {r.caster, r.target}) {
    // The headroom is the difference between top and floor, so the height of the floor itself does
    // not affect the check.
    const auto s = temple.grid->clearance_at(engine::Vec3(at.x, 0.0f, at.z), 0.45f);
    ASSERT_TRUE(s);
    EXPECT_GE(s->top - s->floor, 2.0f);
  }
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
