// The knob table and the grammars of its simple kinds, each at the edges where a value stops being
// taken; one knob of each kind stands for all rows of that kind.
#include "core/knobs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>
#include <string>

namespace {

using core::Knob;
using core::KnobParse;

TEST(Knobs, EveryRowIsFoundByItsNameAndSaysHowItReads) {
  std::set<std::string_view> names;
  for (const core::KnobRow& row : core::knob_rows()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second) << "named twice";
    EXPECT_EQ(core::find_knob(row.name), row.knob);
    EXPECT_EQ(core::knob_name(row.knob), row.name);
    EXPECT_FALSE(row.what.empty());
    EXPECT_FALSE(row.fallback.empty());
    const bool needs_values = row.parse == KnobParse::Choice || row.parse == KnobParse::Grammar ||
                              row.parse == KnobParse::Real || row.parse == KnobParse::Whole;
    if (needs_values) {
      EXPECT_FALSE(row.accepts.empty()) << "the values it takes are written out";
    }
  }
  EXPECT_EQ(core::find_knob("BRINDLEMAR_NO_SUCH_KNOB"), std::nullopt);
  EXPECT_EQ(core::find_knob("BRINDLEMAR_MAP "), std::nullopt);
  EXPECT_EQ(core::find_knob("brindlemar_map"), std::nullopt);
}

TEST(Knobs, SwitchesTakeOnlyTheirExactWord) {
  struct Case {
    Knob knob;
    std::optional<std::string> value;  // none: unset
    bool on;
  };
  const Case cases[] = {
      // A switch is on for "1" and nothing else.
      {Knob::HitLog, "1", true},
      {Knob::HitLog, std::nullopt, false},
      {Knob::HitLog, "0", false},
      {Knob::HitLog, " 1", false},
      {Knob::HitLog, "1 ", false},
      {Knob::HitLog, "01", false},
      {Knob::HitLog, "true", false},
      {Knob::HitLog, "", false},
      // An off switch is on unless "0".
      {Knob::Vsync, std::nullopt, true},
      {Knob::Vsync, "0", false},
      {Knob::Vsync, "1", true},
      {Knob::Vsync, " 0", true},
      {Knob::Vsync, "00", true},
      {Knob::Vsync, "", true},
      // A trimmed off switch drops Unicode white space first; text that is not UTF-8 leaves it on.
      {Knob::MapMips, " 0\t", false},
      {Knob::MapMips, "\xC2\xA0" "0", false},
      {Knob::MapMips, "0x", true},
      {Knob::MapMips, "0\xFF", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::knob_name(c.knob)) + "=" + c.value.value_or("(unset)"));
    EXPECT_EQ(core::knob_switch(c.knob, c.value), c.on);
  }
}

TEST(Knobs, OverridesSayOnlyForOneAndZero) {
  EXPECT_EQ(core::knob_override(Knob::Countdown, "1"), true);
  EXPECT_EQ(core::knob_override(Knob::Countdown, "0"), false);
  for (const char* silent : {" 0", "1 ", "yes", "", "2"})
    EXPECT_EQ(core::knob_override(Knob::Countdown, silent), std::nullopt) << '"' << silent << '"';
  EXPECT_EQ(core::knob_override(Knob::Countdown, std::nullopt), std::nullopt);
}

TEST(Knobs, RealsStopAtTheirRangeOnBothSides) {
  struct Case {
    Knob knob;
    std::string value;
    std::optional<double> read;  // none: refused
  };
  const Case cases[] = {
      // Open below 1, unbounded above but not infinite; untrimmed.
      {Knob::LabDummyDistance, "1", std::nullopt},
      {Knob::LabDummyDistance, "1.0000001", 1.00000011920928955078125},
      {Knob::LabDummyDistance, "1e3", 1000.0},
      {Knob::LabDummyDistance, "inf", std::nullopt},
      {Knob::LabDummyDistance, "nan", std::nullopt},
      {Knob::LabDummyDistance, " 14", std::nullopt},
      // Closed on both sides, read as a 32-bit float.
      {Knob::FidelityUiScale, "0.5", 0.5},
      {Knob::FidelityUiScale, "0.49999997", std::nullopt},
      {Knob::FidelityUiScale, "3", 3.0},
      {Knob::FidelityUiScale, "3.0000002", std::nullopt},
      {Knob::FidelityUiScale, "-1", std::nullopt},
      {Knob::FidelityUiScale, "NaN", std::nullopt},
      // Closed at 1, open at infinity.
      {Knob::LabDummyHp, "1", 1.0},
      {Knob::LabDummyHp, "0.99999994", std::nullopt},
      {Knob::LabDummyHp, "Infinity", std::nullopt},
      // No bounds: every number, NaN and the infinities included; still a number.
      {Knob::LabPitchDeg, "-inf", -INFINITY},
      {Knob::LabPitchDeg, "-12.5", -12.5},
      {Knob::LabPitchDeg, "", std::nullopt},
      {Knob::LabPitchDeg, "12deg", std::nullopt},
      // Trimmed, above 0 and finite, read as a 64-bit float: 1e-300 is no 32-bit number above 0.
      {Knob::PerfWindowS, " 0.5\n", 0.5},
      {Knob::PerfWindowS, "1e-300", 1e-300},
      {Knob::PerfWindowS, "0", std::nullopt},
      {Knob::PerfWindowS, "-0.0", std::nullopt},
      {Knob::PerfWindowS, "1e400", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::knob_name(c.knob)) + "=" + c.value);
    EXPECT_EQ(core::knob_real(c.knob, c.value), c.read);
  }
  EXPECT_TRUE(std::isnan(*core::knob_real(Knob::LabPitchDeg, "nan")));
}

TEST(Knobs, WholesStopAtTheirRangeOnBothSides) {
  struct Case {
    Knob knob;
    std::string value;
    std::optional<std::uint64_t> read;  // none: refused
  };
  const Case cases[] = {
      {Knob::LabCastRate, "0", std::nullopt},
      {Knob::LabCastRate, "1", 1},
      {Knob::LabCastRate, "60", 60},
      {Knob::LabCastRate, "61", std::nullopt},
      {Knob::LabCastRate, " +7 ", 7},
      {Knob::LabCastRate, "-1", std::nullopt},
      {Knob::LabCastRate, "7.0", std::nullopt},
      {Knob::LabCastRate, "18446744073709551617", std::nullopt},
      // Untrimmed.
      {Knob::LabVision, "3", 3},
      {Knob::LabVision, "4", std::nullopt},
      {Knob::LabVision, " 2", std::nullopt},
      // No bounds: the whole 64-bit range, exactly.
      {Knob::Seed, "18446744073709551615", 18446744073709551615ull},
      {Knob::Seed, "18446744073709551616", std::nullopt},
      {Knob::Seed, "0", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(core::knob_name(c.knob)) + "=" + c.value);
    EXPECT_EQ(core::knob_whole(c.knob, c.value), c.read);
  }
}

TEST(KnobsDeathTest, AKnobIsReadOnlyByItsOwnKind) {
  EXPECT_DEATH(core::knob_switch(Knob::LabCastRate, "1"), "BRINDLEMAR_LAB_CAST_RATE is not read so");
  EXPECT_DEATH(core::knob_real(Knob::HitLog, "1"), "BRINDLEMAR_HIT_LOG is not read so");
  EXPECT_DEATH(core::knob_whole(Knob::LabDummyHp, "1"), "BRINDLEMAR_LAB_DUMMY_HP is not read so");
}

}  // namespace
