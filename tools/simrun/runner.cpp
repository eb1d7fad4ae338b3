/*
 * Plays an offline match between bots, one tick after another with no waiting, and turns the
 * outcome into a JSON summary. play_match first brings the request into range with as_played, has
 * match_setup build the arena and the bots, then steps the run and after each tick compares pools,
 * nodes and bot positions with the tick before. These running figures are locals of play_match, so
 * one match leaves nothing behind for the next. Wall-clock timings stay outside the summary until
 * report_json merges them, which keeps the summary repeatable. describe_fixed_step stands apart:
 * it builds an app only to print its schedules.
 */
#include "tools/simrun/runner.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "data/spellbook.hpp"
#include "engine/app/app.hpp"
#include "sim/cast.hpp"
#include "sim/duel.hpp"
#include "sim/map/arena_traits.hpp"
#include "sim/map/map_def.hpp"
#include "sim/map/map_names.hpp"
#include "sim/match_run.hpp"
#include "sim/match_setup.hpp"
#include "sim/nav.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/roster.hpp"
#include "sim/sim_plugin.hpp"
#include "tools/simrun/bot_motion.hpp"

namespace brindlemar::simrun {

namespace {

using namespace brindlemar::sim;
using core::json::Array;
using core::json::Object;
using core::json::Value;
using engine::ecs::Entity;

// Indexed by Difficulty::value masked with 3, so the order must follow the difficulty values and
// the table must keep four entries.
constexpr std::string_view kDifficultyNames[] = {"VeryEasy", "Easy", "Medium", "Hard"};

// Beside the team's spawn site, on the nearest passable tile; the duel's bots stand on the site.
Vec3 placement(const MapDef& map, Team team, std::uint8_t number) {
  // The spawn list is indexed by the team's numeric value.
  const Vec3 s = map.spawns[static_cast<std::uint8_t>(team)];
  if (is_duel_arena(map.id)) return s;
  const Vec3 desired = formation_spot(map, team, number);
  if (!map.grid) return desired;
  // The formation spot may fall on a blocked tile. When the snap finds no passable tile either,
  // the bot shares the bare spawn site.
  if (const auto snapped = snap_to_passable(*map.grid, desired)) return *snapped;
  return s;
}

// On the duel arena the match is the offline duel, one bot against one, as the game plays it
// whatever the team choices; otherwise every team fields its bots with their spells from the
// content. The bots' navigation is built here, before the first tick is timed.
MatchSetup match_setup(const MatchSpec& spec, const data::GameContent& content) {
  std::vector<Team> teams{Team::Red, Team::Blue};
  if (spec.teams >= 3) teams.push_back(Team::Yellow);
  // play_match passes sizes already in range; the clamp holds for any other caller too, turning 0
  // into 1 and 12 into 8.
  const std::uint8_t size = std::clamp<std::uint8_t>(spec.team_size, 1, 8);

  if (is_duel_arena(spec.map)) {
    // Only the time limit, difficulty and level are taken from the spec here; the teams and team
    // size asked for have no effect on a duel.
    DuelConfig config;
    config.time_limit = spec.time_limit;
    config.teams = {Team::Red, Team::Blue};
    config.fill_bots = true;
    config.difficulty = spec.difficulty;
    config.slots = 2;
    config.level = spec.level;
    MatchSetup setup = duel_setup(config);
    // The config above carries no seed, so it is put on the finished setup; without this line the
    // requested seed would not reach the duel.
    setup.seed = spec.seed;
    setup.teams = {Team::Red, Team::Blue};
    nav::prepare(setup.map);
    return setup;
  }

  MatchSetup setup;
  setup.map = map_def(spec.map);
  setup.seed = spec.seed;
  setup.time_limit = spec.time_limit;
  setup.difficulty = spec.difficulty;
  setup.teams = teams;
  // This has to follow the assignment of setup.map, since it works on that map.
  nav::prepare(setup.map);
  // The class draw is seeded from the match seed, so the same seed fields the same classes in the
  // same seats.
  ClassDraw draw{class_draw_seed(spec.seed)};
  for (const RosterBot& r : bot_roster(ActiveTeams::from_teams(teams), size, std::nullopt, draw)) {
    const data::ClassDef* def = content.find_class(r.class_kind);
    SpellBook book = data::spellbook_for(content.classes, r.class_kind, spec.level);
    // The place in the book of the spell the bot starts with. It can lie past the end, for
    // instance when the book is empty, and then the fallback spell is equipped.
    const std::size_t lead = data::bot_lead_slot(content.classes, r.class_kind, spec.level);
    // Taken out of the book before the book is moved into the loadout below; reading it afterwards
    // would find a moved-from book.
    EquippedSpell equipped = lead < book.spells.size() ? book.spells[lead] : combat::fallback_spell();
    const PlayerSpawn player{r.team, r.class_kind, spec.level, placement(setup.map, r.team, r.number),
                             def ? def->power_regen : 8.0f};
    // The lead slot is stored in one byte. An index above 255 becomes 0 rather than wrapping, as
    // 300 would wrap to 44.
    setup.players.push_back(MatchPlayer{
        player, BotRole{r.home_guard, false},
        Loadout{std::move(book), std::move(equipped), static_cast<std::uint8_t>(lead < 256 ? lead : 0)}});
  }
  return setup;
}

std::string_view phase_name(const MatchPhase& p) {
  // Indexed by the phase's tag, so the names must stand in the order of MatchPhase's alternatives.
  constexpr std::string_view names[] = {"Running", "VictoryCountdown", "Ended"};
  return names[p.tag()];
}

}  // namespace

MatchSpec as_played(MatchSpec spec) {
  // The duel's 2 and 1 pass unchanged through the range checks below, so both paths share them.
  if (is_duel_arena(spec.map)) {
    spec.teams = 2;
    spec.team_size = 1;
  }
  // Anything below 3, including 0, plays as two teams, and anything above as three.
  spec.teams = spec.teams >= 3 ? 3 : 2;
  spec.team_size = std::clamp<std::uint8_t>(spec.team_size, 1, 8);
  return spec;
}

std::size_t player_count(const MatchSpec& spec) {
  const MatchSpec played = as_played(spec);
  return std::size_t{played.teams} * played.team_size;
}

std::optional<MapId> map_from_name(std::string_view name) {
  // Tested before the game's own lookup, and in this exact spelling only; other names go on to the
  // game's table.
  if (name == kOriginalKeep) return MapId::VezuviroKeep;
  return sim::map_from_name(name);
}

std::string_view map_short_name(MapId id) {
  const ArenaTraits* row = arena_traits(id);
  if (!row) return "?";
  // The first typed name is one that map_from_name reads back to the same arena.
  if (!row->typed_names.empty()) return row->typed_names.front();
  // The one arena no player picks by name is the keep on its original grid, which this tool plays.
  return id == MapId::VezuviroKeep ? kOriginalKeep : row->name;
}

MatchReport play_match(const MatchSpec& asked, const data::GameContent& content, bool measure) {
  // From here on only the corrected spec is used, so the summary states what was played: a duel
  // asked for as 3 teams of 8 reports 2 teams of 1.
  const MatchSpec spec = as_played(asked);
  MatchRun run(match_setup(spec, content));
  auto& world = run.world();

  std::uint64_t pool_changes = 0, node_points_lost = 0;
  double distance = 0.0;
  std::unordered_map<Entity, Vec3> last;
  BotMotion motion;
  // Last tick's pool owners and node biases, held by position in the query. The comparison relies
  // on the query visiting the same entities in the same order each tick.
  std::vector<std::optional<Team>> owners;
  std::vector<std::uint8_t> biases;
  auto snapshot = [&](bool count) {
    std::size_t p = 0;
    for (const Pool& pool : engine::ecs::query<const Pool&>(world)) {
      // A pool seen for the first time is stored with its present owner, so the comparison below
      // finds no change.
      if (p >= owners.size()) owners.push_back(pool.owner);
      // Having no owner is a value of its own here: red to none to blue, seen on separate ticks,
      // counts as two changes.
      if (count && owners[p] != pool.owner) ++pool_changes;
      owners[p++] = pool.owner;
    }
    std::size_t n = 0;
    for (const BiasNode& node : engine::ecs::query<const BiasNode&>(world)) {
      if (n >= biases.size()) biases.push_back(node.bias);
      // Only drops are added, and a later rise does not cancel them: a bias going 100, 97, 99, 95
      // loses 3 + 4 = 7 points.
      if (count && node.bias < biases[n]) node_points_lost += biases[n] - node.bias;
      biases[n++] = node.bias;
    }
  };
  // Stores the state before the first tick without counting, so that changes made by the first
  // tick itself are caught.
  snapshot(false);

  std::vector<double> times;
  // A victory countdown running at the time limit still finishes; past a minute more the run stops
  // and reports the phase it reached.
  const auto limit_ticks = static_cast<std::uint64_t>(std::ceil(std::max(spec.time_limit, 0.0f) * 60.0f)) + 3600;
  MatchReport report;
  while (!world.resource<MatchState>().ended() && report.ticks < limit_ticks) {
    // The clock encloses the step alone; the bookkeeping after it does not weigh on the tick
    // times.
    const auto t0 = std::chrono::steady_clock::now();
    run.step();
    const auto t1 = std::chrono::steady_clock::now();
    if (measure) times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    ++report.ticks;
    snapshot(true);
    for (auto [e, team, at, health, nav, casting, ghost] :
         engine::ecs::query<Entity, const Team&, const engine::scene::Transform&, const Health&, const BotNav&,
                            engine::ecs::Has<Casting>, engine::ecs::Has<Respawning>, engine::ecs::With<Bot>>(world)) {
      // try_emplace leaves an existing entry alone. For a bot not seen before it stores the
      // present position, so the first displacement is zero.
      const auto [it, fresh] = last.try_emplace(e, at.translation);
      const Vec3 d = at.translation - it->second;
      // This total takes in each displacement, jumps at death and respawn included, so it can
      // exceed the walked figures that motion keeps per bot.
      if (!fresh) distance += std::sqrt(static_cast<double>(d.x * d.x + d.y * d.y + d.z * d.z));
      it->second = at.translation;
      // A respawning bot counts as not alive even if its health is above zero.
      const bool alive = health.current > 0.0f && !ghost;
      motion.observe(e,
                     BotSample{team, at.translation, ghost, wants_to_move(at.translation, nav.goal, alive, casting),
                               nav.replan_timer},
                     1.0 / 60.0);
    }
  }

  // A match that is over before its first tick leaves no samples, and the median and maximum below
  // need at least one.
  if (measure && !times.empty()) {
    TickTimes tt;
    for (double t : times) tt.total_s += t * 1e-6;
    // Each time is paired with its tick number before the times are sorted below, because the sort
    // loses the link between the two.
    std::vector<std::pair<std::uint64_t, double>> indexed;
    for (std::size_t i = 0; i < times.size(); ++i) indexed.emplace_back(i + 1, times[i]);
    // Only the five slowest are put in order; the rest stay unsorted and are cut off by the
    // resize.
    std::partial_sort(indexed.begin(), indexed.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, indexed.size())),
                      indexed.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    indexed.resize(std::min<std::size_t>(5, indexed.size()));
    tt.slowest = std::move(indexed);
    std::sort(times.begin(), times.end());
    // With an even number of samples this is the upper of the two middle ones.
    tt.median_us = times[times.size() / 2];
    // For 200 samples the index is 198, the second slowest.
    tt.p99_us = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    tt.max_us = times.back();
    report.times = tt;
  }

  const MatchState& state = world.resource<MatchState>();
  Object match{{"phase", phase_name(state.phase)}, {"elapsed", state.elapsed}};
  // The winner is null both for a match that ended without one and for a match stopped before it
  // ended; the phase tells the two apart.
  if (const auto* end = state.phase.get_if<MatchPhase::Ended>())
    match.set("winner", end->winner ? Value(name_of(*end->winner)) : Value(nullptr));
  else
    match.set("winner", nullptr);

  // One entry for each team value. A team that is not playing stays at zero, so the sums over all
  // three remain right in a match of two teams.
  std::array<std::uint64_t, 3> kills{}, deaths{};
  for (auto [team, score] : engine::ecs::query<const Team&, const Score&, engine::ecs::With<Player>>(world)) {
    kills[static_cast<std::uint8_t>(team)] += score.kills;
    deaths[static_cast<std::uint8_t>(team)] += score.deaths;
  }
  Array per_team;
  for (Team t : kTeams) {
    if (!world.resource<ActiveTeams>().contains(t)) continue;
    Object o{{"team", name_of(t)}, {"kills", kills[static_cast<std::uint8_t>(t)]},
             {"deaths", deaths[static_cast<std::uint8_t>(t)]}};
    // A team's own node is the one whose id equals the team's number. If there is none, the key is
    // left out.
    for (const BiasNode& node : engine::ecs::query<const BiasNode&>(world))
      if (node.id == static_cast<std::uint8_t>(t)) o.set("node_bias", node.bias);
    per_team.push_back(std::move(o));
  }
  Array pools;
  for (const Pool& pool : engine::ecs::query<const Pool&>(world)) {
    pools.push_back(Object{{"id", pool.id},
                           {"owner", pool.owner ? Value(name_of(*pool.owner)) : Value(nullptr)},
                           {"bias", pool.bias}});
  }

  // Kills and deaths are summed from the players' scores, while kill_messages and casts come from
  // the run's own tally, so the two countings can be compared.
  report.summary = Object{
      {"map", map_short_name(spec.map)},
      {"teams", spec.teams},
      {"team_size", spec.team_size},
      {"level", spec.level},
      {"difficulty", kDifficultyNames[spec.difficulty.value & 3]},
      {"seed", spec.seed},
      {"time_limit", spec.time_limit},
      {"ticks", report.ticks},
      {"match", std::move(match)},
      {"kills", kills[0] + kills[1] + kills[2]},
      {"deaths", deaths[0] + deaths[1] + deaths[2]},
      {"kill_messages", run.tally().deaths},
      {"casts", run.tally().casts},
      {"captures", Object{{"pool_owner_changes", pool_changes}, {"node_bias_points_lost", node_points_lost}}},
      {"bot_distance", distance},
      {"bots", motion.report()},
      {"bots_stuck_over_30s", motion.stuck_longer_than(30.0)},
      {"per_team", std::move(per_team)},
      {"pools", std::move(pools)},
  };
  return report;
}

std::string describe_fixed_step() {
  using namespace engine::app;
  // The app is built only so that the plugin registers its systems; it is not run and no match is
  // set up.
  App app;
  app.add_plugins(SimPlugin{});
  std::string out;
  // The text follows the order of this list, and schedules without systems are passed over.
  for (const ScheduleLabel& label : {to_schedule(FixedFirst), to_schedule(FixedPreUpdate), to_schedule(FixedUpdate),
                                     to_schedule(FixedPostUpdate), to_schedule(FixedLast)}) {
    Schedule& schedule = app.schedule(label);
    if (!schedule.empty()) out += schedule.describe();
  }
  return out;
}

std::string report_json(const MatchReport& report, bool pretty) {
  // Works on a copy, so adding the timings leaves the report's summary as it was.
  Value out = report.summary;
  if (report.times) {
    const TickTimes& t = *report.times;
    // Ticks turned into match time: 1800 ticks are 30 s, and if they took 0.5 s of wall time the
    // speed is 60.
    const double match_s = static_cast<double>(report.ticks) / 60.0;
    out["timing"] = Object{{"tick_median_us", t.median_us},
                           {"tick_p99_us", t.p99_us},
                           {"tick_max_us", t.max_us},
                           {"wall_s", t.total_s},
                           {"speed_vs_real_time", t.total_s > 0.0 ? match_s / t.total_s : 0.0}};
    Array slowest;
    for (const auto& [tick, us] : t.slowest) slowest.push_back(Array{tick, us});
    out["timing"]["slowest_ticks"] = std::move(slowest);
  }
  core::json::WriteOptions options;
  options.pretty = pretty;
  // Keeps the keys in the order play_match set them, so that equal matches give equal text.
  options.insertion_order = true;
  return core::json::write(out, options) + "\n";
}

}  // namespace brindlemar::simrun
