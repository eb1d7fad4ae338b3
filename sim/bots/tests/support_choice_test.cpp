// Support choice: self-heal below half health, transfers to the most hurt ally, ally buffs from the
// highest slot, clear lines only.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sim/bots/support_choice.hpp"
#include "sim/ecs.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

using namespace brindlemar::sim;
using namespace brindlemar::sim::bots;
namespace fixtures = brindlemar::sim::test;

namespace {

const Entity kBot{1, 0};
// Ally A has the smaller entity, which decides ties between allies in the aim test.
const Entity kAllyA{2, 0};
const Entity kAllyB{3, 0};
const Entity kEnemy{4, 0};

EquippedSpell spell(SpellDelivery d) {
  EquippedSpell s;
  s.delivery = d;
  return s;
}
const EquippedSpell kBolt = spell(SpellDelivery::Projectile{30, 3});
const EquippedSpell kHeal20 = spell(SpellDelivery::SelfHeal{20});
const EquippedSpell kHeal30 = spell(SpellDelivery::SelfHeal{30});
const EquippedSpell kTransfer = spell(SpellDelivery::Transfer{10, 25, 10});
const EquippedSpell kSpeedBuff = spell(SpellDelivery::AllyBuff{12, StatusEffect::Speed{20}, 10});
// The two wards differ only in their element, 1 and 2, so a case can tell whether resistance is
// compared by element or merely by kind of effect.
const EquippedSpell kFireWard = spell(SpellDelivery::AllyBuff{12, StatusEffect::Resistance{1, 30}, 10});
const EquippedSpell kFrostWard = spell(SpellDelivery::AllyBuff{12, StatusEffect::Resistance{2, 30}, 10});

// The 5.0 keeps the effect active; the health fraction test below uses 0.0 for an expired one.
StatusEffects with(StatusEffect e) {
  StatusEffects fx;
  fx.active.push_back(ActiveEffect{e, 5.0f});
  return fx;
}

}  // namespace

TEST(ChooseSupport, Cases) {
  const StatusEffects fire_resistant = with(StatusEffect::Resistance{1, 30});
  // Ally B carries this in every case, so a speed buff can only be meant for ally A, while a ward
  // can still go to B.
  const StatusEffects sped = with(StatusEffect::Speed{20});
  struct Case {
    const char* name;
    float bot_health;
    std::vector<EquippedSpell> spells;
    float ally_a_health;  // of 100; ally A stands 4 units ahead, ally B 6
    const StatusEffects* ally_a_effects;
    bool skip_buffs;
    std::optional<std::uint8_t> want;
    float bot_max = 100;
  };
  // The slot is the index in the spell list. At 50 of 100 the bot is not below half, so it skips
  // the heal in slot 0 and transfers from slot 1; at 49 it heals. The two cost cases use maxima of
  // 20 and 21 to hold the bot at exactly half, so only the cost of 10 decides: 10 health is
  // refused and 10.5 accepted. At 40 of 100 the transfer is refused because the bot itself is
  // below half, which leaves the buff.
  const Case cases[] = {
      {"half health does not heal itself; it transfers", 50, {kHeal20, kTransfer}, 40, nullptr, false, 1},
      {"below half heals itself", 49, {kHeal20, kTransfer}, 40, nullptr, false, 0},
      {"the larger heal, the later slot on equal amounts", 10, {kHeal30, kHeal20, kHeal30}, 100, nullptr, false, 2},
      {"below half without a heal: no transfer, a buff", 40, {kTransfer, kSpeedBuff}, 40, nullptr, false, 1},
      {"transfer needs more health than its cost", 10, {kTransfer}, 40, nullptr, false, std::nullopt, 20},
      {"one point above the cost is enough", 10.5f, {kTransfer}, 40, nullptr, false, 0, 21},
      {"an ally at exactly 0.7 is no transfer target", 100, {kTransfer}, 70, nullptr, false, std::nullopt},
      {"an ally at 0.69 is", 100, {kTransfer}, 69, nullptr, false, 0},
      {"another element's resistance still takes a ward", 100, {kFireWard, kFrostWard}, 100, &fire_resistant, false,
       1},
      {"the same element's resistance does not (B gets it)", 100, {kFireWard}, 100, &fire_resistant, false, 0},
      {"the higher buff slot is tried first", 100, {kFireWard, kSpeedBuff}, 100, nullptr, false, 1},
      {"a target enemy leaves buffs out", 100, {kSpeedBuff}, 100, nullptr, true, std::nullopt},
      {"a target enemy still lets it heal", 30, {kHeal20, kSpeedBuff}, 100, nullptr, true, 0},
      {"a target enemy still lets it transfer", 100, {kTransfer, kSpeedBuff}, 30, nullptr, true, 0},
      {"attack spells are never chosen", 10, {kBolt}, 10, nullptr, false, std::nullopt},
      {"no spells", 10, {}, 10, nullptr, false, std::nullopt},
  };
  for (const Case& c : cases) {
    // The enemy is both nearer and more hurt than the allies. Were teams ignored, it would draw a
    // transfer in the case where ally A stands at exactly 0.7 and nothing may be chosen.
    const std::vector<SupportActor> actors{
        {kBot, Team::Red, Vec3(0, 1, 0), Health{c.bot_health, c.bot_max}, nullptr},
        {kAllyA, Team::Red, Vec3(0, 1, -4), Health{c.ally_a_health, 100}, c.ally_a_effects},
        {kAllyB, Team::Red, Vec3(0, 1, -6), Health{100, 100}, &sped},
        {kEnemy, Team::Blue, Vec3(0, 1, -3), Health{5, 100}, nullptr},
    };
    // With no grid and no walls nothing hides an ally, so these cases test the choice alone. Lines
    // of sight have their own test below.
    const auto got = choose_support(kBot, Team::Red, Vec3(0, 1, 0), Vec3(0, 0, -1), c.spells, actors, nullptr,
                                    WallGeometry{}, c.skip_buffs);
    EXPECT_EQ(got ? std::optional<std::uint8_t>(got->slot) : std::nullopt, c.want) << c.name;
  }
}

TEST(ChooseSupport, AimsAndTargets) {
  // Self-heal keeps the forward direction; a transfer aims from the raised point at the most hurt
  // ally; a buff goes to the nearest ally without it, the smaller entity on equal distance.
  const std::vector<EquippedSpell> heal{kHeal20};
  std::vector<SupportActor> actors{{kBot, Team::Red, Vec3(0, 1, 0), Health{10, 100}, nullptr}};
  // Actors are captured by reference, so the changes to the list further down reach later calls.
  auto choose = [&](const std::vector<EquippedSpell>& spells) {
    return choose_support(kBot, Team::Red, Vec3(0, 1, 0), Vec3(1, 0, 0), spells, actors, nullptr, WallGeometry{},
                          false);
  };
  EXPECT_EQ(choose(heal), (SupportChoice{Vec3(1, 0, 0), 0}));

  // Back at full health the bot no longer needs healing and is allowed to transfer; below half it
  // would not be.
  actors[0].health = Health{100, 100};
  // B is added before A, so picking A shows that the entity and not the list order breaks the tie.
  // Both are 3 units away at 30 of 100 health. Their height of 1.4 matches the raised aiming
  // point, which keeps the expected aim level.
  actors.push_back({kAllyB, Team::Red, Vec3(3, 1.4f, 0), Health{30, 100}, nullptr});
  actors.push_back({kAllyA, Team::Red, Vec3(0, 1.4f, 3), Health{30, 100}, nullptr});
  const auto transfer = choose({kTransfer});
  ASSERT_TRUE(transfer);
  EXPECT_EQ(transfer->aim, Vec3(0, 0, 1)) << "equal fractions: the smaller entity";
  const auto buff = choose({kSpeedBuff});
  ASSERT_TRUE(buff);
  EXPECT_EQ(buff->aim, Vec3(0, 0, 1)) << "equal distances: the smaller entity";

  // The bot itself must be among the players.
  actors.erase(actors.begin());
  EXPECT_FALSE(choose(heal));
}

TEST(ChooseSupport, OnlyClearLines) {
  // Ally 6 units ahead; a wall or a solid tile between them hides it.
  TileGrid open = fixtures::grid_from(fixtures::open_rows(8, 8));
  // The solid tile covers x 6 to 8 and z 4 to 6, across the line at x = 7 from z = 1 to 7.
  TileGrid blocked = fixtures::grid_from(fixtures::open_rows(8, 8, {{3, 2}}));
  WallShape wall;
  wall.entity = Entity{9, 0};
  wall.position = Vec3(7, 0, 4);
  wall.half_extents = Vec3(2, 2, 0.2f);
  struct Case {
    const char* name;
    const TileGrid* grid;
    bool walled;
    bool chosen;
  };
  const Case cases[] = {
      {"open ground", &open, false, true},
      {"behind a conjured wall", &open, true, false},
      {"behind terrain", &blocked, false, false},
  };
  for (const Case& c : cases) {
    WallGeometry walls;
    if (c.walled) walls.shapes.push_back(wall);
    // Both are at full health and the buff is the only spell, so an empty result can only come
    // from the blocked line.
    const std::vector<SupportActor> actors{{kBot, Team::Red, Vec3(7, 1, 1), Health{100, 100}, nullptr},
                                           {kAllyA, Team::Red, Vec3(7, 1, 7), Health{100, 100}, nullptr}};
    const auto got = choose_support(kBot, Team::Red, Vec3(7, 1, 1), Vec3(0, 0, 1), std::vector{kSpeedBuff}, actors,
                                    c.grid, walls, false);
    EXPECT_EQ(got.has_value(), c.chosen) << c.name;
  }
}

TEST(ChooseSupport, HealthFraction) {
  // The two capacities tell apart the ways to combine them. The largest gives 60 / (100 + 100) =
  // 0.3, while adding both would give 60 / 250 = 0.24.
  StatusEffects capacity;
  capacity.active.push_back(ActiveEffect{StatusEffect::HealthCapacity{50}, 5.0f});
  capacity.active.push_back(ActiveEffect{StatusEffect::HealthCapacity{100}, 5.0f});
  StatusEffects expired;
  // No time is left on it. If it still counted, the fraction would be 50 / 200 = 0.25 instead of
  // 0.5.
  expired.active.push_back(ActiveEffect{StatusEffect::HealthCapacity{100}, 0.0f});
  struct Case {
    const char* name;
    Health health;
    const StatusEffects* effects;
    float want;
  };
  // A maximum of 0 must not reach the division; reading it as full also keeps such an actor from
  // looking hurt.
  const Case cases[] = {
      {"base maximum", {50, 100}, nullptr, 0.5f},
      {"the largest active capacity counts, once", {60, 100}, &capacity, 0.3f},
      {"an expired capacity does not", {50, 100}, &expired, 0.5f},
      {"no maximum counts as full", {50, 0}, nullptr, 1.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(health_fraction(c.health, c.effects), c.want) << c.name;
}
