/*
 * Turns the parsed options into the match choices and then into app resources. The first function
 * checks the values one after another and returns at the first refusal, so a caller gets either a
 * complete set or one error; the second inserts what is present and checks nothing itself. Values
 * left empty on the way insert no resource.
 */
#include "client/base/start_choices.hpp"

#include <fmt/format.h>

#include <string>

#include "client/base/match_choices.hpp"
#include "core/text_num.hpp"
#include "sim/map/map_names.hpp"

namespace brindlemar::client {

std::optional<sim::ClassKind> class_from_name(std::string_view name) {
  const std::string lower = core::ascii_lowercase(name);
  if (lower == "wizard") return sim::ClassKind::Wizard;
  if (lower == "psionic") return sim::ClassKind::Psionic;
  if (lower == "eldritch") return sim::ClassKind::Eldritch;
  if (lower == "healer") return sim::ClassKind::Healer;
  return std::nullopt;
}

Startup<StartChoices> start_choices(const Args& args, const Env& env) {
  StartChoices c;

  // The option wins over the environment, which is read only when --map is absent. The view points
  // into the caller's strings, so nothing is copied.
  std::optional<std::string_view> map_text = args.map;
  if (!map_text) map_text = env.text(core::Knob::Map);
  if (map_text) {
    c.map = sim::map_from_name(*map_text);
    if (!c.map)
      return StartupError(fmt::format("--map/BRINDLEMAR_MAP: unknown map '{}' ({})",
                                      core::ascii_lowercase(*map_text), sim::kMapNamesHint));
  }
  // The lab flags replace a map chosen by name, but only after that name was checked: an unknown
  // map is refused even with a lab flag. With both flags the keep lab wins, being assigned last.
  if (args.glacier_lab) c.map = sim::MapId::DiderGlacier;
  if (args.keep_lab) c.map = sim::MapId::VezuviroKeepLab;

  if (args.class_name) {
    c.class_kind = class_from_name(*args.class_name);
    if (!c.class_kind)
      return StartupError(fmt::format("--class: unknown class '{}' (wizard|psionic|eldritch|healer)", *args.class_name));
  }
  if (args.level) {
    // Both ends are allowed: 1 and 30 pass, 0 and 31 are refused.
    if (*args.level < 1 || *args.level > 30)
      return StartupError(fmt::format("--level: {} is out of range (1-{})", *args.level, 30));
    c.level = args.level;
  }

  if (!args.vs) {
    c.team = args.team;
    c.team_count = args.teams;
  } else {
    if (args.teams == 3) return StartupError("--vs picks the opponent of a 2-team match; it cannot combine with --teams 3");
    // Red stands in for an absent --team only for this comparison, so --vs red alone is refused;
    // c.team itself stays empty.
    const sim::Team own = args.team.value_or(sim::Team::Red);
    if (*args.vs == own)
      return StartupError(
          fmt::format("--vs: {} is your own team; pick another (red|blue|yellow)", sim::name_of(own)));
    c.opponent = args.vs;
    c.team = args.team;
    // An opponent implies a 2-team match, so the count is set even when --teams was not given.
    c.team_count = args.teams.value_or(2);
  }

  c.team_size = args.team_size;
  c.passive_opponents = args.passive_bots;

  if (args.difficulty) {
    c.difficulty = sim::Difficulty::from_name(*args.difficulty);
    if (!c.difficulty)
      return StartupError(
          fmt::format("--difficulty: unknown difficulty '{}' (very-easy|easy|medium|hard)", *args.difficulty));
  }
  return c;
}

void insert_start_choices(engine::app::App& app, const StartChoices& c) {
  if (c.map) app.insert_resource(ChosenMap{*c.map});
  if (c.class_kind) app.insert_resource(ChosenClass{*c.class_kind});
  if (c.level) app.insert_resource(ChosenLevel{*c.level});
  if (c.opponent) app.insert_resource(ChosenOpponent{*c.opponent});
  if (c.team) app.insert_resource(ChosenTeam{*c.team});
  if (c.team_count) app.insert_resource(ChosenTeamCount{*c.team_count});
  if (c.team_size) app.insert_resource(ChosenTeamSize{*c.team_size});
  // Inserted only when true, so a system must take the resource's absence as not passive.
  if (c.passive_opponents) app.insert_resource(PassiveOpponents{true});
  if (c.difficulty) app.insert_resource(*c.difficulty);
}

}  // namespace brindlemar::client
