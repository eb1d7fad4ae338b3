// The bar's size from its badges, the badges an ally's effects earn, and where a bar may stand.
#include "client/hud/healer_sight/bar_layout.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "client/hud/healer_sight/buffs.hpp"

namespace brindlemar::client::healer_sight {
namespace {

using engine::Vec2;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The default remaining time is positive and finite, so a case that does not set it tests the
// amount alone.
sim::ActiveEffect active(sim::StatusEffect effect, float remaining = 5.0f) { return {effect, remaining}; }
sim::StatusEffect resist(std::uint8_t element, float percent) { return sim::StatusEffect::Resistance{element, percent}; }

TEST(BuffValues, TheLargestActiveAmountOfEachKind) {
  struct Case {
    const char* what;
    std::vector<sim::ActiveEffect> effects;
    BuffValues values;
  };
  // Expected values follow the badge order: elements 1 to 3, then health capacity and power
  // capacity. Amounts of one kind are not summed: 10, 35 and 20 give 35.
  const Case cases[] = {
      {"none", {}, {}},
      {"heat, cold and light", {active(resist(1, 25)), active(resist(2, 30)), active(resist(3, 40))}, {25, 30, 40, 0, 0}},
      {"the largest of one kind", {active(resist(2, 10)), active(resist(2, 35)), active(resist(2, 20))}, {0, 35, 0, 0, 0}},
      {"element 0 has no badge", {active(resist(0, 50))}, {}},
      {"capacities", {active(sim::StatusEffect::HealthCapacity{40}), active(sim::StatusEffect::PowerCapacity{15})},
       {0, 0, 0, 40, 15}},
      {"ended, unending or unknown time", {active(resist(1, 25), 0.0f), active(resist(2, 25), kInf), active(resist(3, 25), kNaN)}, {}},
      {"no amount, or one that is not finite",
       {active(resist(1, 0)), active(sim::StatusEffect::HealthCapacity{kInf}), active(sim::StatusEffect::PowerCapacity{kNaN})},
       {}},
      {"other kinds", {active(sim::StatusEffect::Shield{30}), active(sim::StatusEffect::Stun{})}, {}},
  };
  for (const Case& c : cases) {
    const sim::StatusEffects effects{c.effects};
    EXPECT_EQ(buff_values(&effects), c.values) << c.what;
  }
  // An ally may have no StatusEffects component, and update_sight passes that null pointer
  // straight on.
  EXPECT_EQ(buff_values(nullptr), BuffValues{});
}

TEST(BarSize, WideEnoughForItsBadgesAndSixteenHigherPerRow) {
  struct Case {
    BuffValues buffs;
    BarSize size;
  };
  // A bar without badges is 88 by 24, and a row in use adds 16 to the height, giving 40 or 56. The
  // wider row sets the width, never below 88: three resistances need 140 and two capacities 108,
  // so both together stay at 140.
  const Case cases[] = {
      {{}, {88, 24}},
      {{0, 0, 0, 40, 0}, {88, 40}},
      {{10, 0, 0, 0, 0}, {88, 40}},
      {{10, 20, 0, 0, 0}, {92, 40}},
      {{10, 20, 30, 0, 0}, {140, 40}},
      {{0, 0, 0, 40, 15}, {108, 40}},
      {{10, 20, 30, 40, 15}, {140, 56}},
      {{10, 0, 0, 40, 15}, {108, 56}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bar_size(c.buffs), c.size) << c.buffs[0] << " " << c.buffs[1] << " " << c.buffs[2] << " " << c.buffs[3]
                                         << " " << c.buffs[4];
}

TEST(PlaceBar, AboveTheHeadInsideTheMarginsAndBandsOrNotAtAll) {
  // In this window a bar may span x from 8 to 1272 and y from 88 to 672; the paired cases sit on
  // such a limit and then 0.1 beyond it.
  const ViewportSpace window{Vec2(0, 0), Vec2(1280, 720), 1.0f};
  // A quarter of the reference size halves the bands; a doubled interface scale halves the room.
  const ViewportSpace small{Vec2(0, 0), Vec2(320, 240), 1.0f};
  // The projected point is divided by the scale first: (640, 400) becomes (320, 200), so the bar
  // spans 276 to 364 and ends at 200.
  const ViewportSpace scaled{Vec2(0, 0), Vec2(1280, 720), 2.0f};
  // The corner is subtracted before placing: (152, 200) becomes (52, 150), which puts the left
  // edge at 52 - 44 = 8, just on the margin.
  const ViewportSpace offset{Vec2(100, 50), Vec2(740, 530), 1.0f};
  // Half the width is 44 and the bottom edge sits on the projected point, so a point at x 640
  // gives 596 to 684.
  const BarSize bar{88, 24};
  struct Case {
    const char* what;
    ViewportSpace viewport;
    Vec2 projected;
    std::optional<Rect> rect;
  };
  const Case cases[] = {
      {"centred above the point", window, {640, 400}, Rect{596, 376, 684, 400}},
      {"at the left margin", window, {52, 400}, Rect{8, 376, 96, 400}},
      {"across the left margin", window, {51.9f, 400}, std::nullopt},
      {"at the right margin", window, {1228, 400}, Rect{1184, 376, 1272, 400}},
      {"across the right margin", window, {1228.1f, 400}, std::nullopt},
      {"at the top band", window, {640, 112}, Rect{596, 88, 684, 112}},
      {"into the top band", window, {640, 111.9f}, std::nullopt},
      {"at the bottom band", window, {640, 672}, Rect{596, 648, 684, 672}},
      {"into the bottom band", window, {640, 672.1f}, std::nullopt},
      {"a small viewport's top band", small, {160, 68}, Rect{116, 44, 204, 68}},
      {"into it", small, {160, 67.9f}, std::nullopt},
      {"a small viewport's bottom band", small, {160, 216}, Rect{116, 192, 204, 216}},
      {"a doubled interface scale", scaled, {640, 400}, Rect{276, 176, 364, 200}},
      {"beyond its right margin", scaled, {1200, 400}, std::nullopt},
      {"measured from the viewport's corner", offset, {152, 200}, Rect{8, 126, 96, 150}},
      {"left of that viewport", offset, {151, 200}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = place_bar(c.projected, c.viewport, bar);
    // Stops the test when only one side has a rect, so the comparison below does not dereference
    // an empty expectation.
    ASSERT_EQ(got.has_value(), c.rect.has_value()) << c.what;
    if (got) {
      EXPECT_EQ(*got, *c.rect) << c.what;
    }
  }
}

// Boxes that share only an edge do not overlap. This lets a bar stand exactly at the end of the
// spacing added around another one.
TEST(Overlaps, StrictOnEverySide) {
  const Rect a{10, 10, 20, 20};
  struct Case {
    Rect b;
    bool overlap;
  };
  const Case cases[] = {
      {{15, 15, 25, 25}, true}, {{20, 10, 30, 20}, false}, {{0, 10, 10, 20}, false},
      {{10, 20, 20, 30}, false}, {{10, 0, 20, 10}, false}, {{12, 12, 14, 14}, true},
      {{19.9f, 19.9f, 30, 30}, true},
  };
  for (const Case& c : cases) EXPECT_EQ(overlaps(a, c.b), c.overlap) << c.b.left << "," << c.b.top;
  // The amount is added on all four sides, so the box becomes 6 wider and 6 higher.
  EXPECT_EQ(grown(a, 3), (Rect{7, 7, 23, 23}));
}

}  // namespace
}  // namespace brindlemar::client::healer_sight
