// Recognising the reviews' spells and effects on small hand-made tables.
#include <gtest/gtest.h>

#include <limits>

#include "client/dev/spell_lab/spell_queries.hpp"
#include "client/dev/spell_lab/tests/lab_world.hpp"

namespace brindlemar::client::spell_lab {
namespace {

using data::SpellKind;
using sim::StatusEffect;
using test_support::spell;

// Builds small spell tables and effect lists by hand and asks the query functions which slots or
// live effects they recognise. One helper makes a single buff row, two more make complete tables,
// and healer() wraps a table as the only class, so a slot is simply an index into the vector.
// Refusals are tested by altering one value of a case that is otherwise accepted, which ties the
// refusal to that value. active() does the same job for live effects, feeding matrix_live and
// review_bleeding.
data::SpellDef buff(std::string id, StatusEffect effect, std::uint16_t reference = 0) {
  data::SpellDef s = spell(std::move(id), SpellKind::AllyBuff);
  s.effect = effect;
  s.effect_duration = 3600.0f;
  s.reference_spell = reference;
  return s;
}

// The order of `spells` is the slot order: healer({x, y}) has x at slot 0 and y at slot 1. No
// other class is present, so a lookup for a Wizard has no table to search.
std::vector<data::ClassDef> healer(std::vector<data::SpellDef> spells) {
  data::ClassDef c;
  c.kind = sim::ClassKind::Healer;
  c.spells = std::move(spells);
  return {c};
}

// light_element changes the third row alone: 3 gives the accepted table, 4 a table with the same
// ids and amounts but one wrong element.
std::vector<data::SpellDef> protection_rows(std::uint8_t light_element = 3) {
  return {buff("resist_heat", StatusEffect::Resistance{1, 25}), buff("resist_cold", StatusEffect::Resistance{2, 25}),
          buff("resist_light", StatusEffect::Resistance{light_element, 25}),
          buff("heat_shield", StatusEffect::Resistance{1, 40})};
}

TEST(LabQueries, ProtectionSlotsNeedTheFourExactRows) {
  EXPECT_EQ(protection_slots(healer(protection_rows()), sim::ClassKind::Healer, 25),
            (std::array<std::size_t, 4>{0, 1, 2, 3}));
  // The ids are all as before, so a match on names alone would still return four slots here.
  EXPECT_EQ(protection_slots(healer(protection_rows(4)), sim::ClassKind::Healer, 25), std::nullopt);
  EXPECT_EQ(protection_slots(healer(protection_rows()), sim::ClassKind::Wizard, 25), std::nullopt);
  auto locked = protection_rows();
  // One level above the lab's 25: three rows are available and the fourth is not, and the answer
  // is nullopt rather than a partial array.
  locked[3].unlock_level = 26;
  EXPECT_EQ(protection_slots(healer(locked), sim::ClassKind::Healer, 25), std::nullopt);
}

// A spell is unlocked from its unlock level on: at the lab's level exactly it is taken, one level
// above it the next matching spell is.
TEST(LabQueries, ASpellUnlockingExactlyAtTheLevelIsTaken) {
  struct Case {
    std::uint8_t unlock;
    std::uint8_t level;
    std::size_t slot;
  };
  // Slot 0 is the gated spell, slot 1 a twin with the same id. In {26, 25, 1} the gate 26 is above
  // level 25, so the twin answers; in {24, 25, 0} the gate is open and the first match wins. The
  // twin must be unlocked even at level 1, or {2, 1, 1} would find nothing.
  const Case cases[] = {{25, 25, 0}, {26, 25, 1}, {24, 25, 0}, {1, 1, 0}, {2, 1, 1}, {30, 30, 0}, {30, 29, 1}};
  for (const Case& c : cases) {
    data::SpellDef gated = spell("bolt", SpellKind::Projectile);
    gated.unlock_level = c.unlock;
    std::vector<data::ClassDef> classes = healer({gated, spell("bolt", SpellKind::Projectile)});
    EXPECT_EQ(named_slot(classes, sim::ClassKind::Healer, c.level, "bolt"), c.slot)
        << "unlock " << int{c.unlock} << " at level " << int{c.level};
  }
  auto rows = protection_rows();
  // Equality must open the gate for the protection rows too, not only for a lookup by name.
  rows[3].unlock_level = 25;
  EXPECT_EQ(protection_slots(healer(rows), sim::ClassKind::Healer, 25), (std::array<std::size_t, 4>{0, 1, 2, 3}));
}

TEST(LabQueries, RetiredAliasesAreSkipped) {
  auto rows = protection_rows();
  data::SpellDef alias = rows[0];
  // The alias is a full copy of row 0, id included, so only this field tells the two apart.
  alias.availability.kind = data::SpellAvailability::Kind::RetiredClassAlias;
  // Inserting at the front pushes the real row from slot 0 to slot 1. The expected 1 also shows
  // that a skipped alias still takes up an index.
  rows.insert(rows.begin(), alias);
  EXPECT_EQ(named_slot(healer(rows), sim::ClassKind::Healer, 25, "resist_heat"), 1u);
}

// Rows are addressed by position below: 3 is the health buff, 5 the transfer. The transfer is not
// an AllyBuff, so it is not made with buff() and gets its reference number by hand.
std::vector<data::SpellDef> matrix_rows() {
  auto transfer = spell("transfer_i", SpellKind::Transfer);
  transfer.reference_spell = 151;
  return {buff("resist_heat", StatusEffect::Resistance{1, 25}, 109),
          buff("resist_cold", StatusEffect::Resistance{2, 25}, 107),
          buff("resist_light", StatusEffect::Resistance{3, 25}, 106),
          buff("prayer_i", StatusEffect::HealthCapacity{5}, 117), buff("bless_i", StatusEffect::PowerCapacity{5}, 114),
          transfer};
}

TEST(LabQueries, MatrixRowsAreExact) {
  EXPECT_TRUE(matrix_slots(healer(matrix_rows()), 25));
  auto short_lived = matrix_rows();
  // One second short of the 3600 that buff() sets, with all else intact.
  short_lived[3].effect_duration = 3599.0f;
  EXPECT_FALSE(matrix_slots(healer(short_lived), 25));
  auto renumbered = matrix_rows();
  renumbered[5].reference_spell = 152;
  EXPECT_FALSE(matrix_slots(healer(renumbered), 25));
}

// `remaining` is in seconds and pulse_remaining in whole nanoseconds, both from the same argument:
// 4 s gives 4'000'000'000. Leave out `source` and the effect has none.
sim::ActiveEffect active(StatusEffect e, float remaining, std::optional<sim::EffectSource> source = {}) {
  sim::ActiveEffect a;
  a.effect = e;
  a.remaining = remaining;
  a.pulse_remaining = static_cast<std::uint64_t>(remaining * 1e9f);
  a.source = source;
  return a;
}

TEST(LabQueries, MatrixLiveNeedsTheExactLiveEffect) {
  const float inf = std::numeric_limits<float>::infinity();
  // The second argument is a position in the order of matrix_rows(): 3 is health, 2 is light
  // resistance. An effect that proves row 2 is therefore no proof for row 1, as the last two
  // checks show.
  EXPECT_TRUE(matrix_live({active(StatusEffect::HealthCapacity{5}, 10)}, 3));
  EXPECT_FALSE(matrix_live({active(StatusEffect::HealthCapacity{4}, 10)}, 3));
  // An effect still in the list with 0 s left does not count as live.
  EXPECT_FALSE(matrix_live({active(StatusEffect::HealthCapacity{5}, 0)}, 3));
  EXPECT_FALSE(matrix_live({active(StatusEffect::HealthCapacity{5}, inf)}, 3));
  EXPECT_TRUE(matrix_live({active(StatusEffect::Resistance{3, 25}, 1)}, 2));
  EXPECT_FALSE(matrix_live({active(StatusEffect::Resistance{3, 25}, 1)}, 1));
}

TEST(LabQueries, ReviewBleedingNeedsItsSource) {
  const std::uint64_t owner = 77;
  // The two sources share the owner and the third value and differ only in the last one, 5 against
  // 4, so refusing `fire` shows that the last value is compared as well.
  const sim::EffectSource mine{std::nullopt, owner, 4, 5};
  const sim::EffectSource fire{std::nullopt, owner, 4, 4};
  const StatusEffect bleed = StatusEffect::Bleeding{3.0f};
  EXPECT_FALSE(review_bleeding({active(bleed, 5)}, owner, 4));
  EXPECT_FALSE(review_bleeding({active(bleed, 5, fire)}, owner, 4));
  EXPECT_FALSE(review_bleeding({active(StatusEffect::Bleeding{2.0f}, 5, mine)}, owner, 4));
  // The unwanted bleed stands first and lasts longer, 5 s against 4 s, so taking either the first
  // entry or the longest one would miss the expected 4.0.
  const auto found = review_bleeding({active(bleed, 5, fire), active(bleed, 4, mine)}, owner, 4);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->remaining, 4.0f);
  EXPECT_EQ(found->pulse_remaining, 4'000'000'000u);
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
