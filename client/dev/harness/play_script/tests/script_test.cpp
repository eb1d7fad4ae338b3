// The play script's grammar: every step, and the refusals that end start-up.
#include <gtest/gtest.h>

#include "client/dev/harness/play_script/script.hpp"

namespace brindlemar::client::play_script {
namespace {

using Kind = Step::Kind;

TEST(PlayScript, EveryStepReads) {
  const auto steps = parse_script(
      "press:Start Demo;key:Escape;key:Backspace*16;type:Ann Lee;see:Can't reach;absent:Disconnected;match;where;"
      "wait:2.5;shot:menu");
  ASSERT_TRUE(steps) << steps.error();
  // The fields stand in the order kind, text, repeat, seconds, so the wait has to give its repeat
  // of 1 to reach the seconds. Its text stays "2.5" beside the parsed number.
  const std::vector<Step> expected = {
      {Kind::Press, "Start Demo"},   {Kind::Key, "Escape"},           {Kind::Key, "Backspace", 16},
      {Kind::Type, "Ann Lee"},       {Kind::See, "Can't reach"},      {Kind::Absent, "Disconnected"},
      {Kind::Match, ""},             {Kind::Where, ""},               {Kind::Wait, "2.5", 1, 2.5},
      {Kind::Shot, "menu"},
  };
  EXPECT_EQ(*steps, expected);
  // The count was taken off the text when parsed, so this shows that describe puts it back.
  EXPECT_EQ(describe((*steps)[2]), "key:Backspace*16");
  EXPECT_EQ(describe((*steps)[6]), "match");
}

TEST(PlayScript, RefusalsSayWhichStep) {
  struct Case {
    const char* script;
    const char* error;
  };
  // The counts 0 and 65 lie just outside the allowed range. "press" and "press:" fail in different
  // checks of the parser but must give the same wording.
  const Case cases[] = {
      {"", "the script has no steps"},
      {"jump", "unknown step 'jump'"},
      {"press", "step 'press' needs an argument"},
      {"press:", "step 'press:' needs an argument"},
      {"match:now", "step 'match:now' takes no argument"},
      {"key:F5", "step 'key:F5': unknown key"},
      {"key:Enter*0", "step 'key:Enter*0': a key repeats 1 to 64 times"},
      {"key:Enter*65", "step 'key:Enter*65': a key repeats 1 to 64 times"},
      {"wait:0", "step 'wait:0': a wait is a positive number of seconds"},
      {"wait:soon", "step 'wait:soon': a wait is a positive number of seconds"},
      {"match;;shot:x", "unknown step ''"},
  };
  for (const Case& c : cases) {
    const auto steps = parse_script(c.script);
    // Stops the test at a script that was wrongly accepted, so the error is read only from a
    // refusal.
    ASSERT_FALSE(steps) << c.script;
    EXPECT_EQ(steps.error(), c.error) << c.script;
  }
  // 64 is the highest count allowed.
  EXPECT_TRUE(parse_script("key:Enter*64;match;"));  // a closing ";" is no step
}

}  // namespace
}  // namespace brindlemar::client::play_script
