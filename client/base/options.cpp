/*
 * Turns the command line into an Args value, or into a ParseStop holding an exit status and the
 * text to show. parse_args declares the options, then the relations between them, then runs CLI11,
 * and after a successful parse copies the option values into Args. Flags are bound to Args
 * directly, while valued options first land in local variables, so that an option not given can
 * stay empty. The validators run during the parse, and the copying at the end relies on what they
 * have already refused.
 */
#include "client/base/options.hpp"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <charconv>
#include <sstream>
#include <system_error>

#include "core/text_num.hpp"

namespace brindlemar::client {
namespace {

// Help shows each option's value name and text; the relations between options are the parser's
// business and stay out of it.
class HelpFormatter : public CLI::Formatter {
 public:
  // CLI11's own version also lists needs, excludes and similar details after the type. The leading
  // space separates the value name from the option name it is appended to.
  std::string make_option_opts(const CLI::Option* opt) const override {
    const std::string type = opt->get_type_name();
    return type.empty() ? std::string() : " " + type;
  }
};

// CLI11 validators return an error text, empty when the value passes.
std::string check_team(const std::string& value) {
  // The parsed team is dropped here, and parse_args parses the text again after the parse. Both go
  // through parse_team, so the check and the later conversion cannot disagree.
  const auto team = parse_team(value);
  if (const auto* error = std::get_if<std::string>(&team)) return *error;
  return {};
}

// A whole number the parser keeps within lo..hi; its messages name `shown`, the range a player may
// give (for --level the parser lets 0 and 31 to 255 through, and start-up refuses them with the same
// words).
CLI::Validator whole_number(long long lo, long long hi, std::string shown) {
  // The lambda captures by copy because the validator is stored in the option and runs long after
  // this function has returned. The empty description keeps the range out of the value name shown
  // in help.
  return CLI::Validator(
      [=](std::string& text) -> std::string {
        // Decimal digits, a sign in front at most.
        const std::string_view digits = std::string_view(text).substr(text.starts_with('+') ? 1 : 0);
        long long value = 0;
        const char* end = digits.data() + digits.size();
        const auto [at, error] = std::from_chars(digits.data(), end, value);
        // This test comes before the range test so that text with a tail, such as "12x", is called
        // no number, not out of range. A second plus, as in "++5", is refused here too.
        if (digits.empty() || digits.starts_with('+') || error == std::errc::invalid_argument || at != end)
          return fmt::format("'{}' is not a whole number ({})", text, shown);
        // A number too long for long long still has all its digits consumed, so it passes the test
        // above and is reported here as out of range. With bounds 0 to 255 and the shown text
        // "1-30", 300 is refused with "300 is out of range (1-30)", while 31 passes.
        if (error == std::errc::result_out_of_range || value < lo || value > hi)
          return fmt::format("{} is out of range ({})", text, shown);
        return {};
      },
      "");
}

}  // namespace

// The UTF-8 check comes first because the last message quotes the text. Matching ignores ASCII
// case, so "RED" gives Red, and an unknown name is quoted in lower case.
std::variant<sim::Team, std::string> parse_team(std::string_view text) {
  if (!core::is_valid_utf8(text)) return std::string("invalid UTF-8");
  const std::string lower = core::ascii_lowercase(text);
  if (lower == "red") return sim::Team::Red;
  if (lower == "blue") return sim::Team::Blue;
  if (lower == "yellow") return sim::Team::Yellow;
  return fmt::format("unknown team '{}' (red|blue|yellow)", lower);
}

std::variant<Args, ParseStop> parse_args(const std::vector<std::string>& arguments) {
  CLI::App cli{"Brindlemar game client", "brindlemar-client"};
  cli.formatter(std::make_shared<HelpFormatter>());
  // CLI11 copies these defaults into an option when it is added, so this line must stand before
  // the add_option calls. It makes a repeated valued option an error: "--level 2 --level 3" is
  // refused instead of one value winning silently.
  cli.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  Args a;
  // The parser keeps references to these variables and writes through them during the parse, so
  // they must live until it has finished. Their starting values never reach Args, because the
  // copying below first asks whether the option was given.
  std::string rune_review, rune_review_spell, rune_review_output, rune_pip_layout, rune_pip_candidate,
      rune_review_team, rune_motion_review, rune_motion_review_output, rune_motion_envelope, connect,
      spell_lab, class_name, map, difficulty, team, vs;
  int level = 0, teams = 0, team_size = 0;

  auto* o_rune_review = cli.add_option("--rune-review", rune_review,
                                        "Isolated offline review of a translucent rune candidate and real trigger")
                            ->type_name("RUNE_REVIEW");
  auto* o_rune_review_spell = cli.add_option("--rune-review-spell", rune_review_spell)->type_name("RUNE_REVIEW_SPELL");
  auto* o_rune_review_output =
      cli.add_option("--rune-review-output", rune_review_output)->type_name("RUNE_REVIEW_OUTPUT");
  auto* o_rune_trigger_review = cli.add_flag("--rune-trigger-review", a.rune_trigger_review,
                                             "Include the provisional original Explosion Rune trigger animation");
  auto* o_rune_pip_review = cli.add_flag("--rune-pip-review", a.rune_pip_review,
                                         "Include original resting pip cards alongside the selected Rune glyph");
  // IsMember compares the exact text. Its description is emptied because CLI11 would otherwise
  // append the list of choices to the value name in help.
  auto* o_rune_pip_layout =
      cli.add_option("--rune-pip-layout", rune_pip_layout,
                     "Resting pip layout (defaults to source); separated is a scale/position experiment")
          ->type_name("RUNE_PIP_LAYOUT")
          ->check(CLI::IsMember({"source", "separated"}).description(""));
  auto* o_rune_pip_candidate =
      cli.add_option("--rune-pip-candidate", rune_pip_candidate,
                     "Original pip material candidate (defaults to rune-pips-01)")
          ->type_name("RUNE_PIP_CANDIDATE")
          ->check(CLI::IsMember({"rune-pips-01", "rune-pips-02"}).description(""));
  // Unlike --team, this list is case-sensitive: "red" passes and "Red" is refused.
  auto* o_rune_review_team =
      cli.add_option("--rune-review-team", rune_review_team, "Team for the isolated pip review's real caster")
          ->type_name("RUNE_REVIEW_TEAM")
          ->check(CLI::IsMember({"red", "blue", "yellow"}).description(""));
  auto* o_rune_motion_review =
      cli.add_option("--rune-motion-review", rune_motion_review,
                     "Continuous native Explosion Rune playback review: single or overlap")
          ->type_name("RUNE_MOTION_REVIEW")
          ->check(CLI::IsMember({"single", "overlap"}).description(""));
  auto* o_rune_motion_review_output =
      cli.add_option("--rune-motion-review-output", rune_motion_review_output)->type_name("RUNE_MOTION_REVIEW_OUTPUT");
  auto* o_rune_motion_envelope =
      cli.add_option("--rune-motion-envelope", rune_motion_envelope,
                     "Compare the original terminal fade with the retained hard-cutoff baseline")
          ->type_name("RUNE_MOTION_ENVELOPE")
          ->check(CLI::IsMember({"legacy", "soft-fade"}).description(""));
  // Flags write straight into Args and need no copying after the parse.
  auto* o_listen = cli.add_flag("--listen", a.listen, "Host an in-process server (fastest solo iteration loop, plan §4)");
  auto* o_connect =
      cli.add_option("--connect", connect, "Connect to a remote/local server at this address (M2+)")->type_name("CONNECT");
  auto* o_quickstart = cli.add_flag(
      "--quickstart", a.quickstart,
      "Skip the intro and menu and drop straight into the demo match (dev iteration / smoke-test loop)");
  auto* o_avatar_lab = cli.add_flag("--avatar-lab", a.avatar_lab,
                                    "Dev gallery: show all four original class avatars cycling their animations");
  auto* o_glacier_lab = cli.add_flag("--glacier-lab", a.glacier_lab,
                                     "Quickstart alias for the menu's Dider Glacier arena (same synced assets/ map "
                                     "copies; skips intro and menu like --quickstart)");
  auto* o_keep_lab = cli.add_flag("--keep-lab", a.keep_lab,
                                  "Quickstart alias for the menu's Vezuviro Keep arena (the corrected Keep Lab "
                                  "build; skips intro and menu like --quickstart)");
  auto* o_spell_lab =
      cli.add_option("--spell-lab", spell_lab,
                     "Dev spell gallery: boot into the arena as CLASS (wizard|psionic| eldritch|healer) at level 25 "
                     "with no bots and a target dummy, cycling every spellbook slot automatically (see spell_lab). "
                     "Also settable via BRINDLEMAR_SPELL_LAB. Combine with --level to gallery a partial spellbook, "
                     "--map to gallery on another arena")
          ->type_name("CLASS");
  // The class has no validator, so any text passes and is stored as typed; the same holds for
  // --spell-lab, --map and --difficulty.
  auto* o_class = cli.add_option("--class", class_name,
                                 "Local player's class for --quickstart runs (wizard|psionic|eldritch| healer). The "
                                 "menu picks this in the normal flow")
                      ->type_name("CLASS");
  auto* o_level = cli.add_option("--level", level,
                                 "Local player's starting level, 1-30 (gates the spellbook; the original ladder tops "
                                 "out at 24). The menu picks this in the normal flow")
                      ->type_name("LEVEL")
                      ->check(whole_number(0, 255, "1-30"));
  auto* o_map = cli.add_option("--map", map,
                               "Arena to load: demo|keep|temple|ruins|glacier|duel. Also settable via "
                               "BRINDLEMAR_MAP; the arena menu selects this in normal play")
                    ->type_name("MAP");
  auto* o_solo = cli.add_flag("--solo", a.solo,
                              "Solo mode: drop straight into the chosen map ALONE — no bots, no server. Combine with "
                              "--map, --level and --class; nodes, pools and respawns behave as in a normal local "
                              "match (see solo). The menu's \"Solo\" panel is the equivalent in-UI flow");
  auto* o_difficulty =
      cli.add_option("--difficulty", difficulty,
                     "Bot behaviour difficulty (very-easy|easy|medium|hard) for --quickstart runs — e.g. the "
                     "offline 1v1 duel's opposing bot. The menu picks this in the normal flow; bot stats are never "
                     "changed")
          ->type_name("DIFFICULTY");
  auto* o_team = cli.add_option("--team", team, "Local player's team (red|blue|yellow) for offline matches; default red")
                     ->type_name("TEAM")
                     ->check(check_team);
  auto* o_teams = cli.add_option("--teams", teams, "Teams fielded offline: 3 (the source default) or 2")
                      ->type_name("N")
                      ->check(whole_number(2, 3, "2-3"));
  // Only the team name is checked here. "--vs blue" alone leaves `teams` empty in Args, so a
  // reader of Args has to look at `vs` as well.
  auto* o_vs = cli.add_option("--vs", vs,
                              "The opposing team of a 2-team match (red|blue|yellow, not your own); implies --teams "
                              "2. Default: the team after yours (red→blue→yellow)")
                   ->type_name("TEAM")
                   ->check(check_team);
  auto* o_team_size =
      cli.add_option("--team-size", team_size, "Characters per team, you included (1-8); bots fill the rest. Default 3")
          ->type_name("N")
          ->check(whole_number(1, 8, "1-8"));
  auto* o_passive_bots =
      cli.add_flag("--passive-bots", a.passive_bots, "Enemy bots spawn, take damage, die and respawn but never act");

  // Conflicts hold both ways (CLI11 records them on both options); requirements bind only an option
  // that was given.
  for (CLI::Option* other : {o_connect, o_listen, o_quickstart, o_spell_lab, o_solo, o_avatar_lab, o_glacier_lab,
                             o_keep_lab, o_map, o_class, o_level}) {
    // Both review modes stand apart from every way of starting or shaping a match in this list, so
    // a new option of that kind belongs in the list too.
    o_rune_review->excludes(other);
    o_rune_motion_review->excludes(other);
  }
  o_rune_motion_review->excludes(o_rune_review);
  o_rune_trigger_review->needs(o_rune_review);
  o_rune_pip_review->needs(o_rune_review);
  // Requirements form a chain: --rune-pip-layout needs --rune-pip-review, which in turn needs
  // --rune-review, so a layout is accepted only when all three are given.
  o_rune_pip_layout->needs(o_rune_pip_review);
  o_rune_pip_candidate->needs(o_rune_pip_review);
  o_rune_review_team->needs(o_rune_pip_review);
  o_rune_motion_review_output->needs(o_rune_motion_review);
  o_rune_motion_envelope->needs(o_rune_motion_review);
  for (CLI::Option* other : {o_map, o_connect, o_avatar_lab}) o_glacier_lab->excludes(other);
  // The glacier option is listed here and not in the loop above, since one entry covers the pair
  // in both directions.
  for (CLI::Option* other : {o_map, o_connect, o_avatar_lab, o_glacier_lab}) o_keep_lab->excludes(other);
  // --map, --level and --class are left out because solo mode is meant to be combined with them.
  for (CLI::Option* other : {o_connect, o_avatar_lab, o_spell_lab}) o_solo->excludes(other);
  (void)o_passive_bots;

  // CLI11 parses the last argument first when given a vector; hand it over in reverse.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  // A request for help also arrives as a ParseError, with exit code 0, so it takes the same way
  // out as a refused command line.
  try {
    cli.parse(reversed);
  } catch (const CLI::ParseError& e) {
    // CLI11 writes into these streams instead of the console: help goes to the first, error text
    // to the second, and the caller gets both as strings.
    std::ostringstream out, err;
    const int code = cli.exit(e, out, err);
    // Every refused command line ends with the usual usage status.
    return ParseStop{code == 0 ? 0 : 2, out.str(), err.str()};
  }

  auto text = [](CLI::Option* o, const std::string& v) { return o->count() ? std::optional<std::string>(v) : std::nullopt; };
  // The count tells an absent option from a zero: "--level 0" gives 0, no --level gives none. The
  // narrowing loses nothing, because the validators keep levels within 0 to 255 and the other
  // numbers within 8.
  auto byte = [](CLI::Option* o, int v) {
    return o->count() ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(v)) : std::nullopt;
  };
  auto team_of = [](CLI::Option* o, const std::string& v) -> std::optional<sim::Team> {
    if (!o->count()) return std::nullopt;
    // std::get would throw if parse_team had returned an error. It cannot here, because check_team
    // has already refused such text during the parse; an option passed to this helper therefore
    // needs that validator.
    return std::get<sim::Team>(parse_team(v));
  };
  // From here on the parse has succeeded, so validators and relations hold for each value copied.
  // A new valued option needs its own line in this block, or its value stays behind in the local
  // variable.
  a.rune_review = text(o_rune_review, rune_review);
  a.rune_review_spell = text(o_rune_review_spell, rune_review_spell);
  if (o_rune_review_output->count()) a.rune_review_output = std::filesystem::path(rune_review_output);
  a.rune_pip_layout = text(o_rune_pip_layout, rune_pip_layout);
  a.rune_pip_candidate = text(o_rune_pip_candidate, rune_pip_candidate);
  a.rune_review_team = text(o_rune_review_team, rune_review_team);
  a.rune_motion_review = text(o_rune_motion_review, rune_motion_review);
  if (o_rune_motion_review_output->count())
    a.rune_motion_review_output = std::filesystem::path(rune_motion_review_output);
  if (o_rune_motion_envelope->count()) a.rune_motion_envelope = rune_motion_envelope;
  a.connect = text(o_connect, connect);
  a.spell_lab = text(o_spell_lab, spell_lab);
  a.class_name = text(o_class, class_name);
  a.level = byte(o_level, level);
  a.map = text(o_map, map);
  a.difficulty = text(o_difficulty, difficulty);
  a.team = team_of(o_team, team);
  a.teams = byte(o_teams, teams);
  a.vs = team_of(o_vs, vs);
  a.team_size = byte(o_team_size, team_size);
  return a;
}

}  // namespace brindlemar::client
