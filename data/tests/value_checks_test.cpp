// The values the rules refuse: each limit on both sides, named by its spell, slot and field.
#include "data/value_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace brindlemar::data;
using brindlemar::sim::ClassKind;
using brindlemar::sim::RuneEffect;
using brindlemar::sim::StatusEffect;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

SpellDef spell_of(SpellKind kind) {
  SpellDef s;
  s.id = "probe";
  s.name = "Probe";
  s.kind = kind;
  s.power_cost = 5;
  s.cooldown = 1;
  switch (kind) {
    case SpellKind::Projectile:
    case SpellKind::Beam: s.damage = 9; break;
    case SpellKind::Heal: s.damage = -10; break;
    case SpellKind::Transfer:
      s.damage = -10;
      s.range = 10;
      s.health_cost = 5;
      break;
    case SpellKind::AllyBuff:
      s.range = 10;
      [[fallthrough]];
    case SpellKind::SelfBuff:
      s.effect = StatusEffect::Speed{20};
      s.effect_duration = 10;
      break;
    case SpellKind::Wall: s.wall = brindlemar::sim::WallSpec{6, 3, 1, 4, 200, 30}; break;
    case SpellKind::DismissWall: s.range = 16; break;
    case SpellKind::Rune: s.lifetime = 180; break;
    default: break;
  }
  return s;
}

// A Wizard whose slot 0 is a harmless projectile and slot 1 the spell under test.
GameContent content_with(const SpellDef& s) {
  GameContent c;
  c.classes.push_back(ClassDef{ClassKind::Wizard, "Wizard", 8, {spell_of(SpellKind::Projectile), s}});
  return c;
}

}  // namespace

TEST(ValueChecks, EachLimitOnBothSides) {
  struct Case {
    const char* label;
    SpellKind kind;
    std::function<void(SpellDef&)> edit;
    const char* field;  // the refused field; nullptr when the spell is taken
  };
  using S = SpellDef;
  const Case cases[] = {
      {"a plain projectile", SpellKind::Projectile, [](S&) {}, nullptr},
      {"NaN damage", SpellKind::Projectile, [](S& s) { s.damage = kNaN; }, "damage"},
      {"infinite damage", SpellKind::Projectile, [](S& s) { s.damage = kInf; }, "damage"},
      {"negative projectile damage", SpellKind::Projectile, [](S& s) { s.damage = -9; }, "damage"},
      {"zero projectile damage", SpellKind::Projectile, [](S& s) { s.damage = 0; }, "damage"},
      {"zero beam damage", SpellKind::Beam, [](S& s) { s.damage = 0; }, "damage"},
      {"NaN damage of an unavailable spell", SpellKind::Projectile,
       [](S& s) {
         s.damage = kNaN;
         s.availability.kind = SpellAvailability::Kind::PendingVisualReview;
       },
       nullptr},
      {"zero power cost", SpellKind::Projectile, [](S& s) { s.power_cost = 0; }, nullptr},
      {"negative power cost", SpellKind::Projectile, [](S& s) { s.power_cost = -0.5f; }, "power_cost"},
      {"infinite cast time", SpellKind::Projectile, [](S& s) { s.cast_time = kInf; }, "cast_time"},
      {"negative cooldown", SpellKind::Projectile, [](S& s) { s.cooldown = -1; }, "cooldown"},
      {"unlock level 0", SpellKind::Projectile, [](S& s) { s.unlock_level = 0; }, "unlock_level"},
      {"unlock level 1", SpellKind::Projectile, [](S& s) { s.unlock_level = 1; }, nullptr},
      {"unlock level 30", SpellKind::Projectile, [](S& s) { s.unlock_level = 30; }, nullptr},
      {"unlock level 31", SpellKind::Projectile, [](S& s) { s.unlock_level = 31; }, "unlock_level"},
      {"element 7", SpellKind::Projectile, [](S& s) { s.element = 7; }, nullptr},
      {"element 8", SpellKind::Projectile, [](S& s) { s.element = 8; }, "element"},
      {"drag 1", SpellKind::Projectile, [](S& s) { s.drag = 1; }, nullptr},
      {"drag above 1", SpellKind::Projectile, [](S& s) { s.drag = 1.001f; }, "drag"},
      {"negative drag", SpellKind::Projectile, [](S& s) { s.drag = -0.001f; }, "drag"},
      {"drag on a beam", SpellKind::Beam, [](S& s) { s.drag = 0.1f; }, "drag"},
      {"ground step 4", SpellKind::Projectile, [](S& s) { s.ground_step = 4; }, nullptr},
      {"ground step above 4", SpellKind::Projectile, [](S& s) { s.ground_step = 4.01f; }, "ground_step"},
      {"NaN gravity", SpellKind::Projectile, [](S& s) { s.gravity = kNaN; }, "gravity"},
      {"gravity on a beam", SpellKind::Beam, [](S& s) { s.gravity = 1; }, "gravity"},
      {"infinite splash", SpellKind::Projectile, [](S& s) { s.splash_radius = kInf; }, "splash_radius"},
      {"passing through on a beam", SpellKind::Beam, [](S& s) { s.max_targets = 2; }, "max_targets"},
      {"dice on a beam", SpellKind::Beam, [](S& s) { s.damage_dice = brindlemar::sim::DamageDice{6, 1, 0}; }, "damage_dice"},
      {"one bounce", SpellKind::Projectile, [](S& s) { s.bounce = brindlemar::sim::ProjectileBounce{0.5f, 1}; }, nullptr},
      {"no bounces left", SpellKind::Projectile, [](S& s) { s.bounce = brindlemar::sim::ProjectileBounce{0.5f, 0}; }, "bounce"},
      {"32 bounces", SpellKind::Projectile, [](S& s) { s.bounce = brindlemar::sim::ProjectileBounce{0.5f, 32}; }, nullptr},
      {"33 bounces", SpellKind::Projectile, [](S& s) { s.bounce = brindlemar::sim::ProjectileBounce{0.5f, 33}; }, "bounce"},
      {"restitution 1", SpellKind::Projectile, [](S& s) { s.bounce = brindlemar::sim::ProjectileBounce{1, 2}; }, nullptr},
      {"restitution above 1", SpellKind::Projectile, [](S& s) { s.bounce = brindlemar::sim::ProjectileBounce{1.01f, 2}; }, "bounce"},
      {"restitution 0", SpellKind::Projectile, [](S& s) { s.bounce = brindlemar::sim::ProjectileBounce{0, 2}; }, "bounce"},
      {"unlimited bounces within 60 s", SpellKind::Projectile,
       [](S& s) {
         s.bounce = brindlemar::sim::ProjectileBounce{0.5f, 255};
         s.lifetime = 60;
       },
       nullptr},
      {"unlimited bounces past 60 s", SpellKind::Projectile,
       [](S& s) {
         s.bounce = brindlemar::sim::ProjectileBounce{0.5f, 255};
         s.lifetime = 60.5f;
       },
       "lifetime"},
      {"volley of 32", SpellKind::Projectile,
       [](S& s) { s.volley = brindlemar::sim::ProjectileVolley{32, 0.5f, brindlemar::sim::VolleyLayout::Row, 1, 1}; }, nullptr},
      {"volley of 33", SpellKind::Projectile,
       [](S& s) { s.volley = brindlemar::sim::ProjectileVolley{33, 0.5f, brindlemar::sim::VolleyLayout::Row, 1, 1}; }, "volley"},
      {"volley of none", SpellKind::Projectile,
       [](S& s) { s.volley = brindlemar::sim::ProjectileVolley{0, 0.5f, brindlemar::sim::VolleyLayout::Row, 1, 1}; }, "volley"},
      {"on-hit bleeding 255", SpellKind::Projectile,
       [](S& s) {
         s.effect = StatusEffect::Bleeding{255};
         s.effect_duration = 6;
       },
       nullptr},
      {"on-hit bleeding above 255", SpellKind::Projectile,
       [](S& s) {
         s.effect = StatusEffect::Bleeding{256};
         s.effect_duration = 6;
       },
       "effect"},
      {"on-hit effect for no time", SpellKind::Projectile,
       [](S& s) {
         s.effect = StatusEffect::Bleeding{3};
         s.effect_duration = 0;
       },
       "effect"},
      {"speed buff of 100", SpellKind::SelfBuff, [](S& s) { s.effect = StatusEffect::Speed{100}; }, nullptr},
      {"speed buff above 100", SpellKind::SelfBuff, [](S& s) { s.effect = StatusEffect::Speed{100.5f}; }, "effect"},
      {"NaN buff duration", SpellKind::SelfBuff, [](S& s) { s.effect_duration = kNaN; }, "effect"},
      {"ally buff without range", SpellKind::AllyBuff, [](S& s) { s.range = 0; }, "range"},
      {"heal of one", SpellKind::Heal, [](S& s) { s.damage = -1; }, nullptr},
      {"heal of nothing", SpellKind::Heal, [](S& s) { s.damage = 0; }, "damage"},
      {"transfer without a health cost", SpellKind::Transfer, [](S& s) { s.health_cost = 0; }, "health_cost"},
      {"transfer without range", SpellKind::Transfer, [](S& s) { s.range = kNaN; }, "range"},
      {"wall of 32", SpellKind::Wall, [](S& s) { s.wall->length = 32; }, nullptr},
      {"wall longer than 32", SpellKind::Wall, [](S& s) { s.wall->length = 32.5f; }, "wall"},
      {"wall of health 1", SpellKind::Wall, [](S& s) { s.wall->health = 1; }, nullptr},
      {"wall of health below 1", SpellKind::Wall, [](S& s) { s.wall->health = 0.5f; }, "wall"},
      {"wall standing forever", SpellKind::Wall, [](S& s) { s.wall->lifetime = kInf; }, "wall"},
      {"dismissal range 32", SpellKind::DismissWall, [](S& s) { s.range = 32; }, nullptr},
      {"dismissal range above 32", SpellKind::DismissWall, [](S& s) { s.range = 32.5f; }, "range"},
      {"dismissal range 0", SpellKind::DismissWall, [](S& s) { s.range = 0; }, "range"},
      {"rune lifetime 3600", SpellKind::Rune, [](S& s) { s.lifetime = 3600; }, nullptr},
      {"rune lifetime past 3600", SpellKind::Rune, [](S& s) { s.lifetime = 3601; }, "lifetime"},
      {"rune with an on-hit effect", SpellKind::Rune, [](S& s) { s.effect = StatusEffect::Bleeding{3}; }, "effect"},
      {"rune halting at 6.25", SpellKind::Rune, [](S& s) { s.rune_effect = RuneEffect(RuneEffect::Halt{6.25f}); }, nullptr},
      {"rune halting at 6", SpellKind::Rune, [](S& s) { s.rune_effect = RuneEffect(RuneEffect::Halt{6.0f}); }, "rune_effect"},
      {"rune effect on a projectile", SpellKind::Projectile,
       [](S& s) { s.rune_effect = RuneEffect(RuneEffect::Halt{6.25f}); }, "rune_effect"},
      {"death motion of 32 pieces", SpellKind::Projectile,
       [](S& s) { s.death_motion = DeathMotion{32, 10, 10, 90, 45, {}}; }, nullptr},
      {"death motion of 33 pieces", SpellKind::Projectile,
       [](S& s) { s.death_motion = DeathMotion{33, 10, 10, 90, 45, {}}; }, "death_motion"},
      {"death motion with a NaN speed", SpellKind::Projectile,
       [](S& s) { s.death_motion = DeathMotion{4, kNaN, 10, 90, 45, {}}; }, "death_motion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SpellDef s = spell_of(c.kind);
    c.edit(s);
    const auto problems = check_values(content_with(s));
    if (!c.field) {
      for (const auto& p : problems) ADD_FAILURE() << p.where() << ": " << p.what();
      continue;
    }
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems.front().field, c.field) << problems.front().what();
    EXPECT_EQ(problems.front().where(), "Wizard probe slot 1");
  }
}

TEST(ValueChecks, NameTheSpellAndTheField) {
  SpellDef s = spell_of(SpellKind::Projectile);
  s.damage = kNaN;
  const auto problems = check_values(content_with(s));
  ASSERT_EQ(problems.size(), 2u);  // not finite, and so not positive either
  EXPECT_EQ(problems[0].where(), "Wizard probe slot 1");
  EXPECT_EQ(problems[0].what(), "damage must be finite");
  EXPECT_EQ(problems[1].what(), "damage of a damaging spell must be positive");
  EXPECT_TRUE(check_values(GameContent{}).empty());
}
