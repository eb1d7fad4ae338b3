#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <functional>
#include <limits>

#include "data/spellbook.hpp"

using namespace brindlemar::data;
using brindlemar::sim::ClassKind;
using brindlemar::sim::EquippedSpell;
using brindlemar::sim::SpellDelivery;
using brindlemar::sim::StatusEffect;
using brindlemar::sim::WallSpec;

namespace {

SpellDef spell(SpellKind kind) {
  SpellDef s;
  s.id = "s";
  s.name = "S";
  s.kind = kind;
  s.damage = 10;
  s.lifetime = 4;
  s.range = 12;
  return s;
}

const StatusEffect kSpeed = StatusEffect::Speed{25};
const StatusEffect kBleed = StatusEffect::Bleeding{3};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(EquippedFrom, DeliveryDamageAndOnHit) {
  struct Case {
    const char* label;
    std::function<void(SpellDef&)> edit;
    SpellDelivery delivery;
    float damage;
    bool on_hit;
  };
  using D = SpellDelivery;
  const WallSpec wall{4, 2, 0.5f, 3, 80, 20};
  const Case cases[] = {
      {"projectile speed 0", [](SpellDef& s) { s.kind = SpellKind::Projectile; }, D::Projectile{30, 4}, 10, false},
      {"projectile negative speed", [](SpellDef& s) { s.speed = -5; }, D::Projectile{30, 4}, 10, false},
      {"projectile NaN speed", [](SpellDef& s) { s.speed = kNaN; }, D::Projectile{30, 4}, 10, false},
      {"projectile speed 45", [](SpellDef& s) { s.speed = 45; }, D::Projectile{45, 4}, 10, false},
      {"projectile with an effect", [&](SpellDef& s) { s.effect = kBleed; }, D::Projectile{30, 4}, 10, true},
      {"unavailable projectile keeps its on-hit",
       [&](SpellDef& s) {
         s.effect = kBleed;
         s.availability.kind = SpellAvailability::Kind::PendingVisualReview;
       },
       D::Unavailable{}, 10, true},
      {"beam ignores its range", [&](SpellDef& s) { s.kind = SpellKind::Beam, s.range = 50, s.effect = kBleed; },
       D::Beam{28}, 10, false},
      {"self buff", [&](SpellDef& s) { s.kind = SpellKind::SelfBuff, s.effect = kSpeed, s.effect_duration = 9; },
       D::SelfBuff{kSpeed, 9}, 10, false},
      {"self buff without effect", [](SpellDef& s) { s.kind = SpellKind::SelfBuff; }, D::Unavailable{}, 10, false},
      {"ally buff", [&](SpellDef& s) { s.kind = SpellKind::AllyBuff, s.effect = kSpeed, s.effect_duration = 9; },
       D::AllyBuff{12, kSpeed, 9}, 10, false},
      {"ally buff without effect", [](SpellDef& s) { s.kind = SpellKind::AllyBuff; }, D::Unavailable{}, 10, false},
      {"heal negates damage", [](SpellDef& s) { s.kind = SpellKind::Heal, s.damage = -25; }, D::SelfHeal{25}, 0,
       false},
      {"transfer", [](SpellDef& s) { s.kind = SpellKind::Transfer, s.damage = -30, s.health_cost = 10; },
       D::Transfer{12, 30, 10}, 0, false},
      {"aoe", [](SpellDef& s) { s.kind = SpellKind::Aoe; }, D::Unavailable{}, 10, false},
      {"drain", [](SpellDef& s) { s.kind = SpellKind::Drain, s.reference_spell = 286; }, D::Unavailable{}, 10,
       false},
      {"wall", [&](SpellDef& s) { s.kind = SpellKind::Wall, s.wall = wall; }, D::ConjureWall{wall}, 10, false},
      {"dismiss wall", [](SpellDef& s) { s.kind = SpellKind::DismissWall; }, D::DismissWall{12}, 10, false},
      {"rune", [](SpellDef& s) { s.kind = SpellKind::Rune, s.lifetime = 180; }, D::PlaceRune{180}, 10, false},
      {"dispel 286 dismisses runes", [](SpellDef& s) { s.kind = SpellKind::DispelRune, s.reference_spell = 286; },
       D::DismissRunes{12}, 10, false},
      {"dispel 290", [](SpellDef& s) { s.kind = SpellKind::DispelRune, s.reference_spell = 290; },
       D::DispelRune{12}, 10, false},
      {"dispel 288", [](SpellDef& s) { s.kind = SpellKind::DispelRune, s.reference_spell = 288; },
       D::Unavailable{}, 10, false},
      {"dispel without reference", [](SpellDef& s) { s.kind = SpellKind::DispelRune; }, D::Unavailable{}, 10, false},
      {"retired", [](SpellDef& s) { s.availability.kind = SpellAvailability::Kind::RetiredClassAlias; },
       D::Unavailable{}, 10, false},
      {"NaN damage", [](SpellDef& s) { s.damage = kNaN; }, D::Projectile{30, 4}, 0, false},
  };
  for (const auto& c : cases) {
    SpellDef s = spell(SpellKind::Projectile);
    c.edit(s);
    const EquippedSpell e = equipped_from(s);
    EXPECT_EQ(e.delivery, c.delivery) << c.label;
    EXPECT_EQ(e.damage, c.damage) << c.label;
    EXPECT_EQ(e.on_hit.has_value(), c.on_hit) << c.label;
    if (c.on_hit) {
      EXPECT_EQ(*e.on_hit, (brindlemar::sim::ProjectileEffect{kBleed, s.effect_duration})) << c.label;
    }
  }
}

TEST(EquippedFrom, CopiesTheOtherFields) {
  SpellDef s = spell(SpellKind::Projectile);
  s.reference_spell = 186;
  s.rune_effect = brindlemar::sim::RuneEffect::Halt{6.25f};
  s.splash_radius = 1.5f;
  s.gravity = 2;
  s.drag = 0.25f;
  s.ground_step = 0.5f;
  s.fatigue = brindlemar::sim::FatigueCost{30, 12, 5};
  s.bounce = brindlemar::sim::ProjectileBounce{0.5f, 3};
  s.damage_dice = brindlemar::sim::DamageDice{6, 2, 1};
  s.max_targets = 2;
  s.volley = brindlemar::sim::ProjectileVolley{3, 1, brindlemar::sim::VolleyLayout::TwoRows, 2, 1};
  s.death_bounce = true;
  s.element = 5;
  s.power_cost = 12;
  s.cooldown = 1.5f;
  s.cast_time = 0.75f;
  const EquippedSpell e = equipped_from(s);
  EXPECT_EQ(e.reference_spell, s.reference_spell);
  EXPECT_EQ(e.rune_effect, s.rune_effect);
  EXPECT_EQ(e.splash_radius, 1.5f);
  EXPECT_EQ(e.gravity, 2.0f);
  EXPECT_EQ(e.drag, 0.25f);
  EXPECT_EQ(e.ground_step, 0.5f);
  EXPECT_EQ(e.fatigue, s.fatigue);
  EXPECT_EQ(e.bounce, s.bounce);
  EXPECT_EQ(e.damage_dice, s.damage_dice);
  EXPECT_EQ(e.max_targets, 2);
  EXPECT_EQ(e.volley, s.volley);
  EXPECT_TRUE(e.death_bounce);
  EXPECT_EQ(e.element, 5);
  EXPECT_EQ(e.cost, 12.0f);
  EXPECT_EQ(e.cooldown, 1.5f);
  EXPECT_EQ(e.cast_time, 0.75f);
}

// An available wall spell without its record would stop the program if equipped as written;
// it equips as unavailable with one warning per spell instead.
TEST(EquippedFrom, WallWithoutRecordIsUnavailableWithOneWarning) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));

  SpellDef s = spell(SpellKind::Wall);
  s.id = "bare_wall";
  EXPECT_EQ(equipped_from(s).delivery, SpellDelivery(SpellDelivery::Unavailable{}));
  EXPECT_EQ(equipped_from(s).delivery, SpellDelivery(SpellDelivery::Unavailable{}));
  s.availability.kind = SpellAvailability::Kind::PendingImplementation;
  s.id = "pending_bare_wall";
  EXPECT_EQ(equipped_from(s).delivery, SpellDelivery(SpellDelivery::Unavailable{}));

  spdlog::set_default_logger(previous);
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("content: spell bare_wall of kind Wall has no wall record"), std::string::npos);
  EXPECT_TRUE(s.is_available() == false);
  s.availability.kind = SpellAvailability::Kind::Available;
  EXPECT_TRUE(s.is_available());  // the availability test itself still says yes
}

TEST(SpellbookFor, LockedSlotsStayInPlace) {
  ClassDef wizard{ClassKind::Wizard, "Wizard", 8, {}};
  for (std::uint8_t unlock : {1, 5, 10}) {
    SpellDef s = spell(SpellKind::Projectile);
    s.unlock_level = unlock;
    wizard.spells.push_back(s);
  }
  ClassDef second = wizard;
  second.spells.resize(1);
  const std::vector<ClassDef> classes = {wizard, second, ClassDef{ClassKind::Healer, "Healer", 8, {}}};

  const auto book = spellbook_for(classes, ClassKind::Wizard, 5).spells;
  ASSERT_EQ(book.size(), 3u);
  EXPECT_EQ(book[0].delivery, SpellDelivery(SpellDelivery::Projectile{30, 4}));
  EXPECT_EQ(book[1].delivery, SpellDelivery(SpellDelivery::Projectile{30, 4}));
  EXPECT_EQ(book[2].delivery, SpellDelivery(SpellDelivery::Unavailable{}));
  EXPECT_EQ(book[2].damage, 10.0f);  // everything but the delivery is kept
  EXPECT_TRUE(spellbook_for(classes, ClassKind::Healer, 30).spells.empty());
  EXPECT_TRUE(spellbook_for(classes, ClassKind::Psionic, 30).spells.empty());
  EXPECT_TRUE(spellbook_for({}, ClassKind::Wizard, 30).spells.empty());
}

TEST(BotLeadSlot, PicksTheStrongestUnlockedDamagingShot) {
  auto make = [](SpellKind kind, float damage, std::uint8_t volley = 0, std::uint8_t unlock = 1) {
    SpellDef s = spell(kind);
    s.damage = damage;
    s.unlock_level = unlock;
    if (volley) s.volley = brindlemar::sim::ProjectileVolley{volley, 1, brindlemar::sim::VolleyLayout::Row, 1, 0};
    return s;
  };
  auto buff = make(SpellKind::SelfBuff, 50);
  buff.effect = kSpeed;
  auto pending = make(SpellKind::Projectile, 99);
  pending.availability.kind = SpellAvailability::Kind::PendingVisualReview;
  struct Case {
    const char* label;
    std::vector<SpellDef> spells;
    std::uint8_t level;
    std::size_t expected;
  };
  const Case cases[] = {
      {"volley counts", {make(SpellKind::Beam, 10), make(SpellKind::Projectile, 6, 2), make(SpellKind::Projectile, 12)},
       30, 2},
      {"later slot wins a tie", {make(SpellKind::Projectile, 12), make(SpellKind::Projectile, 12)}, 30, 1},
      {"only support", {buff, make(SpellKind::Heal, -20)}, 30, 0},
      {"locked by level", {make(SpellKind::Projectile, 5), make(SpellKind::Projectile, 50, 0, 20)}, 3, 0},
      {"unavailable is skipped", {make(SpellKind::Beam, 5), pending}, 30, 0},
      {"non-damaging projectile is skipped", {make(SpellKind::Rune, 90), make(SpellKind::Projectile, 0),
                                              make(SpellKind::Beam, 1)}, 30, 2},
  };
  for (const auto& c : cases) {
    const std::vector<ClassDef> classes = {ClassDef{ClassKind::Eldritch, "E", 8, c.spells}};
    EXPECT_EQ(bot_lead_slot(classes, ClassKind::Eldritch, c.level), c.expected) << c.label;
  }
  EXPECT_EQ(bot_lead_slot({}, ClassKind::Eldritch, 30), 0u);
}
