// The lab's switches of the visual effects: what each gives and where it is refused, and a refused one
// stopping the effects' start-up with its message.
#include "client/dev/spell_lab/vfx_switches.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/dev/effects/vfx_candidates/tests/candidate_world.hpp"

namespace brindlemar::client::vfx {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// Each row is a whole environment plus the lab flag. A refused row is checked on the exact message
// text, an accepted one on the three resulting fields, so rewording a message breaks this table as
// surely as changing a rule.
TEST(VfxSwitches, WhatTheLabSwitchesGiveAndRefuse) {
  const std::string named = "BRINDLEMAR_LAB_NAMED_SHOT_DIR";
  const std::string soft = "BRINDLEMAR_LAB_SOFT_FADE";
  const std::string mode = "BRINDLEMAR_LAB_SUPPORT_FIDELITY";
  const std::string legacy = "BRINDLEMAR_LAB_OPACITY_BASELINE";
  // Shared by three rows that break the rule in different ways: no soft fade, no lab, and a named
  // directory together with a crowd review. The last shows that two capture contexts are refused
  // just as none is.
  const std::string fidelity_refusal =
      "valid support fidelity review context: Support fidelity requires one soft-fade named, crowd or Healer "
      "matrix lab, without legacy opacity";
  // Also expected when legacy opacity and soft fade are both set in a named lab, so in that clash
  // the soft-fade message is the one reported, not the legacy one.
  const std::string soft_refusal =
      "Soft-fade review requires a named or explicit support crowd/matrix lab without legacy opacity";
  struct Case {
    std::string what;
    Vars vars;
    bool lab;
    std::string refusal;  // empty: accepted
    // Read only when refusal is empty; refused rows leave it at its default.
    VfxSwitches want;
  };
  // The switch value is matched exactly: "1" turns soft fade on, while "true" leaves it off and is
  // accepted without complaint. The fidelity mode is stricter, since "Soft" is refused instead of
  // ignored.
  const std::vector<Case> cases = {
      {"nothing set", {}, false, "", {}},
      {"nothing set in the lab", {}, true, "", {}},
      {"soft fade in a named lab", {{soft, "1"}, {named, "/tmp/x"}}, true, "", {false, true, SupportFidelity::Current}},
      {"\"true\" is not the switch", {{soft, "true"}}, false, "", {}},
      {"soft fade without the lab", {{soft, "1"}}, false, soft_refusal, {}},
      {"soft fade in a lab without a capture", {{soft, "1"}}, true, soft_refusal, {}},
      {"soft fidelity", {{soft, "1"}, {named, "d"}, {mode, "soft"}}, true, "", {false, true, SupportFidelity::Soft}},
      {"dimmer fidelity", {{soft, "1"}, {named, "d"}, {mode, "dimmer"}}, true, "",
       {false, true, SupportFidelity::Dimmer}},
      {"current fidelity", {{soft, "1"}, {named, "d"}, {mode, "current"}}, true, "",
       {false, true, SupportFidelity::Current}},
      {"\"Soft\" with a capital letter", {{soft, "1"}, {named, "d"}, {mode, "Soft"}}, true,
       "valid support fidelity review context: BRINDLEMAR_LAB_SUPPORT_FIDELITY must be current|soft|dimmer", {}},
      {"fidelity without soft fade", {{named, "d"}, {mode, "soft"}}, true, fidelity_refusal, {}},
      {"fidelity outside the lab", {{soft, "1"}, {named, "d"}, {mode, "soft"}}, false, fidelity_refusal, {}},
      {"fidelity in two contexts",
       {{soft, "1"}, {named, "d"}, {mode, "soft"}, {"BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "crowd"},
        {"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", "c"}},
       true, fidelity_refusal, {}},
      {"fidelity in the crowd review",
       {{soft, "1"}, {mode, "dimmer"}, {"BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "crowd"},
        {"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", "c"}},
       true, "", {false, true, SupportFidelity::Dimmer}},
      {"fidelity that is not text", {{mode, "\xff"}}, true, "Support fidelity mode must be Unicode", {}},
      {"legacy in a named lab", {{legacy, "1"}, {named, "d"}}, true, "", {true, false, SupportFidelity::Current}},
      {"legacy without a capture", {{legacy, "1"}}, true,
       "Legacy opacity is restricted to the explicit named spell capture lab", {}},
      {"legacy and soft fade", {{legacy, "1"}, {named, "d"}, {soft, "1"}}, true, soft_refusal, {}},
  };
  for (const Case& c : cases) {
    // The third argument is false for each row, so the table pins nothing about how true behaves.
    const auto got = vfx_switches(Env(c.vars), c.lab, false);
    if (!c.refusal.empty()) {
      EXPECT_FALSE(got) << c.what;
      // The error is read only when there is no value, so a row wrongly accepted fails above and
      // the loop goes on to the next one.
      if (!got) {
        EXPECT_EQ(got.error().text, c.refusal) << c.what;
      }
      continue;
    }
    // An assertion that ends the test, unlike the expectations around it, because the lines below
    // dereference the result. One wrongly refused row therefore hides the rows after it.
    ASSERT_TRUE(got) << c.what << ": " << got.error().text;
    EXPECT_EQ(got->legacy_opacity, c.want.legacy_opacity) << c.what;
    EXPECT_EQ(got->soft_glow, c.want.soft_glow) << c.what;
    EXPECT_EQ(got->support_fidelity, c.want.support_fidelity) << c.what;
  }
}

TEST(VfxSwitchesDeathTest, ARefusedSwitchStopsTheEffectsStartUpWithItsMessage) {
  // The start-up runs in a child process that must die. The text is a pattern searched for in its
  // error output, so the opening words of the message are enough.
  EXPECT_DEATH(candidate_world(testing::small_content(), Env(Vars{{"BRINDLEMAR_LAB_SOFT_FADE", "1"}}), std::nullopt),
               "Soft-fade review requires a named");
}

}  // namespace
}  // namespace brindlemar::client::vfx
