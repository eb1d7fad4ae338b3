// The HUD's texts and numbers as tables: bars, effects line, spell label, clock, end and respawn
// texts, node bars and capture feedback, reach boxes, the crosshair's palette, file, targets and
// easing, and the duel banner's dashes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/hud/crosshair_style.hpp"
#include "client/hud/capture.hpp"
#include "client/hud/crosshair.hpp"
#include "client/hud/match_status.hpp"
#include "client/hud/style.hpp"
#include "client/hud/tree.hpp"
#include "client/hud/vitals.hpp"
#include "client/hud/warnings.hpp"

namespace brindlemar::client::hud {
namespace {

using engine::Vec2;
using engine::Vec3;
using sim::StatusEffect;
// Checks the functions that turn game state into HUD texts, widths, colours and boxes, calling
// them directly without an app or a window. Inputs are plain values and pointers, and a null
// pointer stands for a component or resource that is absent. The tables cover ordinary values as
// well as the edges: spent effects, negative and non-finite numbers, missing data and exact limits
// of reach. The expected strings fix the rounding and the wording together, so a change to either
// shows up here.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each pair is an effect and its seconds left, kept in the given order. Zero or negative seconds
// are allowed, as some cases need spent effects.
sim::StatusEffects effects(std::initializer_list<std::pair<StatusEffect, float>> list) {
  sim::StatusEffects out;
  for (auto& [e, t] : list) out.active.push_back(sim::ActiveEffect{e, t});
  return out;
}

// Below 640 by 480 the canvas keeps that size and is scaled down. The columns have upper limits of
// 260, 320 and 360; at a width of 640 they shrink to 153.6, 284.8 and 288, which are 24%, 44.5%
// and 45% of it. The long hint starts at exactly 1200.
TEST(HudLayout, FitsAnchorsAndHintPerWindow) {
  struct Case {
    Vec2 window;
    float w, h, scale, tx, ty, side, centre, panel, top_centre_left;
    bool long_hint;
  };
  const Case cases[] = {
      {{1920, 1080}, 1920, 1080, 1, 0, 0, 260, 320, 360, 800, true},
      {{1280, 720}, 1280, 720, 1, 0, 0, 260, 320, 360, 480, true},
      {{640, 480}, 640, 480, 1, 0, 0, 153.6f, 284.8f, 288, 177.6f, false},
      {{320, 240}, 640, 480, 0.5f, -160, -120, 153.6f, 284.8f, 288, 177.6f, false},
      {{1199, 900}, 1199, 900, 1, 0, 0, 260, 320, 360, 439.5f, false},
      {{1200, 900}, 1200, 900, 1, 0, 0, 260, 320, 360, 440, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.x << "x" << c.window.y);
    // The null argument means no interface scale, which is laid out like a scale of 1.
    const HudLayout l = hud_layout(c.window, nullptr);
    EXPECT_FLOAT_EQ(l.fit.width, c.w);
    EXPECT_FLOAT_EQ(l.fit.height, c.h);
    EXPECT_FLOAT_EQ(l.fit.transform.scale.x, c.scale);
    EXPECT_FLOAT_EQ(l.fit.transform.translation.x.value, c.tx);
    EXPECT_FLOAT_EQ(l.fit.transform.translation.y.value, c.ty);
    EXPECT_NEAR(l.side, c.side, 1e-3f);
    EXPECT_NEAR(l.centre, c.centre, 1e-3f);
    EXPECT_NEAR(l.panel, c.panel, 1e-3f);
    EXPECT_EQ(l.long_hint, c.long_hint);
    const engine::ui::Node centre = place_region({}, RegionKind::TopCenter, l);
    // The region is centred by its own width: at 640 that is (640 - 284.8) / 2 = 177.6, and at
    // 1920 it is (1920 - 320) / 2 = 800.
    EXPECT_NEAR(centre.left.value, c.top_centre_left, 1e-3f);
    EXPECT_EQ(centre.top, engine::ui::px(10));
  }
  // No single window: laid out for 1280 by 720. A zero interface scale counts as 0.01.
  EXPECT_FLOAT_EQ(hud_layout(std::nullopt, nullptr).fit.width, 1280);
  const engine::ui::UiScale zero{0.0f};
  // The canvas is measured in interface units, the window size divided by the scale, so 1280 /
  // 0.01 gives 128000 and not a division by zero.
  EXPECT_FLOAT_EQ(hud_layout(Vec2(1280, 720), &zero).fit.width, 128000);
}

// The bar and its text follow different rules: the percentage is held within 0 to 100, while the
// text may show a value above the maximum, such as "120 / 100".
TEST(HudVitals, BarWidthsAndTexts) {
  // With time left the effect adds 50 to the maximum, so 120 of 150 is 80%. With none left, as in
  // the next line, the maximum is 100 again.
  const auto hp_cap = effects({{StatusEffect::HealthCapacity{50}, 3.2f}});
  const auto hp_cap_spent = effects({{StatusEffect::HealthCapacity{50}, 0.0f}});
  const sim::Health over{120, 100};
  const sim::Health negative{-5, 100};
  const sim::Health broken{kNan, 100};
  const sim::Health no_max{50, kInf};
  const sim::Power power{30, 150};
  // The bar keeps the fraction, 42.4%, while the text rounds it to 42.
  const sim::Fatigue fat{42.4f};
  // The first value is the modifier, drawn on a scale that ends at 50: -10 leaves the bar empty
  // and 60 fills it. The text still shows the real number.
  const sim::PowerRegeneration minus{-10, 1.5f};
  const sim::PowerRegeneration full{60, 4.0f};
  // Without a modifier there is no share to draw, so the bar is empty and the text gives the rate
  // alone.
  const sim::PowerRegeneration flat{std::nullopt, 2.5f};
  struct Case {
    const char* what;
    StatKind kind;
    // Pointers in the order health, power, fatigue, effects, regeneration. Those left out of a row
    // are null, and a null for the bar's own value gives "--".
    Vitals v;
    float percent;
    const char* text;
  };
  const Case cases[] = {
      {"capacity raises the maximum", StatKind::HealthBar, {&over, &power, nullptr, &hp_cap}, 80, "120 / 150"},
      {"spent capacity falls back", StatKind::HealthBar, {&over, &power, nullptr, &hp_cap_spent}, 100, "120 / 100"},
      {"negative health", StatKind::HealthBar, {&negative, &power}, 0, "0 / 100"},
      {"NaN health never divides", StatKind::HealthBar, {&broken, &power}, 0, "0 / 100"},
      {"infinite maximum", StatKind::HealthBar, {&no_max, &power}, 0, "50 / inf"},
      {"power", StatKind::PowerBar, {&over, &power}, 20, "30 / 150"},
      {"fatigue", StatKind::FatigueBar, {&over, &power, &fat}, 42.4f, "42 / 100"},
      {"no fatigue", StatKind::FatigueBar, {&over, &power}, 0, "--"},
      {"negative modifier", StatKind::RegenBar, {&over, &power, nullptr, nullptr, &minus}, 0, "R-10/50 1.5/s"},
      {"modifier above 50", StatKind::RegenBar, {&over, &power, nullptr, nullptr, &full}, 100, "R60/50 4.0/s"},
      {"flat rule", StatKind::RegenBar, {&over, &power, nullptr, nullptr, &flat}, 0, "R-- 2.5PP/s"},
      {"no regeneration", StatKind::RegenBar, {&over, &power}, 0, "--"},
      {"no local player", StatKind::HealthBar, {}, 0, "--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(stat_percent(c.kind, c.v), c.percent, 1e-3f);
    EXPECT_EQ(stat_text(c.kind, c.v), c.text);
  }
}

// Seconds are rounded up and do not go below zero: 4.2 reads as 5s, 2.1 as 3s and -0.4 as 0s.
TEST(HudVitals, MobilityLine) {
  const auto four = effects({{StatusEffect::Speed{20}, 4.2f},
                             {StatusEffect::HealthCapacity{50}, 3.0f},
                             {StatusEffect::ImprovedJump{30}, 2.1f}});
  // The line has room for two parts. Leaping goes ahead of the speed effect listed before it, the
  // levitator hint takes the second place, and speed and health capacity are left to be counted as
  // "+2 effects".
  EXPECT_EQ(mobility_text(&four, true),
            "Leaping +30%: Space to leap (3s) | In Levitator: Space rise / Ctrl descend | +2 effects");
  const auto speed = effects({{StatusEffect::Speed{20}, 4.2f}});
  EXPECT_EQ(mobility_text(&speed, false), "Speed +20% (5s)");
  const auto late = effects({{StatusEffect::Speed{20}, -0.4f}});
  EXPECT_EQ(mobility_text(&late, false), "Speed +20% (0s)");
  // Element 2 has a name of its own; 9 has none and falls back to the plain word "Resistance".
  const auto res = effects({{StatusEffect::Resistance{2, 25}, 1}, {StatusEffect::Resistance{9, 5}, 1}});
  EXPECT_EQ(mobility_text(&res, false), "Cold resist +25% (1s) | Resistance +5% (1s)");
  const auto air = effects({{StatusEffect::AirWalk{1.5f}, 2}, {StatusEffect::PowerCapacity{40}, 9}});
  EXPECT_EQ(mobility_text(&air, false), "Air walk 1.50 m/s (2s): Space/Ctrl ends | Max power +40 PWR (9s)");
  // A stun has no part in this line, so the result is the same single space as for no effects at
  // all.
  const auto quiet = effects({{StatusEffect::Stun{}, 3}});
  EXPECT_EQ(mobility_text(&quiet, false), " ");
  EXPECT_EQ(mobility_text(nullptr, false), " ");
}

// Content with the Wizard as its one class, so asking for another class exercises the
// missing-class path.
data::GameContent one_class(std::vector<data::SpellDef> spells) {
  data::GameContent c;
  c.classes.push_back(data::ClassDef{sim::ClassKind::Wizard, "Wizard", 1.0f, std::move(spells)});
  return c;
}
data::SpellDef spell(std::string name, std::uint8_t unlock = 1,
                     data::SpellAvailability::Kind kind = data::SpellAvailability::Kind::Available) {
  data::SpellDef s;
  s.name = std::move(name);
  // Copied from the member because the parameter has already been moved from.
  s.id = s.name;
  s.unlock_level = unlock;
  s.availability.kind = kind;
  return s;
}

TEST(HudVitals, SpellLabel) {
  using K = data::SpellAvailability::Kind;
  // The slots in order: usable, locked until level 5, retired, and not yet implemented. Index 4 is
  // then the first one past the end.
  const auto content = one_class({spell("Firebolt"), spell("Nova", 5), spell("Old", 1, K::RetiredClassAlias),
                                  spell("Draft", 1, K::PendingImplementation)});
  const sim::Level three{3};
  const sim::Casting casting{.remaining = 0.84f};
  // A negative time left marks a cast that was interrupted and takes the place of the spell's
  // name.
  const sim::Casting interrupted{.remaining = -0.2f};
  const auto W = sim::ClassKind::Wizard;
  EXPECT_EQ(spell_label_text(content, W, &three, nullptr, 0), "Spell: Firebolt");
  EXPECT_EQ(spell_label_text(content, W, &three, &casting, 0), "Casting Firebolt: 0.8s");
  EXPECT_EQ(spell_label_text(content, W, &three, &interrupted, 0), "Spell Interrupted");
  // The lock is checked before the cast, so a running cast does not hide that the selected spell
  // is locked.
  EXPECT_EQ(spell_label_text(content, W, &three, &casting, 1), "Spell: Nova | Locked until level 5");
  // Without a level the spell counts as locked.
  EXPECT_EQ(spell_label_text(content, W, nullptr, nullptr, 1), "Spell: Nova | Locked until level 5");
  EXPECT_EQ(spell_label_text(content, W, &three, nullptr, 2), "Spell: --");
  EXPECT_EQ(spell_label_text(content, W, &three, nullptr, 3), "Spell: Draft | Unavailable");
  EXPECT_EQ(spell_label_text(content, W, &three, nullptr, 4), "Spell: -- | Invalid slot");
  // The Healer has no entry in this content, and the answer is then Firebolt even for slot 9, not
  // an invalid slot.
  EXPECT_EQ(spell_label_text(content, sim::ClassKind::Healer, &three, nullptr, 9), "Spell: Firebolt");
  const sim::Score score{3, 1};
  EXPECT_EQ(score_text(&score), "K 3 | D 1");
  EXPECT_EQ(score_text(nullptr), "K -- | D --");
}

TEST(HudMatchStatus, ClockVictoryEndAndRespawnTexts) {
  EXPECT_EQ(clock_text(10, kInf), "--:--");
  EXPECT_EQ(clock_text(kNan, 100), "--:--");
  // The time left is rounded up: 100 - 38.8 = 61.2 becomes 62 s, and the 0.4 s left in the next
  // line still reads as 00:01. Zero is shown only once the time is really over.
  EXPECT_EQ(clock_text(38.8f, 100), "01:02");
  EXPECT_EQ(clock_text(99.6f, 100), "00:01");
  // A negative elapsed time counts as 0, so the clock does not show more than the limit.
  EXPECT_EQ(clock_text(-5, 100), "01:40");
  EXPECT_EQ(clock_text(200, 100), "00:00");
  // There is no hour field; the minutes take as many digits as they need.
  EXPECT_EQ(clock_text(0, 6000 * 60), "6000:00");
  EXPECT_EQ(victory_text(sim::Team::Blue, 3.01f), "BLUE TRIUMPHS IN 4s");
  EXPECT_EQ(victory_text(sim::Team::Red, -1), "RED TRIUMPHS IN 0s");

  // The flags go by team in the order Red, Blue, Yellow. A default ActiveTeams has all three on,
  // and a null one is treated the same way.
  const auto two = sim::ActiveTeams{{true, true, false}};
  const auto three = sim::ActiveTeams{};
  EXPECT_EQ(end_texts(std::nullopt, &two, true, sim::Team::Red).subtitle, "The storm claims both.");
  EXPECT_EQ(end_texts(std::nullopt, &three, true, sim::Team::Red).subtitle, "The storm claims all three.");
  EXPECT_EQ(end_texts(std::nullopt, nullptr, true, sim::Team::Red).subtitle, "The storm claims all three.");
  EXPECT_EQ(end_texts(std::nullopt, &two, true, sim::Team::Red).title, "STALEMATE");
  const EndTexts won = end_texts(sim::Team::Yellow, &two, true, sim::Team::Yellow);
  EXPECT_EQ(won.title, "YELLOW WINS");
  EXPECT_EQ(won.subtitle, "VICTORY");
  EXPECT_EQ(end_texts(sim::Team::Yellow, &two, true, sim::Team::Red).subtitle, "DEFEAT");
  // Without a local team there is no side to call winner or loser, so the subtitle is empty.
  EXPECT_EQ(end_texts(sim::Team::Yellow, &two, false, std::nullopt).subtitle, "");

  EXPECT_EQ(respawn_text(false, 2.5f, true, false), "Respawning... 2.5s");
  EXPECT_EQ(respawn_text(false, -0.3f, true, false), "Respawning... 0.0s");
  // Without a node to return to, the countdown would promise a respawn that cannot come, so the
  // message replaces it even with 2.5 s left.
  EXPECT_EQ(respawn_text(false, 2.5f, false, true), "Your node is destroyed -- your team must re-bias it!");
  EXPECT_EQ(respawn_text(true, 1.2f, true, false), "Dead - ghost released in 1.2s");
  // Once the ghost is released, the third argument says whether resurrection is possible at the
  // Nexus. If it is not, the last one picks between "destroyed" and "unavailable".
  EXPECT_EQ(respawn_text(true, 0, false, true), "Your Nexus is destroyed\nOrdinary resurrection unavailable");
  EXPECT_EQ(respawn_text(true, 0, false, false), "Your Nexus is unavailable\nOrdinary resurrection unavailable");
  EXPECT_EQ(respawn_text(true, 0, true, false), "Ghost - enter a friendly Earthnode\nor your Nexus to resurrect");
}

// The result is indexed by team, so bars[2] is Yellow. A node at 0 reads as DOWN with a grey
// crest, while one at 50 gives its crest an alpha of 0.5.
TEST(HudCapture, NodeBarsPerTeam) {
  const sim::BiasNode nodes[] = {{sim::Team::Red, 0, 0}, {sim::Team::Blue, 1, 50}, {sim::Team::Yellow, 2, 100}};
  const auto two = sim::ActiveTeams{{true, true, false}};
  const auto bars = node_bars(nodes, &two);
  EXPECT_TRUE(bars[0].shown);
  EXPECT_EQ(bars[0].status, "DOWN");
  EXPECT_EQ(bars[0].fill, 0);
  EXPECT_EQ(bars[0].crest, style::kDownGrey);
  EXPECT_EQ(bars[1].status, "50%");
  EXPECT_FLOAT_EQ(bars[1].crest.a, 0.5f);
  EXPECT_FALSE(bars[2].shown);  // not active, though its node exists
  // Without ActiveTeams no team is ruled out, so Yellow's column appears.
  EXPECT_TRUE(node_bars(nodes, nullptr)[2].shown);
  // Only red has a node: blue shows "--" and hides.
  const auto lone = node_bars(std::span(nodes, 1), nullptr);
  EXPECT_EQ(lone[1].status, "--");
  EXPECT_FALSE(lone[1].shown);
  EXPECT_EQ(lone[1].crest, style::kDownGrey);
  // No node at all: every active team's column shows.
  const auto none = node_bars({}, &two);
  EXPECT_TRUE(none[0].shown && none[1].shown && !none[2].shown);
}

// Failure is checked first, whatever the amount and sign. A successful roll of 0 reads as "no
// effect" on a node but as "+0" on a pool.
TEST(HudCapture, FeedbackTextsAndReach) {
  const auto e = engine::ecs::Entity::PLACEHOLDER;
  EXPECT_EQ(node_feedback({e, 0, 0, 0, false, false}).text, "bias failed...");
  EXPECT_EQ(node_feedback({e, 0, 0, 100, true, false}).text, "no effect");
  EXPECT_EQ(node_feedback({e, 0, 7, 50, true, true}).text, "-7 bias");
  EXPECT_EQ(node_feedback({e, 0, 7, 50, true, false}).text, "+7 bias");
  EXPECT_EQ(pool_feedback({e, 0, 0, 0, std::nullopt, true, false}).text, "+0 pool bias");
  EXPECT_EQ(pool_feedback({e, 0, 4, 0, std::nullopt, true, true}).text, "-4 pool bias");
  EXPECT_EQ(pool_feedback({e, 0, 4, 0, std::nullopt, false, true}).text, "bias failed...");

  // The reach is a box tested on each axis, not a circle: this corner is about 3.1 away and still
  // inside.
  EXPECT_TRUE(node_in_reach(false, {2.2f, -2.2f}));
  EXPECT_FALSE(node_in_reach(false, {2.21f, 0}));
  EXPECT_TRUE(pool_in_reach(false, {0, 2.2f}));
  // With the first argument true the boxes are half-open, 3 for nodes and 2 for pools: the lower
  // edge is inside and the upper edge outside.
  EXPECT_TRUE(node_in_reach(true, {-3, 0}));
  EXPECT_FALSE(node_in_reach(true, {3, 0}));
  EXPECT_TRUE(pool_in_reach(true, {-2, 1.99f}));
  EXPECT_FALSE(pool_in_reach(true, {0, 2}));
}

TEST(HudCrosshair, FileContentPicksTheStyle) {
  struct Case {
    std::string_view content;
    CrosshairStyle style;
  };
  const Case cases[] = {
      {"White\n", CrosshairStyle::White},
      {" Cyan ", CrosshairStyle::Cyan},
      {"white", CrosshairStyle::TeamTint},
      {"", CrosshairStyle::TeamTint},
      {"Half white / half team", CrosshairStyle::HalfWhiteHalfTeam},
      {"\xC2\xA0Green\xE3\x80\x80", CrosshairStyle::Green},  // Unicode spaces trim too
      {"Red\xFF", CrosshairStyle::TeamTint},                  // not UTF-8
      {"Team", CrosshairStyle::Team},
      {"Team tint extra", CrosshairStyle::TeamTint},
  };
  // A name must match exactly after trimming, including its case. Anything else gives the default
  // tint, so a damaged file does no harm.
  for (const Case& c : cases) EXPECT_EQ(parse_crosshair(c.content), c.style) << c.content;
  for (std::size_t tag = 0; tag < kCrosshairLabels.size(); ++tag) {
    auto s = static_cast<CrosshairStyle>(tag);
    EXPECT_EQ(parse_crosshair(crosshair_label(s)), s);
    // From every style eight steps lead back to the start, so a style added to the cycle needs
    // this count changed.
    for (int i = 0; i < 8; ++i) s = next_crosshair(s);
    EXPECT_EQ(s, static_cast<CrosshairStyle>(tag));
  }
  EXPECT_EQ(next_crosshair(CrosshairStyle::Cyan), CrosshairStyle::TeamTint);
}

TEST(HudCrosshair, PaletteByStyleAndTeam) {
  const auto near = [](engine::render::Color c, float r, float g, float b) {
    // The alpha is 0.85 for every style and team and is held to a tighter tolerance than the
    // colours.
    return std::abs(c.r - r) < 1e-3f && std::abs(c.g - g) < 1e-3f && std::abs(c.b - b) < 1e-3f &&
           std::abs(c.a - 0.85f) < 1e-6f;
  };
  for (auto s : {CrosshairStyle::TeamTint, CrosshairStyle::Team, CrosshairStyle::HalfWhiteHalfTeam}) {
    // Without a team there is no colour to mix in, so the styles that depend on one turn white.
    const auto p = crosshair_palette(s, std::nullopt);
    EXPECT_TRUE(near(p[0], 1, 1, 1) && near(p[1], 1, 1, 1)) << crosshair_label(s);
  }
  // The tint lies halfway between white and the team's colour: for red that is (1 + 0.29) / 2 =
  // 0.645.
  const auto tint = crosshair_palette(CrosshairStyle::TeamTint, sim::Team::Blue);
  EXPECT_TRUE(near(tint[0], 0.645f, 0.749f, 0.939f) && near(tint[1], 0.645f, 0.749f, 0.939f));
  const auto half = crosshair_palette(CrosshairStyle::HalfWhiteHalfTeam, sim::Team::Blue);
  EXPECT_TRUE(near(half[0], 1, 1, 1) && near(half[1], 0.29f, 0.498f, 0.878f));
  // A style with a fixed colour ignores the team.
  EXPECT_TRUE(near(crosshair_palette(CrosshairStyle::Red, sim::Team::Blue)[1], 1.0f, 0.2f, 0.15f));
}

TEST(HudCrosshair, TargetsAndEasing) {
  const Vec3 eye(0, 1, 0), ahead(0, 0, -1);
  // The hit is on the target's surface: the centre is 3.75 ahead and the distance is 3.0, so the
  // radius is 0.75. That is also why an offset of 0.8 to the side misses.
  EXPECT_NEAR(*player_hit(eye, ahead, {0, 1, -3.75f}), 3.0f, 1e-4f);
  EXPECT_FLOAT_EQ(crosshair_target(player_hit(eye, ahead, {0, 1, -3.75f})), 1.5f);
  EXPECT_FALSE(player_hit(eye, ahead, {0, 1, -1.4f}));  // within 1.5 of the eye
  EXPECT_FALSE(player_hit(eye, ahead, {0, 1, 5}));      // behind
  EXPECT_FALSE(player_hit(eye, ahead, {0.8f, 1, -5}));  // beside
  EXPECT_FALSE(player_hit(eye, ahead, {0, 1, -130}));   // beyond reach
  // Closer targets give a larger crosshair, from 1.5 at a distance of 3 down to 0.6, which is also
  // the size with no target.
  EXPECT_FLOAT_EQ(crosshair_target(10.0f), 1.0f);
  EXPECT_FLOAT_EQ(crosshair_target(std::nullopt), 0.6f);
  EXPECT_FLOAT_EQ(crosshair_target(50.0f), 0.6f);
  EXPECT_FLOAT_EQ(ease_crosshair(1.0f, 0.6f, 0.0f), 1.0f);
  // A remainder this small snaps to the target even in a frame of no length, so the easing comes
  // to an end.
  EXPECT_FLOAT_EQ(ease_crosshair(0.6005f, 0.6f, 0.0f), 0.6f);
  // The gap closes exponentially at 12 per second: a sixtieth of a second covers 1 - exp(-0.2),
  // about 18% of the 0.4, and leaves roughly 0.927.
  EXPECT_NEAR(ease_crosshair(1.0f, 0.6f, 1.0f / 60.0f), 1.0f - 0.4f * (1.0f - std::exp(-0.2f)), 1e-5f);
}

TEST(HudWarnings, BannerDashesAndBleeding) {
  // The escaped bytes are an en dash, which becomes one hyphen; the em dash in the next line
  // becomes two.
  EXPECT_EQ(plain_dashes("Round 2 \xE2\x80\x93 fight"), "Round 2 - fight");
  EXPECT_EQ(plain_dashes("Wait \xE2\x80\x94 3"), "Wait -- 3");
  EXPECT_EQ(plain_dashes("plain"), "plain");
  // Bleeding needs both time left and a strength above zero. NaN fails such a comparison, so it
  // does not count as bleeding.
  EXPECT_TRUE(is_bleeding(effects({{StatusEffect::Bleeding{2}, 1}})));
  EXPECT_FALSE(is_bleeding(effects({{StatusEffect::Bleeding{2}, 0}})));
  EXPECT_FALSE(is_bleeding(effects({{StatusEffect::Bleeding{0}, 3}})));
  EXPECT_FALSE(is_bleeding(effects({{StatusEffect::Bleeding{kNan}, 3}})));
}

}  // namespace
}  // namespace brindlemar::client::hud
