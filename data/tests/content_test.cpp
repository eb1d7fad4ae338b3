#include <gtest/gtest.h>

#include "data/content.hpp"

using namespace brindlemar::data;
using brindlemar::sim::ClassKind;
using brindlemar::sim::StatusEffect;
using Avail = SpellAvailability::Kind;

TEST(SpellDef, IsAvailable) {
  struct Case {
    const char* label;
    SpellKind kind;
    Avail availability;
    std::optional<StatusEffect> effect;
    std::optional<std::uint16_t> reference;
    bool expected;
  };
  const StatusEffect speed = StatusEffect::Speed{20};
  const Case cases[] = {
      {"projectile", SpellKind::Projectile, Avail::Available, {}, {}, true},
      {"beam", SpellKind::Beam, Avail::Available, {}, {}, true},
      {"heal", SpellKind::Heal, Avail::Available, {}, {}, true},
      {"transfer", SpellKind::Transfer, Avail::Available, {}, {}, true},
      {"wall even without its record", SpellKind::Wall, Avail::Available, {}, {}, true},
      {"dismiss wall", SpellKind::DismissWall, Avail::Available, {}, {}, true},
      {"rune", SpellKind::Rune, Avail::Available, {}, {}, true},
      {"aoe", SpellKind::Aoe, Avail::Available, speed, 286, false},
      {"drain, whatever its reference", SpellKind::Drain, Avail::Available, {}, 290, false},
      {"self buff without effect", SpellKind::SelfBuff, Avail::Available, {}, {}, false},
      {"self buff with effect", SpellKind::SelfBuff, Avail::Available, speed, {}, true},
      {"ally buff without effect", SpellKind::AllyBuff, Avail::Available, {}, {}, false},
      {"ally buff with effect", SpellKind::AllyBuff, Avail::Available, speed, {}, true},
      {"dispel without reference", SpellKind::DispelRune, Avail::Available, {}, {}, false},
      {"dispel 287", SpellKind::DispelRune, Avail::Available, {}, 287, false},
      {"dispel 286", SpellKind::DispelRune, Avail::Available, {}, 286, true},
      {"dispel 290", SpellKind::DispelRune, Avail::Available, {}, 290, true},
      {"pending visual review", SpellKind::Projectile, Avail::PendingVisualReview, {}, {}, false},
      {"retired alias", SpellKind::Projectile, Avail::RetiredClassAlias, {}, {}, false},
      {"unresolved rule", SpellKind::Rune, Avail::UnresolvedRule, {}, {}, false},
  };
  for (const auto& c : cases) {
    SpellDef s;
    s.kind = c.kind;
    s.availability.kind = c.availability;
    s.effect = c.effect;
    s.reference_spell = c.reference;
    EXPECT_EQ(s.is_available(), c.expected) << c.label;
  }
}

TEST(GameContent, LookupByKindTakesTheFirstClassAndSlotsCountFromZero) {
  const GameContent c = GameContent::from_ron(R"((classes: [
    (kind: Healer, name: "First", power_regen: 1, spells: [
      (id: "a", name: "A", kind: Heal, power_cost: 1, cast_time: 0, cooldown: 1, damage: -5),
      (id: "b", name: "B", kind: Heal, power_cost: 1, cast_time: 0, cooldown: 1, damage: -6)]),
    (kind: Healer, name: "Second", power_regen: 2, spells: []),
  ]))");
  ASSERT_NE(c.find_class(ClassKind::Healer), nullptr);
  EXPECT_EQ(c.find_class(ClassKind::Healer)->name, "First");
  EXPECT_EQ(c.find_class(ClassKind::Healer)->spells.at(1).id, "b");
  EXPECT_EQ(c.find_class(ClassKind::Wizard), nullptr);
  EXPECT_EQ(c.power_regen_of(ClassKind::Healer), 1.0f);
  EXPECT_EQ(c.power_regen_of(ClassKind::Wizard), kDefaultPowerRegen);
}
