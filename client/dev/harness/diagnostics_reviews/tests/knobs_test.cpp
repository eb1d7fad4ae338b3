// The review runs' knobs as start-up reads them: which texts switch what on, the refusals and their
// order, and the nexus review's directory made on the way.
#include <gtest/gtest.h>

#include <fstream>

#include "client/dev/harness/diagnostics_reviews/knobs.hpp"
#include "client/testing/support.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client::diagnostics {
namespace {

namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using test_support::Vars;

// Both readings in their order, as start-up reads them.
Startup<ReviewKnobs> read_review(const Env& env) {
  // The order matters to the refusals tested below. The first reading fills part of the knobs, and
  // its error returns at once, so a fault that the second reading would find is not reported.
  ReviewKnobs knobs;
  if (auto r = read_first_review_knobs(env, knobs); !r) return r.error();
  if (auto r = read_review_knobs(env, knobs); !r) return r.error();
  return knobs;
}

// A refusal is recorded as a test failure with its text, and default knobs come back, so the
// caller's own expectations still run instead of reading a value that is not there.
ReviewKnobs read(Vars vars) {
  auto knobs = read_review(Env(std::move(vars)));
  EXPECT_TRUE(knobs) << (knobs ? "" : knobs.error().joined());
  return knobs ? *knobs : ReviewKnobs{};
}

// An accepted environment yields the word "accepted", so a missing refusal shows up as a readable
// mismatch.
std::string refusal(Vars vars) {
  auto knobs = read_review(Env(std::move(vars)));
  return knobs ? "accepted" : knobs.error().joined();
}

// The lift stands for the switches and the remote-facing knob for the presence knobs.
TEST(ReviewKnobs, SwitchesAreOnOnlyForExactlyOneAndPresenceKnobsForAnyValue) {
  struct Case {
    std::string value;
    bool lift;
  };
  // The value is compared as text, without trimming or number parsing, so "01" and "1 " leave the
  // switch off.
  for (const Case& c : {Case{"1", true}, {"true", false}, {"01", false}, {"1 ", false}, {" 1", false}, {"0", false}}) {
    EXPECT_EQ(read({{"BRINDLEMAR_REVIEW_LIFT", c.value}}).lift, c.lift) << "'" << c.value << "'";
  }
  // Being set is enough here: "0", the empty text and a byte that is not UTF-8 all turn the knob
  // on.
  for (const std::string value : {"0", "", "1", "\xff"})
    EXPECT_TRUE(read({{"BRINDLEMAR_REVIEW_FACE_REMOTE", value}}).face_remote) << "'" << value << "'";
  const auto none = read({});
  EXPECT_FALSE(none.lift || none.hold || none.face_remote || none.pool || none.nexus || none.corridor);
  // A text knob holding bytes that are not UTF-8 counts as unset, silently.
  EXPECT_FALSE(read({{"BRINDLEMAR_REVIEW_HOLD", "\xff"}}).hold);
}

// An unset knob leaves the optional empty, while an empty or blank text gives a hold with every
// field at its default. Comparing with a ReviewHold value fails for an empty optional, so the two
// cases cannot be confused.
TEST(ReviewKnobs, AnEmptyHoldIsAHoldThatHoldsNothing) {
  EXPECT_EQ(read({{"BRINDLEMAR_REVIEW_HOLD", ""}}).hold, ReviewHold{});
  EXPECT_EQ(read({{"BRINDLEMAR_REVIEW_HOLD", " \t "}}).hold, ReviewHold{});
}

// The whole text must be a decimal number from 0 to 255. A leading plus and leading zeros are
// accepted, but blanks, trailing letters, a minus sign and a lone plus are refused.
TEST(ReviewKnobs, PoolNumbers) {
  struct Case {
    std::string text;
    std::optional<int> pool;  // none: refused
  };
  const Case cases[] = {{"+7", 7}, {"007", 7}, {"0", 0}, {"255", 255}, {"", {}},  {"-1", {}},
                        {"256", {}}, {" 7", {}}, {"7x", {}}, {"+", {}}, {"7 ", {}}};
  for (const Case& c : cases) {
    // The tap knob is set in every row, so an accepted number must come back with tap true and
    // require-full false.
    auto knobs = read_review(Env(Vars{{"BRINDLEMAR_REVIEW_POOL", c.text}, {"BRINDLEMAR_REVIEW_POOL_TAP", "1"}}));
    if (c.pool) {
      ASSERT_TRUE(knobs) << "'" << c.text << "'";
      EXPECT_EQ(knobs->pool, (PoolKnobs{static_cast<std::uint8_t>(*c.pool), true, false})) << "'" << c.text << "'";
    } else {
      ASSERT_FALSE(knobs) << "'" << c.text << "'";
      // The message holds only the outermost text; the joined form checked after the loop appends
      // the cause behind a colon.
      EXPECT_EQ(knobs.error().message, "review pool ID must be a u8") << "'" << c.text << "'";
    }
  }
  EXPECT_EQ(refusal({{"BRINDLEMAR_REVIEW_POOL", "256"}}), "review pool ID must be a u8: number too large to fit in target type");
  EXPECT_EQ(refusal({{"BRINDLEMAR_REVIEW_POOL", ""}}), "review pool ID must be a u8: cannot parse integer from empty string");
}

// Two accepted texts stand for the thirteen. The refused ones show that case, blanks and the
// number after diagonal all count.
TEST(ReviewKnobs, TheCorridorTakesExactlyItsThirteenTextsAndRefusesThePoolAndTheLift) {
  EXPECT_EQ(read({{"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", "diagonal9"}}).corridor, ReviewGlacierCorridor::Diagonal9);
  EXPECT_EQ(read({{"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", "buttress-rotated"}}).corridor,
            ReviewGlacierCorridor::ButtressRotated);
  const std::string unknown =
      "BRINDLEMAR_REVIEW_GLACIER_CORRIDOR must be west, east, west-aperture, east-aperture, buttress, buttress-pair, "
      "buttress-layered, buttress-rotated, diagonal, or diagonal9/10/11/12";
  for (const std::string text : {"West", "", "diagonal13", " west"})
    EXPECT_EQ(refusal({{"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", text}}), unknown) << text;
  // One message serves both combinations, so it does not tell which of the two reviews was set.
  const std::string combined = "Corridor review cannot be combined with pool or lift review";
  EXPECT_EQ(refusal({{"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", "west"}, {"BRINDLEMAR_REVIEW_POOL", "3"}}), combined);
  EXPECT_EQ(refusal({{"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", "west"}, {"BRINDLEMAR_REVIEW_LIFT", "1"}}), combined);
  // The pool number is read first, so a bad one is what start-up reports.
  EXPECT_EQ(refusal({{"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", "west"}, {"BRINDLEMAR_REVIEW_POOL", "x"}}),
            "review pool ID must be a u8: invalid digit found in string");
  // An unknown corridor text is refused before the combination is looked at.
  EXPECT_EQ(refusal({{"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", "West"}, {"BRINDLEMAR_REVIEW_LIFT", "1"}}), unknown);
}

// Each refusal row adds its variables to the nexus switch and leaves the shot directory unset, so
// a row that passes the other checks ends at the directory refusal.
TEST(ReviewKnobs, TheNexusAttackReviewIsAdmittedOnlyAloneWithAFreshDirectory) {
  TempDir tmp;
  const std::string fresh = (tmp.path() / "a/b").string();
  struct Case {
    Vars extra;
    std::string refusal;
  };
  // The rows also fix the order of the checks. With both a shot list and an exit time set, the
  // shot list is what is reported. Most conflicting knobs count by presence, so a ghost value of
  // "0" is refused, but a lift of "0" is simply off and the reading goes on to the directory
  // check.
  const Case cases[] = {
      {{{"BRINDLEMAR_SHOTS", "x"}, {"BRINDLEMAR_EXIT_AFTER", "5"}}, "Nexus attack review owns the existing screenshot schedule"},
      {{{"BRINDLEMAR_EXIT_AFTER", ""}}, "Nexus attack review owns strict bounded exit"},
      {{{"BRINDLEMAR_REVIEW_GHOST", "0"}}, "Nexus attack review requires a separate fixture run"},
      {{{"BRINDLEMAR_SPELL_LAB", ""}}, "Nexus attack review requires a separate fixture run"},
      {{{"BRINDLEMAR_REVIEW_LIFT", "1"}}, "Nexus attack review requires a separate fixture run"},
      {{{"BRINDLEMAR_REVIEW_POOL", "7"}}, "Nexus attack review requires a separate fixture run"},
      {{{"BRINDLEMAR_REVIEW_GLACIER_CORRIDOR", ""}}, "Nexus attack review requires a separate fixture run"},
      // An empty pool id is refused as a number first, as the pool knob is read before this one.
      {{{"BRINDLEMAR_REVIEW_POOL", ""}}, "review pool ID must be a u8: cannot parse integer from empty string"},
      {{{"BRINDLEMAR_REVIEW_LIFT", "0"}}, "Nexus review requires a fresh BRINDLEMAR_SHOT_DIR"},
      {{}, "Nexus review requires a fresh BRINDLEMAR_SHOT_DIR"},
  };
  for (const Case& c : cases) {
    Vars vars = c.extra;
    vars["BRINDLEMAR_REVIEW_NEXUS_ATTACK"] = "1";
    EXPECT_EQ(refusal(vars), c.refusal);
  }
  // The directory must be absent at this point, or its existence after the next reading would not
  // prove that the reading made it, missing parent included.
  EXPECT_FALSE(fs::exists(fresh));

  const auto knobs = read({{"BRINDLEMAR_REVIEW_NEXUS_ATTACK", "1"}, {"BRINDLEMAR_SHOT_DIR", fresh}});
  EXPECT_EQ(knobs.nexus, NexusKnobs{fresh});
  EXPECT_TRUE(fs::is_directory(fresh));
  // A single file is enough to turn the directory that was just accepted into a refused one.
  tmp.write("a/b/old.png", "x");
  EXPECT_EQ(refusal({{"BRINDLEMAR_REVIEW_NEXUS_ATTACK", "1"}, {"BRINDLEMAR_SHOT_DIR", fresh}}),
            "Nexus review directory must be empty");
  // Tests run as root, so a file in the way stands in for a directory that cannot be made.
  EXPECT_TRUE(refusal({{"BRINDLEMAR_REVIEW_NEXUS_ATTACK", "1"},
                       {"BRINDLEMAR_SHOT_DIR", (tmp.path() / "a/b/old.png/deeper").string()}})
                  .starts_with("Nexus review directory: "));
}

}  // namespace
}  // namespace brindlemar::client::diagnostics
