// The command line: every accepted form and every refusal, and the help text.
#include <gtest/gtest.h>

#include <functional>

#include "client/base/options.hpp"

namespace brindlemar::client {
namespace {

using sim::Team;

// Takes the vector by value so that a test can pass a braced list of words directly.
std::variant<Args, ParseStop> parse(std::vector<std::string> argv) { return parse_args(argv); }

// The envelope is the one option checked here that has a value when nobody gives it. It comes from
// Args itself, since a default-built Args equals the parsed one.
TEST(Options, NoArgumentsGiveEmptyOptionsAndTheSoftFadeEnvelope) {
  const auto parsed = parse({});
  ASSERT_TRUE(std::holds_alternative<Args>(parsed));
  Args expected;
  EXPECT_EQ(std::get<Args>(parsed), expected);
  EXPECT_EQ(std::get<Args>(parsed).rune_motion_envelope, "soft-fade");
  // No level is a state of its own, distinct from the level 0 that the parser accepts.
  EXPECT_FALSE(std::get<Args>(parsed).level);
  EXPECT_FALSE(std::get<Args>(parsed).quickstart);
}

// Each case names just the fields its command line should change. The loop applies them to a fresh
// Args and compares the two as wholes, so a field that was set by mistake shows up as well as one
// that was missed.
TEST(Options, AcceptedCommandLinesFillTheirFields) {
  struct Case {
    std::vector<std::string> argv;
    std::function<void(Args&)> expect;  // what differs from the empty Args
  };
  // The level limits here are wider than the playable ones: 0 and 255 pass the parser, and
  // start_choices later refuses what lies outside 1-30. A leading plus sign is part of a number,
  // so "+7" gives 7. An empty --map is kept as an empty string and is not the same as no --map.
  // The spaces around the --connect address stay as typed; trimming is not the parser's work.
  const Case cases[] = {
      {{"--team", "Blue"}, [](Args& a) { a.team = Team::Blue; }},
      {{"--team", "BLUE"}, [](Args& a) { a.team = Team::Blue; }},
      {{"--vs", "yellow"}, [](Args& a) { a.vs = Team::Yellow; }},
      {{"--level", "0"}, [](Args& a) { a.level = 0; }},
      {{"--level", "255"}, [](Args& a) { a.level = 255; }},
      {{"--level", "+7"}, [](Args& a) { a.level = 7; }},
      {{"--teams", "2"}, [](Args& a) { a.teams = 2; }},
      {{"--team-size", "8"}, [](Args& a) { a.team_size = 8; }},
      {{"--rune-motion-review", "single"}, [](Args& a) { a.rune_motion_review = "single"; }},
      {{"--rune-motion-review", "overlap", "--rune-motion-envelope", "legacy"},
       [](Args& a) {
         // The envelope is accepted because --rune-motion-review stands beside it; alone it is
         // refused in the table further down.
         a.rune_motion_review = "overlap";
         a.rune_motion_envelope = "legacy";
       }},
      {{"--rune-review", "x", "--rune-pip-review", "--rune-review-team", "red", "--rune-pip-layout", "separated",
        "--rune-pip-candidate", "rune-pips-02", "--rune-trigger-review", "--rune-review-spell", "s",
        "--rune-review-output", "out/dir"},
       [](Args& a) {
         // These options build on one another: a layout or a team needs --rune-pip-review, which
         // in turn needs --rune-review. The full set is given here so that the dependencies are
         // met.
         a.rune_review = "x";
         a.rune_pip_review = true;
         // Unlike --team, this option does not fold case: "red" is accepted here, while "Blue" is
         // refused below.
         a.rune_review_team = "red";
         a.rune_pip_layout = "separated";
         a.rune_pip_candidate = "rune-pips-02";
         a.rune_trigger_review = true;
         a.rune_review_spell = "s";
         a.rune_review_output = "out/dir";
       }},
      // Names are judged later, not by the parser.
      {{"--map", "Volcano", "--class", "monk", "--spell-lab", "bard", "--difficulty", "brutal"},
       [](Args& a) {
         // The values go into Args exactly as typed, capitals included. start_choices is where an
         // unknown map, class or difficulty is turned down.
         a.map = "Volcano";
         a.class_name = "monk";
         a.spell_lab = "bard";
         a.difficulty = "brutal";
       }},
      {{"--map", ""}, [](Args& a) { a.map = ""; }},
      {{"--quickstart", "--map", "duel", "--listen", "--passive-bots", "--solo"},
       [](Args& a) {
         // --listen and --solo may stand together at this stage. start_mode_line settles which one
         // wins, and there solo comes first.
         a.quickstart = true;
         a.map = "duel";
         a.listen = true;
         a.passive_bots = true;
         a.solo = true;
       }},
      {{"--connect", " 127.0.0.1:10601 "}, [](Args& a) { a.connect = " 127.0.0.1:10601 "; }},
      {{"--avatar-lab", "--quickstart"},
       [](Args& a) {
         // --quickstart is allowed beside this gallery, although --solo is not.
         a.avatar_lab = true;
         a.quickstart = true;
       }},
      {{"--keep-lab", "--solo"},
       [](Args& a) {
         // Of the lab options, this one goes together with --solo; --spell-lab and --avatar-lab
         // are refused with it.
         a.keep_lab = true;
         a.solo = true;
       }},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.argv);
    // An ASSERT is needed because std::get<Args> throws when the variant holds a ParseStop. The
    // message reads the ParseStop alternative, which is fine since it is evaluated just when the
    // assertion fails.
    ASSERT_TRUE(std::holds_alternative<Args>(parsed))
        << testing::PrintToString(c.argv) << ": " << std::get<ParseStop>(parsed).err;
    // Built anew for each case, so no change carries over from the case before.
    Args expected;
    c.expect(expected);
    EXPECT_EQ(std::get<Args>(parsed), expected) << testing::PrintToString(c.argv);
  }
}

// The refusals fall into three groups: values that are malformed or out of range, options that
// lack the option they depend on, and options that exclude each other. Several exclusions appear
// in both orders, because the refusal must not depend on which option was typed first.
TEST(Options, RefusedCommandLinesStopWithAUsageError) {
  struct Case {
    std::vector<std::string> argv;
    // The full sentence where the wording matters, else just the name of the option that the
    // message must mention.
    std::string in_message;  // part of the error text
  };
  // The parser tells text that is no number from a number that does not fit. "1.5" and "" are not
  // whole numbers, while 99999999999999999999, too large even for 64 bits, is reported as out of
  // range. 256 is the first level refused for its size, one above the 255 accepted earlier. A
  // repeated --map is an error, not a case of the last one winning, and a bare word such as
  // "quickstart" is refused because there are no positional arguments.
  const Case cases[] = {
      {{"--team", "Green"}, "unknown team 'green' (red|blue|yellow)"},
      {{"--vs", "PURPLE"}, "unknown team 'purple' (red|blue|yellow)"},
      {{"--team", "r\xffd"}, "invalid UTF-8"},
      {{"--rune-review", "x", "--rune-pip-review", "--rune-review-team", "Blue"}, "--rune-review-team"},
      {{"--level", "256"}, "--level: 256 is out of range (1-30)"},
      {{"--level", "-1"}, "--level: -1 is out of range (1-30)"},
      {{"--level", "ten"}, "--level: 'ten' is not a whole number (1-30)"},
      {{"--level", "1.5"}, "--level: '1.5' is not a whole number (1-30)"},
      {{"--level", ""}, "--level: '' is not a whole number (1-30)"},
      {{"--level", "99999999999999999999"}, "--level: 99999999999999999999 is out of range (1-30)"},
      {{"--teams", "1"}, "--teams: 1 is out of range (2-3)"},
      {{"--teams", "4"}, "--teams"},
      {{"--teams", "two"}, "--teams: 'two' is not a whole number (2-3)"},
      {{"--team-size", "0"}, "--team-size: 0 is out of range (1-8)"},
      {{"--team-size", "9"}, "--team-size"},
      {{"--rune-motion-envelope", "legacy"}, "--rune-motion-review"},
      {{"--rune-review-team", "red"}, "--rune-pip-review"},
      {{"--rune-pip-review"}, "--rune-review"},
      {{"--rune-trigger-review"}, "--rune-review"},
      {{"--rune-pip-layout", "source"}, "--rune-pip-review"},
      {{"--rune-motion-review-output", "out"}, "--rune-motion-review"},
      {{"--rune-motion-review", "triple"}, "--rune-motion-review"},
      {{"--glacier-lab", "--keep-lab"}, "keep-lab"},
      {{"--keep-lab", "--glacier-lab"}, "keep-lab"},
      {{"--keep-lab", "--map", "keep"}, "--map"},
      {{"--glacier-lab", "--connect", "a"}, "--connect"},
      {{"--avatar-lab", "--glacier-lab"}, "--avatar-lab"},
      {{"--solo", "--spell-lab", "wizard"}, "--spell-lab"},
      {{"--spell-lab", "wizard", "--solo"}, "--spell-lab"},
      {{"--solo", "--avatar-lab"}, "--avatar-lab"},
      {{"--rune-review", "x", "--level", "3"}, "--level"},
      {{"--level", "3", "--rune-review", "x"}, "--level"},
      {{"--rune-motion-review", "single", "--rune-review", "x"}, "--rune-review"},
      {{"--rune-motion-review", "single", "--quickstart"}, "--quickstart"},
      {{"--frobnicate"}, "--frobnicate"},
      {{"quickstart"}, "quickstart"},
      {{"--map"}, "--map"},
      {{"--map", "keep", "--map", "duel"}, "--map"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse(c.argv);
    // Stops before std::get<ParseStop>, which would throw on a line that was wrongly accepted.
    ASSERT_TRUE(std::holds_alternative<ParseStop>(parsed)) << testing::PrintToString(c.argv);
    const auto& stop = std::get<ParseStop>(parsed);
    // Any non-zero status will do for a refusal. Zero is kept for --help, which also ends in a
    // ParseStop.
    EXPECT_NE(stop.status, 0) << testing::PrintToString(c.argv);
    // Looks for a part of the text, so the words around it may change without breaking the case.
    EXPECT_NE(stop.err.find(c.in_message), std::string::npos) << testing::PrintToString(c.argv) << ": " << stop.err;
  }
}

// parse_team gives either a Team or a finished error text, and std::get throws if the other one is
// held, which fails the test. The text quotes the folded value, so "Green" comes back as 'green'.
TEST(Options, ParseTeamFoldsAsciiCaseAndNamesTheLowerCasedValue) {
  EXPECT_EQ(std::get<Team>(parse_team("YeLLoW")), Team::Yellow);
  EXPECT_EQ(std::get<std::string>(parse_team("Green")), "unknown team 'green' (red|blue|yellow)");
  // Empty input gets no special treatment: it is an unknown team whose name is quoted as ''.
  EXPECT_EQ(std::get<std::string>(parse_team("")), "unknown team '' (red|blue|yellow)");
}

// Help shares the ParseStop type with the refusals but uses it the other way round: status 0, the
// text in out and nothing in err.
TEST(Options, HelpPrintsEveryOptionWithItsValueNameAndTextAndEndsSuccessfully) {
  const auto parsed = parse({"--help"});
  ASSERT_TRUE(std::holds_alternative<ParseStop>(parsed));
  const auto& stop = std::get<ParseStop>(parsed);
  EXPECT_EQ(stop.status, 0);
  EXPECT_EQ(stop.err, "");
  const std::string expected =
      "Brindlemar game client\n"
      "Usage: brindlemar-client [OPTIONS]\n"
      "\n"
      "Options:\n"
      "  -h,--help                   Print this help message and exit\n"
      "  --rune-review RUNE_REVIEW   Isolated offline review of a translucent rune candidate and real trigger\n"
      "  --rune-review-spell RUNE_REVIEW_SPELL\n"
      "  --rune-review-output RUNE_REVIEW_OUTPUT\n"
      "  --rune-trigger-review       Include the provisional original Explosion Rune trigger animation\n"
      "  --rune-pip-review           Include original resting pip cards alongside the selected Rune glyph\n"
      "  --rune-pip-layout RUNE_PIP_LAYOUT\n"
      "                              Resting pip layout (defaults to source); separated is a scale/position "
      "experiment\n"
      "  --rune-pip-candidate RUNE_PIP_CANDIDATE\n"
      "                              Original pip material candidate (defaults to rune-pips-01)\n"
      "  --rune-review-team RUNE_REVIEW_TEAM\n"
      "                              Team for the isolated pip review's real caster\n"
      "  --rune-motion-review RUNE_MOTION_REVIEW\n"
      "                              Continuous native Explosion Rune playback review: single or overlap\n"
      "  --rune-motion-review-output RUNE_MOTION_REVIEW_OUTPUT\n"
      "  --rune-motion-envelope RUNE_MOTION_ENVELOPE\n"
      "                              Compare the original terminal fade with the retained hard-cutoff baseline\n"
      "  --listen                    Host an in-process server (fastest solo iteration loop, plan \u00a74)\n"
      "  --connect CONNECT           Connect to a remote/local server at this address (M2+)\n"
      "  --quickstart                Skip the intro and menu and drop straight into the demo match (dev iteration "
      "/ smoke-test loop)\n"
      "  --avatar-lab                Dev gallery: show all four original class avatars cycling their animations\n"
      "  --glacier-lab               Quickstart alias for the menu's Dider Glacier arena (same synced assets/ map "
      "copies; skips intro and menu like --quickstart)\n"
      "  --keep-lab                  Quickstart alias for the menu's Vezuviro Keep arena (the corrected Keep Lab "
      "build; skips intro and menu like --quickstart)\n"
      "  --spell-lab CLASS           Dev spell gallery: boot into the arena as CLASS (wizard|psionic| "
      "eldritch|healer) at level 25 with no bots and a target dummy, cycling every spellbook slot automatically "
      "(see spell_lab). Also settable via BRINDLEMAR_SPELL_LAB. Combine with --level to gallery a partial "
      "spellbook, --map to gallery on another arena\n"
      "  --class CLASS               Local player's class for --quickstart runs (wizard|psionic|eldritch| healer). "
      "The menu picks this in the normal flow\n"
      "  --level LEVEL               Local player's starting level, 1-30 (gates the spellbook; the original ladder "
      "tops out at 24). The menu picks this in the normal flow\n"
      "  --map MAP                   Arena to load: demo|keep|temple|ruins|glacier|duel. Also settable via "
      "BRINDLEMAR_MAP; the arena menu selects this in normal play\n"
      "  --solo                      Solo mode: drop straight into the chosen map ALONE \u2014 no bots, no server. "
      "Combine with --map, --level and --class; nodes, pools and respawns behave as in a normal local match (see "
      "solo). The menu's \"Solo\" panel is the equivalent in-UI flow\n"
      "  --difficulty DIFFICULTY     Bot behaviour difficulty (very-easy|easy|medium|hard) for --quickstart runs "
      "\u2014 e.g. the offline 1v1 duel's opposing bot. The menu picks this in the normal flow; bot stats are never "
      "changed\n"
      "  --team TEAM                 Local player's team (red|blue|yellow) for offline matches; default red\n"
      "  --teams N                   Teams fielded offline: 3 (the source default) or 2\n"
      "  --vs TEAM                   The opposing team of a 2-team match (red|blue|yellow, not your own); implies "
      "--teams 2. Default: the team after yours (red\u2192blue\u2192yellow)\n"
      "  --team-size N               Characters per team, you included (1-8); bots fill the rest. Default 3\n"
      "  --passive-bots              Enemy bots spawn, take damage, die and respawn but never act\n"
      "\n";
  // The whole text is compared, so a new option, a new order or a changed space in the help needs
  // the same change above.
  EXPECT_EQ(stop.out, expected);
}

}  // namespace
}  // namespace brindlemar::client
