// Support spells: transfers, heals and ally buffs, and how timed effects reach an actor.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/vec.hpp"
#include "sim/ecs.hpp"
#include "sim/support.hpp"
#include "sim/tests/rules_world.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::RulesWorld;

namespace {

constexpr float kDegree = 0.017453292f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Only queues the request: health and effects stay as they are until the test runs
// resolve_support. The default spell 3 is the number the healing tests expect back in
// HealingApplied.
void request(RulesWorld& rw, Entity caster, Entity target, SpellDelivery delivery, std::uint8_t spell = 3) {
  rw.world.write_message(SupportRequest{caster, target, delivery, spell});
}

}  // namespace

// Every case gets a fresh world, so neither messages nor combat timers carry over. The healed
// amount is the smallest of the amount, the target's room and what the caster's health can buy at
// the given cost, and the caster pays in proportion to what was really healed.
TEST(SupportTransfer, HealsWhatTheCasterCanPayFor) {
  struct Case {
    const char* name;
    float caster_health, target_health, target_max;
    SpellDelivery::Transfer transfer;
    float caster_after, target_after, healed;
    // True exactly where the caster pays some health: a free or empty transfer must leave the
    // timer alone.
    bool recency_reset;
    float caster_capacity = 0, target_capacity = 0;  // an active HealthCapacity of this amount
  };
  // The transfer's second number is the amount and the third the cost. With room for only 10 of
  // 40, the payment is 20 x 10 / 40 = 5, so the caster goes from 100 to 95. With a capacity of 30
  // the target at 90 has room up to 130, takes the full 40 and the caster pays 20.
  const Case cases[] = {
      // min(40, 50, 40 x 10 / 20) = 20, paid min(20 x 20 / 40, 10) = 10: the caster ends at 0.
      {"limited by the caster's health", 10, 50, 100, {10, 40, 20}, 0, 70, 20, true},
      {"limited by the amount", 100, 10, 100, {10, 40, 20}, 80, 50, 40, true},
      {"limited by the target's room", 100, 90, 100, {10, 40, 20}, 95, 100, 10, true},
      {"onto a full target: free, and no combat", 100, 100, 100, {10, 40, 20}, 100, 100, 0, false},
      {"at no cost: only the amount limits, nothing paid", 1, 50, 100, {10, 40, 0}, 1, 90, 40, false},
      {"of nothing: nothing healed, nothing paid", 100, 50, 100, {10, 0, 20}, 100, 50, 0, false},
      {"of nothing at no cost", 100, 50, 100, {10, 0, 0}, 100, 50, 0, false},
      // The room is the target's own: its effective maximum, whatever the caster's is.
      {"onto a target with a capacity: up to its raised maximum", 100, 90, 100, {10, 40, 20}, 80, 130, 40, true, 0,
       30},
      {"from a caster with a capacity: up to the target's maximum", 100, 90, 100, {10, 40, 20}, 95, 100, 10, true,
       30, 0},
  };
  for (const Case& c : cases) {
    RulesWorld rw;
    const Entity caster = rw.player(Team::Red, {0, 1, 0}, c.caster_health);
    const Entity target = rw.player(Team::Red, {2, 1, 0}, c.target_max);
    rw.get<Health>(target).current = c.target_health;
    for (const auto& [who, amount] : {std::pair{caster, c.caster_capacity}, std::pair{target, c.target_capacity}}) {
      if (amount > 0) {
        // Applied straight to the list and not through apply_buff, which would also fill the added
        // room: the target at 90 would start at 120 and leave room for only 10.
        ASSERT_TRUE(rw.get<StatusEffects>(who).apply(StatusEffect::HealthCapacity{amount}, 10)) << c.name;
      }
    }
    request(rw, caster, target, c.transfer);
    rw.run(combat::resolve_support);
    EXPECT_FLOAT_EQ(rw.get<Health>(caster).current, c.caster_after) << c.name;
    EXPECT_FLOAT_EQ(rw.get<Health>(target).current, c.target_after) << c.name;
    const auto healed = rw.messages<HealingApplied>();
    // Even a transfer that heals nothing is announced once, with amount 0, as long as the request
    // itself was valid.
    ASSERT_EQ(healed.size(), 1u) << c.name;
    EXPECT_EQ(healed[0].caster, caster);
    EXPECT_EQ(healed[0].target, target);
    EXPECT_FLOAT_EQ(healed[0].amount, c.healed) << c.name;
    EXPECT_EQ(healed[0].spell, 3);
    // A row that expects no reset relies on the caster starting with a value other than 0;
    // otherwise the comparison could not tell the two apart.
    EXPECT_EQ(rw.get<LastCombat>(caster).value == 0.0f, c.recency_reset) << c.name;
  }
}

TEST(SupportTransfer, SkippedWithoutAMessage) {
  struct Case {
    const char* name;
    bool to_self, caster_dead, target_dead, target_respawning, target_gone;
    // The default is a valid transfer, so in the rows that set a flag only the flag can cause the
    // refusal. The rows with a bad number leave the flags false for the same reason.
    SpellDelivery::Transfer transfer{10, 40, 20};
  };
  const Case cases[] = {
      {"onto the caster itself", true, false, false, false, false},
      {"from a dead caster", false, true, false, false, false},
      {"onto a dead target", false, false, true, false, false},
      {"onto a ghost", false, false, false, true, false},
      {"onto a target that left", false, false, false, false, true},
      {"of a negative amount", false, false, false, false, false, {10, -40, 20}},
      {"at a negative cost", false, false, false, false, false, {10, 40, -20}},
      {"of an amount not a number", false, false, false, false, false, {10, kNaN, 20}},
      {"of an infinite amount", false, false, false, false, false, {10, kInf, 20}},
      {"at a cost not a number", false, false, false, false, false, {10, 40, kNaN}},
      {"at an infinite cost", false, false, false, false, false, {10, 40, kInf}},
  };
  for (const Case& c : cases) {
    RulesWorld rw;
    const Entity caster = rw.player(Team::Red, {0, 1, 0}, 100);
    Entity target = c.to_self ? caster : rw.player(Team::Red, {2, 1, 0}, 100);
    const Entity bystander = target;
    // Half health leaves room for the full 40, so a transfer that slipped through would show. In
    // the self case this sets the caster too, hence the 50 expected for it below. The zeroes for
    // the dead must be written after this line.
    rw.get<Health>(target).current = 50;
    if (c.caster_dead) rw.get<Health>(caster).current = 0;
    if (c.target_dead) rw.get<Health>(target).current = 0;
    // A ghost keeps its 50 health here, so it has to be refused for the Respawning component and
    // not for being at 0.
    if (c.target_respawning) rw.world.insert(target, Respawning{1.0f});
    if (c.target_gone) rw.world.despawn(target);
    request(rw, caster, target, c.transfer);
    rw.run(combat::resolve_support);
    EXPECT_TRUE(rw.messages<HealingApplied>().empty()) << c.name;
    EXPECT_EQ(rw.get<Health>(caster).current, c.caster_dead ? 0.0f : c.to_self ? 50.0f : 100.0f) << c.name;
    if (!c.target_gone) {
      EXPECT_EQ(rw.get<Health>(bystander).current, c.target_dead ? 0.0f : 50.0f) << c.name;
    }
  }
}

// Six requests go in and two messages come out: the one for the dead player and the three bad
// amounts are dropped. The expected list is in the order in which the requests were written.
TEST(SupportHeal, FillsUpToTheEffectiveMaximum) {
  RulesWorld rw;
  const Entity healer = rw.player(Team::Red, {0, 1, 0}, 100);
  rw.get<Health>(healer).current = 95;
  // The maximum rises from 100 to 130 while the current value stays at 95, so the heal of 40 is
  // cut to 35.
  ASSERT_TRUE(rw.get<StatusEffects>(healer).apply(StatusEffect::HealthCapacity{30}, 10));
  rw.get<LastCombat>(healer).value = 3.0f;
  const Entity dead = rw.player(Team::Red, {2, 1, 0}, 100);
  rw.get<Health>(dead).current = 0;
  request(rw, healer, healer, SpellDelivery::SelfHeal{40});
  request(rw, dead, dead, SpellDelivery::SelfHeal{40});
  // Not a number would otherwise heal to the maximum, a negative amount would wound: dropped.
  request(rw, healer, healer, SpellDelivery::SelfHeal{kNaN});
  request(rw, healer, healer, SpellDelivery::SelfHeal{-10});
  request(rw, healer, healer, SpellDelivery::SelfHeal{kInf});
  // A heal of 0 is a heal: it is announced.
  request(rw, healer, healer, SpellDelivery::SelfHeal{0});
  rw.run(combat::resolve_support);
  EXPECT_EQ(rw.get<Health>(healer).current, 130.0f);
  EXPECT_EQ(rw.get<Health>(dead).current, 0.0f);
  EXPECT_EQ(rw.messages<HealingApplied>(),
            (std::vector<HealingApplied>{{healer, healer, 35.0f, 3}, {healer, healer, 0.0f, 3}}));
  EXPECT_EQ(rw.get<LastCombat>(healer).value, 3.0f);  // healing is not combat
}

TEST(SupportAllyBuff, AnnouncedOnlyWhenTheEffectTook) {
  RulesWorld rw;
  const Entity caster = rw.player(Team::Red);
  const Entity ally = rw.player(Team::Red, {2, 1, 0});
  const Entity ghost = rw.player(Team::Red, {4, 1, 0});
  rw.world.insert(ghost, Respawning{1.0f});
  request(rw, caster, ally, SpellDelivery::AllyBuff{10, StatusEffect::Speed{20}, 5}, 1);
  request(rw, caster, ally, SpellDelivery::AllyBuff{10, StatusEffect::Speed{0.0f}, 5}, 2);  // refused
  request(rw, caster, ghost, SpellDelivery::AllyBuff{10, StatusEffect::Speed{20}, 5}, 4);
  rw.run(combat::resolve_support);
  // Spell 2 is missing because a speed of 0 was refused, spell 4 because its target is respawning.
  EXPECT_EQ(rw.messages<BuffApplied>(), (std::vector<BuffApplied>{{caster, ally, 1}}));
  EXPECT_TRUE(rw.get<StatusEffects>(ally).has(StatusEffectKind::Speed));
  EXPECT_FALSE(rw.get<StatusEffects>(ghost).has(StatusEffectKind::Speed));
  EXPECT_TRUE(rw.messages<HealingApplied>().empty());
}

// A refreshed capacity must not work as a repeated heal: 80 + 25 = 105 the first time, and still
// 105 after the second call.
TEST(ApplyBuff, CapacityFillsTheAddedRoomOnce) {
  RulesWorld rw;
  const Entity actor = rw.player(Team::Red, {0, 1, 0}, 100);
  rw.get<Health>(actor).current = 80;
  const float power_before = rw.get<Power>(actor).current;
  ASSERT_TRUE(apply_buff(rw.world, actor, StatusEffect::HealthCapacity{25}, 10));
  EXPECT_EQ(rw.get<Health>(actor).current, 105.0f);
  ASSERT_TRUE(apply_buff(rw.world, actor, StatusEffect::HealthCapacity{25}, 10));  // refreshed, no more room
  EXPECT_EQ(rw.get<Health>(actor).current, 105.0f);
  ASSERT_TRUE(apply_buff(rw.world, actor, StatusEffect::PowerCapacity{10}, 10));
  EXPECT_EQ(rw.get<Power>(actor).current, power_before + 10.0f);
  EXPECT_TRUE(rw.messages<HeadingTwisted>().empty());
}

TEST(ApplyBuff, TargetsWithoutAListOrGone) {
  RulesWorld rw;
  const Entity bare = rw.world.spawn(Health{50, 50});
  EXPECT_TRUE(apply_buff(rw.world, bare, StatusEffect::Speed{10}, 5));
  ASSERT_NE(rw.world.get<StatusEffects>(bare), nullptr);
  EXPECT_EQ(rw.world.get<StatusEffects>(bare)->active.size(), 1u);
  const Entity other = rw.world.spawn(Health{50, 50});
  // The list is inserted before the effect is judged, so a refusal still leaves the component
  // behind.
  EXPECT_FALSE(apply_buff(rw.world, other, StatusEffect::Speed{-10}, 5));
  ASSERT_NE(rw.world.get<StatusEffects>(other), nullptr);  // the list is inserted, empty
  EXPECT_TRUE(rw.world.get<StatusEffects>(other)->active.empty());
  rw.world.despawn(other);
  EXPECT_FALSE(apply_buff(rw.world, other, StatusEffect::Speed{10}, 5));
}

// The turn is r - degrees / 2 degrees, with r from 0 to degrees inclusive. For 120 that is -60 to
// 60, for 121 it is -60.5 to 60.5, and for 1 it is -0.5 or 0.5 and never 0.
TEST(ApplyBuff, HeadingTwistTurnsByWholeDegreesFromOneDraw) {
  for (const std::uint16_t degrees : {std::uint16_t{120}, std::uint16_t{121}, std::uint16_t{1}}) {
    for (int seed = 0; seed < 20; ++seed) {
      RulesWorld rw;
      rw.world.insert_resource(SimRng::from_seed(static_cast<std::uint64_t>(seed)));
      // A second generator from the same seed predicts the draw. Comparing the two generators
      // afterwards also shows that exactly one number was taken; an extra draw would shift the
      // random results that follow.
      SimRng replay = SimRng::from_seed(static_cast<std::uint64_t>(seed));
      const Entity actor = rw.player(Team::Red);
      rw.get<Velocity>(actor).value = Vec3(3, -1, 4);
      rw.get<MoveIntent>(actor).wish_dir = Vec3(1, 0, 0);
      rw.get<MoveIntent>(actor).yaw = 0.5f;
      ASSERT_TRUE(apply_buff(rw.world, actor, StatusEffect::HeadingTwist{degrees}, 1));
      const std::uint32_t r = replay.next_u32() % (degrees + 1u);
      // Halving in float keeps the half degree of odd values, where integer division would turn
      // 121 / 2 into 60.
      const float angle = (static_cast<float>(r) - static_cast<float>(degrees) / 2.0f) * kDegree;
      EXPECT_EQ(rw.world.resource<SimRng>(), replay);
      ASSERT_EQ(rw.messages<HeadingTwisted>(), (std::vector<HeadingTwisted>{{actor, angle}}));
      EXPECT_LE(std::fabs(angle), static_cast<float>(degrees) / 2.0f * kDegree);
      // Yaw, velocity and wished direction turn by the same angle, so the actor keeps moving the
      // same way relative to its view. The rotation is about y, so the vertical speed of -1 is
      // kept.
      EXPECT_EQ(rw.get<MoveIntent>(actor).yaw, 0.5f + angle);
      EXPECT_EQ(rw.get<Velocity>(actor).value, core::rotate_y(Vec3(3, -1, 4), angle));
      EXPECT_EQ(rw.get<MoveIntent>(actor).wish_dir, core::rotate_y(Vec3(1, 0, 0), angle));
    }
  }
}

TEST(ApplySourcedEffect, TheNewestEntryRemembersItsSource) {
  RulesWorld rw;
  const Entity target = rw.player(Team::Blue);
  const Entity owner = rw.player(Team::Red);
  const EffectSource source{std::uint16_t{286}, owner.to_bits(), 4, 2};
  apply_sourced_effect(rw.world, target, {StatusEffect::Slow{0.5f}, 3}, EffectSource{});
  apply_sourced_effect(rw.world, target, {StatusEffect::Slow{0.5f}, 3}, source);
  const auto& list = rw.get<StatusEffects>(target).active;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].source, EffectSource{});
  EXPECT_EQ(list[1].source, source);
  // Only a source with an owner announces the buff.
  EXPECT_EQ(rw.messages<BuffApplied>(), (std::vector<BuffApplied>{{owner, target, 4}}));
  // Refused: nothing recorded, nothing announced.
  apply_sourced_effect(rw.world, target, {StatusEffect::Bleeding{300}, 3}, source);
  EXPECT_EQ(rw.get<StatusEffects>(target).active.size(), 2u);
  EXPECT_EQ(rw.messages<BuffApplied>().size(), 1u);
}

// The twists draw from the one generator of the world, so the order in which the commands run
// decides who gets which angle. Another order would give other angles for the same seed.
TEST(BuffCommands, SelfBuffIsQuietAndCommandsRunInQueueOrder) {
  RulesWorld rw;
  const Entity a = rw.player(Team::Red);
  const Entity b = rw.player(Team::Red);
  rw.world.insert_resource(SimRng::from_seed(3));
  SimRng replay = SimRng::from_seed(3);
  {
    engine::ecs::Commands commands(rw.world, rw.world.commands());
    queue_self_buff(commands, a, StatusEffect::Speed{20}, 5);
    queue_sourced_effect(commands, b, {StatusEffect::HeadingTwist{120}, 1}, EffectSource{});
    queue_sourced_effect(commands, a, {StatusEffect::HeadingTwist{120}, 1}, EffectSource{});
  }
  rw.world.flush();
  EXPECT_TRUE(rw.get<StatusEffects>(a).has(StatusEffectKind::Speed));
  EXPECT_TRUE(rw.messages<BuffApplied>().empty());
  const auto twists = rw.messages<HeadingTwisted>();
  ASSERT_EQ(twists.size(), 2u);
  EXPECT_EQ(twists[0].target, b);
  // For a twist of 120, 121 is degrees + 1 and 60 is degrees / 2. The replayed draws must be taken
  // in this order, first for b and then for a.
  EXPECT_EQ(twists[0].angle, (static_cast<float>(replay.next_u32() % 121) - 60.0f) * kDegree);
  EXPECT_EQ(twists[1].angle, (static_cast<float>(replay.next_u32() % 121) - 60.0f) * kDegree);
}
