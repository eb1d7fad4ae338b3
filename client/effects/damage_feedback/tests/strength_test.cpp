/*
 * Checks raw_strength as a table of health, maximum and status effects against the expected
 * strength, or none where the health or the maximum cannot be used.
 */
#include "client/effects/damage_feedback/strength.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace brindlemar::client::damage_feedback {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A set of effects with a single health capacity effect; with no time remaining it counts as
// expired and must not raise the maximum.
sim::StatusEffects capacity(float amount, float remaining) {
  sim::StatusEffects effects;
  effects.active.push_back(sim::ActiveEffect{sim::StatusEffect{sim::StatusEffect::HealthCapacity{amount}}, remaining});
  return effects;
}

TEST(RawStrength, GrowsAsHealthFallsAndNeedsAUsableHealth) {
  const sim::StatusEffects raised = capacity(50.0f, 3.0f);
  const sim::StatusEffects expired = capacity(50.0f, 0.0f);
  struct Case {
    const char* what;
    const sim::StatusEffects* effects;
    float current, base;
    std::optional<float> strength;
  };
  // With the raised maximum of 150, 100 health is two thirds, and (1/3 × 50 + 35) × 0.18 gives
  // 9.3. Half health gives (25 + 35) × 0.18 = 10.8.
  const Case cases[] = {
      {"full health", nullptr, 100.0f, 100.0f, 6.3f},
      {"half health", nullptr, 50.0f, 100.0f, 10.8f},
      {"almost none left", nullptr, 1e-6f, 100.0f, 15.3f},
      {"above the maximum counts as full", nullptr, 150.0f, 100.0f, 6.3f},
      {"a capacity buff raises the maximum", &raised, 100.0f, 100.0f, 9.3f},
      {"an expired capacity buff does not", &expired, 100.0f, 100.0f, 6.3f},
      {"no health", nullptr, 0.0f, 100.0f, std::nullopt},
      {"negative health", nullptr, -5.0f, 100.0f, std::nullopt},
      {"NaN health", nullptr, kNaN, 100.0f, std::nullopt},
      {"infinite health", nullptr, kInf, 100.0f, std::nullopt},
      {"no maximum", nullptr, 50.0f, 0.0f, std::nullopt},
      {"NaN maximum", nullptr, 50.0f, kNaN, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto got = raw_strength(c.effects, c.current, c.base);
    // Both sides must agree on having a value before either is read; a mismatch ends the test
    // here.
    ASSERT_EQ(got.has_value(), c.strength.has_value()) << c.what;
    if (got) {
      EXPECT_NEAR(*got, *c.strength, 1e-4f) << c.what;
    }
  }
}

}  // namespace
}  // namespace brindlemar::client::damage_feedback
