// The lab's tuning variables: each value and its fallback, as tables.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/knobs.hpp"
#include "client/dev/spell_lab/tests/lab_world.hpp"

namespace brindlemar::client::spell_lab {
namespace {

// An empty optional leaves the variable unset, which the tables treat as a case of its own beside
// unusable values.
Env with(const char* name, std::optional<std::string> value) {
  std::map<std::string, std::string, std::less<>> vars;
  if (value) vars[name] = *value;
  return Env(std::move(vars));
}

// The limit is exclusive: "1" falls back to 14 while "1.5" is taken. Infinity and NaN parse as
// floats but are not usable distances, so they fall back too.
TEST(LabKnobs, DummyDistanceNeedsMoreThanOne) {
  const std::pair<std::optional<std::string>, float> cases[] = {
      {std::nullopt, 14.0f}, {"1", 14.0f}, {"1.5", 1.5f}, {"inf", 14.0f}, {"nan", 14.0f}, {"x", 14.0f}, {"20", 20.0f}};
  for (const auto& [value, want] : cases)
    EXPECT_EQ(dummy_distance(with("BRINDLEMAR_LAB_DUMMY_DISTANCE", value)), want) << value.value_or("<unset>");
}

// The fallback depends on the second argument: the given 19 when it is false, 1000 when it is
// true. A valid value such as 500 replaces the 19.
TEST(LabKnobs, DummyHealthNeedsAtLeastOne) {
  EXPECT_EQ(dummy_health(with("BRINDLEMAR_LAB_DUMMY_HP", "0.5"), false, 19.0f), 19.0f);
  EXPECT_EQ(dummy_health(with("BRINDLEMAR_LAB_DUMMY_HP", "500"), false, 19.0f), 500.0f);
  EXPECT_EQ(dummy_health(with("BRINDLEMAR_LAB_DUMMY_HP", "0.5"), true, 19.0f), 1000.0f);
  EXPECT_EQ(dummy_health(with("BRINDLEMAR_LAB_DUMMY_HP", std::nullopt), true, 19.0f), 1000.0f);
}

TEST(LabKnobs, CastRateFromOneToSixty) {
  // Surrounding spaces and a plus sign are accepted, but "1.5" is rejected rather than cut to 1.
  // Out-of-range values give no rate instead of being clamped, so "61" does not become 60.
  const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
      {" 12 ", 12}, {"+7", 7}, {"0", std::nullopt}, {"61", std::nullopt}, {"-3", std::nullopt}, {"60", 60}, {"1.5", std::nullopt}};
  for (const auto& [value, want] : cases) EXPECT_EQ(cast_rate(with("BRINDLEMAR_LAB_CAST_RATE", value)), want) << value;
}

TEST(LabKnobs, VisionTiersOneToThree) {
  EXPECT_EQ(vision_tier(with("BRINDLEMAR_LAB_VISION", "2")), 2);
  EXPECT_EQ(vision_tier(with("BRINDLEMAR_LAB_VISION", "4")), std::nullopt);
  EXPECT_EQ(vision_tier(with("BRINDLEMAR_LAB_VISION", "0")), std::nullopt);
}

// Unlike the numeric knobs, a bad team does not fall back but stops the lab. The guard turns that
// stop into an exception the test can catch, and the failure line is reached only if the call
// returns. Matching is case-sensitive, so "Blue" is refused.
TEST(LabKnobs, TeamOverrideIsExactOrStops) {
  test_support::CatchStops stops;
  EXPECT_TRUE(std::holds_alternative<KeepTeam>(team_override(with("BRINDLEMAR_LAB_TEAM", std::nullopt))));
  EXPECT_TRUE(std::holds_alternative<RemoveTeam>(team_override(with("BRINDLEMAR_LAB_TEAM", "none"))));
  EXPECT_EQ(std::get<sim::Team>(team_override(with("BRINDLEMAR_LAB_TEAM", "yellow"))), sim::Team::Yellow);
  try {
    team_override(with("BRINDLEMAR_LAB_TEAM", "Blue"));
    ADD_FAILURE() << "Blue was accepted";
  } catch (const test_support::Stopped& s) {
    EXPECT_EQ(s.message, "BRINDLEMAR_LAB_TEAM \"Blue\": expected red, yellow, blue or none");
  }
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
