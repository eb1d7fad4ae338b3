#include <gtest/gtest.h>

#include "sim/model/spell.hpp"

using namespace brindlemar::sim;

TEST(FatigueCost, AtLevel) {
  struct Case {
    FatigueCost cost;
    std::uint8_t caster;
    float expected;
  };
  const Case cases[] = {
      {{30, 12, 5}, 5, 30.0f},
      {{30, 12, 5}, 30, 12.0f},   // 30 + 75 - 285 is raised to the minimum
      {{30, 0, 5}, 30, 10.0f},    // then the floor of 10
      {{200, 0, 7}, 7, 100.0f},   // and the ceiling of 100
      {{30, 150, 5}, 5, 100.0f},  // a minimum above the ceiling still gives 100
      {{30, 12, 5}, 0, 90.0f},    // level 0 counts as 1: 30 + 75 - 15
      {{30, 12, 5}, 1, 90.0f},
      {{30, 12, 5}, 31, 12.0f},
      {{30, 12, 5}, 255, 12.0f},
      {{30, 0, 0}, 1, 30.0f},     // a record level of 0 counts as 1
      // Bracket steps: 10 -> 11 is 10 points, 15 -> 16 is 7, 20 -> 21 is 5.
      {{60, 0, 10}, 11, 50.0f},
      {{60, 0, 15}, 16, 53.0f},
      {{60, 0, 20}, 21, 55.0f},
      {{60, 0, 30}, 20, 100.0f},  // below the reference level costs more: 60 + 285 - 235
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.cost.at_level(c.caster), c.expected)
        << c.cost.base << "/" << c.cost.minimum << "/" << int(c.cost.level) << " at " << int(c.caster);
}

TEST(EquippedSpell, EveryFieldTakesPartInEquality) {
  EquippedSpell base;
  base.delivery = SpellDelivery::Projectile{30.0f, 3.0f};
  base.on_hit = ProjectileEffect{StatusEffect::Bleeding{3.0f}, 6.0f};
  EXPECT_EQ(base, base);
  EXPECT_EQ(EquippedSpell{}, EquippedSpell{});
  EXPECT_EQ(EquippedSpell{}.delivery.tag(), 11);

  auto cast_time = base;
  cast_time.cast_time = 0.5f;
  auto payload = base;
  payload.delivery = SpellDelivery::Projectile{31.0f, 3.0f};
  auto duration = base;
  duration.on_hit->duration = 6.5f;
  auto kind = base;
  kind.delivery = SpellDelivery::Beam{30.0f};
  auto rune = base;
  rune.rune_effect = RuneEffect::Halt{6.25f};
  for (const auto* other : {&cast_time, &payload, &duration, &kind, &rune}) EXPECT_NE(base, *other);

  EXPECT_NE(RuneEffect(RuneEffect::FatigueStrike{100}), RuneEffect(RuneEffect::Halt{100}));
  EXPECT_EQ(SpellDelivery(SpellDelivery::DismissRunes{10}).tag(), 9);
}
