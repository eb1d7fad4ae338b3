/*
 * Checks how a match moves from running through a victory countdown to its end, and how its nodes,
 * pools, start settings and mirrored state are set up. The transition tests build a fresh SimApp,
 * put nodes with chosen biases into it, overwrite the MatchState resource and then step the whole
 * simulation, so they see the rules as the schedule runs them. The order matters there: nodes,
 * active teams and state must be in place before the step that is judged. Text parsing, the clock
 * seed, the run condition and the mirroring are called directly, without a schedule. Environment
 * variables and the default logger are shared by the whole process, so two scope guards put them
 * back after each row.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "sim/ecs.hpp"
#include "sim/match.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/tests/sim_app.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using Phase = MatchPhase;

namespace {

// The float nearest to 1/60. It has to equal the simulation's fixed step bit for bit, because
// clocks and countdowns are compared with EXPECT_EQ.
constexpr float kDt = 0.016666668f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Negative, so it can't collide with a real bias, which is stored in a std::uint8_t.
constexpr int kNoNode = -1;

// Nexus nodes of the demo arena with the given biases (kNoNode: that team has none).
std::array<Entity, 3> nodes_with(SimApp& sim, std::array<int, 3> bias) {
  // All three nodes are spawned first and then adjusted, so index i stays the team's number even
  // when a team ends up without a node. The returned array still holds the ids of despawned nodes;
  // look up only those that were given a bias.
  const auto nodes = sim.with_commands([&](auto& cmd) { return spawn_team_nodes(cmd, map_def(MapId::DemoArena)); });
  for (int i = 0; i < 3; ++i) {
    if (bias[i] == kNoNode) sim.world().despawn(nodes[i]);
    else sim.get<BiasNode>(nodes[i]).bias = static_cast<std::uint8_t>(bias[i]);
  }
  return nodes;
}

// Readable phase for failure messages. The last branch dereferences the Ended alternative
// unchecked, so a further kind of phase needs its own branch before it.
std::string phase_text(const MatchPhase& p) {
  if (p.is<Phase::Running>()) return "Running";
  if (const auto* c = p.get_if<Phase::VictoryCountdown>())
    return fmt::format("VictoryCountdown({}, {})", c->team, c->remaining);
  const auto& w = p.get_if<Phase::Ended>()->winner;
  return w ? fmt::format("Ended({})", *w) : "Ended(none)";
}

// Runs `ticks` more steps at most; the number taken until the match ended, or 0.
int steps_until_ended(SimApp& sim, int ticks) {
  // Counting starts at 1 because the phase is looked at only after a step; that leaves 0 free to
  // mean that the match did not end.
  for (int i = 1; i <= ticks; ++i) {
    sim.step();
    if (sim.res<MatchState>().ended()) return i;
  }
  return 0;
}

}  // namespace

TEST(UpdateMatchState, OneStepTransitions) {
  const std::array<bool, 3> all{true, true, true};
  // One step from `before` must give `want`. Bias and active flags are indexed by team: 0 is Red,
  // 1 is Blue, 2 is Yellow.
  struct Case {
    const char* name;
    MatchPhase before;
    std::array<int, 3> bias;
    std::array<bool, 3> active;
    bool past_limit;
    MatchPhase want;
  };
  // At most one transition happens per step. A countdown that starts shows the full 29 s, with no
  // tick taken off yet, and a countdown for the wrong team first falls back to Running instead of
  // switching to the team that stands. A bias of 0 means fallen, while 8 is already enough to
  // stand again.
  const Case cases[] = {
      {"a lone standing team starts the countdown", Phase::Running{}, {0, 0, 40}, all, false,
       Phase::VictoryCountdown{Team::Yellow, 29.0f}},
      {"all standing", Phase::Running{}, {40, 40, 40}, all, false, Phase::Running{}},
      {"two standing, one fallen", Phase::Running{}, {0, 40, 40}, all, false, Phase::Running{}},
      {"the time limit ends without a winner", Phase::Running{}, {40, 40, 40}, all, true, Phase::Ended{}},
      {"all fallen: only the limit ends it", Phase::Running{}, {0, 0, 0}, all, true, Phase::Ended{}},
      {"the countdown starts before the limit is looked at", Phase::Running{}, {0, 0, 40}, all, true,
       Phase::VictoryCountdown{Team::Yellow, 29.0f}},
      {"the countdown counts down", Phase::VictoryCountdown{Team::Yellow, 10.0f}, {0, 0, 40}, all, false,
       Phase::VictoryCountdown{Team::Yellow, 10.0f - kDt}},
      {"the countdown runs past the limit", Phase::VictoryCountdown{Team::Yellow, 10.0f}, {0, 0, 40}, all, true,
       Phase::VictoryCountdown{Team::Yellow, 10.0f - kDt}},
      {"the countdown ends with a winner", Phase::VictoryCountdown{Team::Yellow, kDt}, {0, 0, 40}, all, false,
       Phase::Ended{Team::Yellow}},
      {"a risen Nexus cancels it", Phase::VictoryCountdown{Team::Yellow, 10.0f}, {8, 0, 40}, all, false,
       Phase::Running{}},
      {"cancelled past the limit: ends only next tick", Phase::VictoryCountdown{Team::Yellow, 10.0f}, {40, 40, 40},
       all, true, Phase::Running{}},
      {"another team's countdown is dropped", Phase::VictoryCountdown{Team::Red, 10.0f}, {0, 0, 40}, all, false,
       Phase::Running{}},
      {"an inactive team's standing node does not count", Phase::Running{}, {40, 0, 40}, {true, true, false}, false,
       Phase::VictoryCountdown{Team::Red, 29.0f}},
      {"a team without a node counts neither way", Phase::Running{}, {kNoNode, 0, 40}, all, false,
       Phase::VictoryCountdown{Team::Yellow, 29.0f}},
      {"no nodes at all", Phase::Running{}, {kNoNode, kNoNode, kNoNode}, all, false, Phase::Running{}},
      {"no nodes at all, past the limit", Phase::Running{}, {kNoNode, kNoNode, kNoNode}, all, true, Phase::Ended{}},
      {"ended stays ended", Phase::Ended{Team::Blue}, {0, 40, 0}, all, false, Phase::Ended{Team::Blue}},
  };
  for (const auto& c : cases) {
    SimApp sim;
    nodes_with(sim, c.bias);
    sim.res<ActiveTeams>().flags = c.active;
    // The clock starts at 100 s. With a limit of 100 the step takes it to 100 + kDt and past the
    // limit; with 3600 the limit plays no part.
    sim.res<MatchState>() = MatchState{c.before, 100.0f, c.past_limit ? 100.0f : 3600.0f};
    sim.step();
    const MatchState& s = sim.res<MatchState>();
    EXPECT_EQ(s.phase, c.want) << c.name << ": got " << phase_text(s.phase);
    // The clock also advances on the step that ends the match or changes the phase; it stands
    // still only if the match had ended before the step.
    EXPECT_EQ(s.elapsed, c.before.is<Phase::Ended>() ? 100.0f : 100.0f + kDt) << c.name;
  }
}

// Deliberate, not a slip: the victory countdown is 29 s, not 30.
TEST(UpdateMatchState, VictoryCountdownIs29Seconds) {
  SimApp sim;
  const auto nodes = nodes_with(sim, {0, 0, 40});
  // This step only starts the countdown, so it isn't part of the tick count below.
  sim.step();
  ASSERT_EQ(sim.res<MatchState>().phase, (Phase::VictoryCountdown{Team::Yellow, 29.0f}));
  // 29 s at 60 steps a second are 1740 steps. Repeated float subtraction can shift the end by a
  // step, hence the range from 1739 to 1741.
  const int ticks = steps_until_ended(sim, 2000);
  EXPECT_GE(ticks, 1739);
  EXPECT_LE(ticks, 1741);
  EXPECT_EQ(sim.res<MatchState>().phase, (Phase::Ended{Team::Yellow}));
  // Waiting out the countdown leaves the winner's own node as it was.
  EXPECT_EQ(sim.get<BiasNode>(nodes[2]).bias, 40);
}

TEST(UpdateMatchState, ACountdownStartedBeforeTheLimitRunsToItsEnd) {
  SimApp sim;
  nodes_with(sim, {0, 0, 40});
  // The countdown starts at about 50 s and needs 29 s, so it crosses the limit at 60 and ends near
  // 79. If the limit cut it short, there would be no winner and the clock would read about 60.
  sim.res<MatchState>().limit = 60.0f;
  sim.res<MatchState>().elapsed = 50.0f;
  ASSERT_GT(steps_until_ended(sim, 2000), 0);
  EXPECT_EQ(sim.res<MatchState>().phase, (Phase::Ended{Team::Yellow}));
  EXPECT_NEAR(sim.res<MatchState>().elapsed, 79.0f, 0.05f);
}

TEST(UpdateMatchState, EndedFreezesTheClock) {
  SimApp sim;
  nodes_with(sim, {40, 40, 40});
  sim.res<MatchState>().limit = 1.0f;
  // Sixty steps of 1/60 s add up to 1 s only within float rounding, so the limit may be reached
  // one step later.
  const int ticks = steps_until_ended(sim, 100);
  EXPECT_GE(ticks, 60);
  EXPECT_LE(ticks, 61);
  // Copied by value, so the comparison after ten more steps covers the elapsed time and the limit
  // as well as the phase.
  const MatchState ended = sim.res<MatchState>();
  EXPECT_EQ(ended.phase, Phase::Ended{});
  sim.step(10);
  EXPECT_EQ(sim.res<MatchState>(), ended);
}

// Deliberate, not a slip: BRINDLEMAR_MATCH_LIMIT_SECS takes "inf" and "NaN", and either means no limit.
TEST(UpdateMatchState, InfiniteOrNaNLimitNeverEnds) {
  for (float limit : {kInf, kNaN}) {
    SimApp sim;
    // The clock is already at 1e9 s, so a limit that fell back to a finite default such as 3600
    // would end the match on the first step.
    sim.res<MatchState>() = MatchState{Phase::Running{}, 1e9f, limit};
    sim.step(3);
    EXPECT_EQ(sim.res<MatchState>().phase, Phase::Running{}) << limit;
  }
}

TEST(MatchNotEnded, ByPhase) {
  // An empty phase stands for a world without the MatchState resource, which counts as not ended.
  struct Case {
    std::optional<MatchPhase> phase;
    bool want;
  };
  const Case cases[] = {{Phase::Running{}, true},
                        {Phase::VictoryCountdown{Team::Red, 3.0f}, true},
                        {Phase::Ended{}, false},
                        {Phase::Ended{Team::Blue}, false},
                        {std::nullopt, true}};
  for (const auto& c : cases) {
    // The fallback phase only fills the local state; for the absent row no Res is made from it.
    const MatchState state{c.phase.value_or(Phase::Running{}), 0.0f, 3600.0f};
    const engine::ecs::ComponentTicks ticks;
    // The Res is built by hand from the addresses of the two locals above, so the condition can be
    // tested without a world.
    const auto res = c.phase ? std::optional<Res<MatchState>>(Res<MatchState>(&state, &ticks, 0)) : std::nullopt;
    EXPECT_EQ(match_not_ended(res), c.want) << (c.phase ? phase_text(*c.phase) : "absent");
  }
}

TEST(SpawnTeamNodes, OnePerTeamAtTheMapsNodes) {
  for (MapId id : {MapId::DemoArena, MapId::DuelArena}) {
    SimApp sim;
    const MapDef map = map_def(id);
    const auto nodes = sim.with_commands([&](auto& cmd) { return spawn_team_nodes(cmd, map); });
    for (Team t : kTeams) {
      // One number serves as the team's value, the index into the spawned nodes, the index into
      // the map's nodes and the id stored in BiasNode. Nodes start at bias 100.
      const auto i = static_cast<std::uint8_t>(t);
      EXPECT_EQ(*sim.world().get<BiasNode>(nodes[i]), (BiasNode{t, i, 100}));
      EXPECT_EQ(*sim.world().get<engine::scene::Transform>(nodes[i]),
                engine::scene::Transform::from_translation(map.nodes[i]));
    }
    if (id == MapId::DuelArena) {
      EXPECT_EQ(sim.world().get<engine::scene::Transform>(nodes[2])->translation, Vec3(0.0f, 1.0f, 0.0f));
    }
  }
}

TEST(SpawnMapPools, OnePerPoolSiteInListOrder) {
  {
    SimApp sim;
    const auto pools = sim.with_commands([](auto& cmd) { return spawn_map_pools(cmd, map_def(MapId::DuelArena)); });
    // A map without pool sites gives an empty list, not an error.
    EXPECT_TRUE(pools.empty());
  }
  SimApp sim;
  const MapDef glacier = map_def(MapId::DiderGlacier);
  const auto pools = sim.with_commands([&](auto& cmd) { return spawn_map_pools(cmd, glacier); });
  ASSERT_EQ(pools.size(), 18u);
  for (std::size_t i = 0; i < pools.size(); ++i) {
    const PoolSite& site = glacier.pools[i];
    // Site ids are their positions in the map's list, so pool i, its site and its stored id all
    // agree; reordering the list without renumbering it fails here.
    EXPECT_EQ(site.id, i);
    EXPECT_EQ(*sim.world().get<Pool>(pools[i]),
              (Pool{static_cast<std::int16_t>(site.difficulty), site.id, 0, std::nullopt}));
    EXPECT_EQ(sim.world().get<engine::scene::Transform>(pools[i])->translation, site.position);
  }
}

TEST(ResetMatchKnobs, LimitText) {
  struct Case {
    const char* text;
    std::optional<float> want;
  };
  // Stricter than strtof, which would skip the leading blank, stop at the "s" of "60s" and read
  // "0x10" as 16. Here the whole text must be a plain number, with an optional plus sign.
  const Case cases[] = {
      {"60", 60.0f}, {"0.5", 0.5f},          {"1e3", 1000.0f},      {"+90", 90.0f},
      {"inf", kInf}, {" 60", std::nullopt},  {"60 ", std::nullopt}, {"60s", std::nullopt},
      {"", std::nullopt},                    {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(match_limit_from_text(c.text), c.want) << '"' << c.text << '"';
  // Tested apart from the table because NaN compares unequal to itself, so EXPECT_EQ could not
  // match it.
  const auto nan = match_limit_from_text("NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(ResetMatchKnobs, SeedText) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  };
  // Unlike the limit text, blanks around the number are allowed, but only one plus sign and no
  // blank inside. The largest value is 2^64 - 1, and one more is refused rather than wrapped. The
  // literals are split after a hex escape because the escape would otherwise swallow the digits
  // that follow.
  const Case cases[] = {
      {"42", 42},
      {" +42\t", 42},
      {"\xC2\xA0" "42\xE2\x80\x83", 42},  // Unicode white space is trimmed too
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"4 2", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\xFF" "1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(seed_from_text(c.text), c.want) << '"' << c.text << '"';
}

TEST(ResetMatchKnobs, ClockSeed) {
  using namespace std::chrono;
  const system_clock::time_point epoch{};
  struct Case {
    system_clock::duration since;
    std::uint64_t want;
  };
  // Whole seconds go into the upper 32 bits and the nanoseconds of the running second are XORed
  // into the lower ones: 1.5 s gives (1 << 32) ^ 500000000. Nanoseconds stay below 2^32, so the
  // two parts don't overlap. Times before the epoch all give one fixed seed. The rows with 7 and
  // -1 ns need a system_clock that counts nanoseconds, since duration_cast would cut them to zero
  // on a coarser one.
  const Case cases[] = {
      {duration_cast<system_clock::duration>(seconds(5) + nanoseconds(7)), (std::uint64_t{5} << 32) ^ 7},
      {duration_cast<system_clock::duration>(milliseconds(1500)), (std::uint64_t{1} << 32) ^ 500'000'000},
      {system_clock::duration::zero(), 0},
      {duration_cast<system_clock::duration>(nanoseconds(-1)), 1578217939},
      {duration_cast<system_clock::duration>(seconds(-100)), 1578217939},
  };
  for (const auto& c : cases) EXPECT_EQ(clock_seed(epoch + c.since), c.want) << c.since.count();
}

namespace {

// Sets or clears environment variables for one test and restores them afterwards.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    // Copied into a string before the variable is changed, because setenv and unsetenv may
    // invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    // A null value removes the variable, which is not the same as setting it to an empty text.
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~EnvGuard() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Not copied, so the name must outlive the guard; string literals do.
  const char* name_;
  // Empty if the variable was not set before, so that the destructor unsets it instead of leaving
  // an empty value.
  std::optional<std::string> old_;
};

// Collects what the default logger writes while it lives.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    // Message text only, without time or level, so the output can be compared exactly; spdlog
    // still ends each message with a line break.
    sink_->set_pattern("%v");
    spdlog::default_logger()->sinks().push_back(sink_);
  }
  // The logger shares ownership of the sink, which writes to `out_`. It must be taken out here, or
  // later messages would go to a destroyed stream.
  ~LogCapture() {
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
  }
  std::string text() const { return out_.str(); }

 private:
  // Declared before the sink, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace

TEST(StartKnobs, TimeLimitAndSeedFromTheEnvironment) {
  struct Case {
    const char* limit;
    const char* seed;
    float want_limit;
    std::optional<std::uint64_t> want_seed;
    const char* want_log;  // empty: nothing logged
  };
  const Case cases[] = {
      {"60", " 7 ", 60.0f, 7, "match clock shortened to 60 s (BRINDLEMAR_MATCH_LIMIT_SECS)\n"},
      {"0.5", "+8", 0.5f, 8, "match clock shortened to 0.5 s (BRINDLEMAR_MATCH_LIMIT_SECS)\n"},
      {"inf", "9", kInf, 9, "match clock shortened to inf s (BRINDLEMAR_MATCH_LIMIT_SECS)\n"},
      // Deliberate, not a slip: "shortened" even when the limit is longer than the default.
      {"7200", "9", 7200.0f, 9, "match clock shortened to 7200 s (BRINDLEMAR_MATCH_LIMIT_SECS)\n"},
      {" 60", "x", 3600.0f, std::nullopt, ""},
      {nullptr, nullptr, 3600.0f, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    // The guards live for one row, so a null entry really runs with the variable unset and nothing
    // leaks into the next row.
    EnvGuard limit("BRINDLEMAR_MATCH_LIMIT_SECS", c.limit);
    EnvGuard seed("BRINDLEMAR_SEED", c.seed);
    MatchSetup setup;
    // Values that no row expects. They show that both fields are always overwritten: without a
    // usable limit text the result is the default of 3600, not the 1.0 set here.
    setup.time_limit = 1.0f;
    setup.seed = 1;
    LogCapture log;
    apply_start_knobs(setup);
    EXPECT_EQ(setup.time_limit, c.want_limit) << c.limit;
    // Without a usable text the seed is not predictable, so the test can only check that the old
    // value is gone.
    if (c.want_seed) EXPECT_EQ(setup.seed, *c.want_seed);
    else EXPECT_NE(setup.seed, 1u);
    EXPECT_EQ(log.text(), c.want_log);
  }
}

TEST(MirrorMatchState, CopiesAcceptedUpdates) {
  const ActiveTeams all{};
  const ActiveTeams red_blue{{true, true, false}};
  struct Case {
    const char* name;
    MatchStateUpdate update;
    bool accepted;
    MatchPhase want_phase;
    ActiveTeams want_teams;
  };
  // The update's fields are phase code, team, countdown, elapsed, limit and team mask. Codes 0, 1
  // and 2 are running, countdown and ended; mask bit 0 is Red, bit 1 Blue, bit 2 Yellow. The mask
  // 0b1111'1011 keeps only its low three bits, 011, and so gives Red and Blue. The running phase
  // ignores the team number, even 9.
  const Case cases[] = {
      {"running, two teams", {0, 9, 1.0f, 12.0f, 600.0f, 0b011}, true, Phase::Running{}, red_blue},
      {"countdown", {1, 2, 12.5f, 30.0f, 600.0f, 0b111}, true, Phase::VictoryCountdown{Team::Yellow, 12.5f}, all},
      {"countdown without a team is ignored", {1, 3, 12.5f, 30.0f, 600.0f, 0b011}, false, Phase::Running{}, all},
      {"ended with a winner", {2, 1, 0.0f, 30.0f, 600.0f, 0b111}, true, Phase::Ended{Team::Blue}, all},
      {"ended, winner 7 is none", {2, 7, 0.0f, 30.0f, 600.0f, 0b111}, true, Phase::Ended{}, all},
      {"unknown phase is ignored", {3, 0, 0.0f, 30.0f, 600.0f, 0b011}, false, Phase::Running{}, all},
      {"fewer than two teams leave the teams alone", {0, 0, 0.0f, 5.0f, 600.0f, 0b100}, true, Phase::Running{}, all},
      {"other bits are ignored", {0, 0, 0.0f, 5.0f, 600.0f, 0b1111'1011}, true, Phase::Running{}, red_blue},
      {"an unchanged state still counts as an update", {0, 0, 0.0f, 0.0f, 3600.0f, 0b111}, true, Phase::Running{}, all},
  };
  for (const auto& c : cases) {
    engine::ecs::World world;
    world.insert_resource(MatchState{});
    world.insert_resource(ActiveTeams{});
    // Moves on from the tick of the two inserts. Without this both resources would already look
    // changed now, and the tick checks below could not tell a write from none.
    const auto now = world.increment_change_tick();
    const bool accepted =
        mirror_match_state(c.update, world.resource_mut<MatchState>(), world.resource_mut<ActiveTeams>());
    EXPECT_EQ(accepted, c.accepted) << c.name;
    const MatchState& s = world.resource<MatchState>();
    EXPECT_EQ(s.phase, c.want_phase) << c.name;
    if (c.accepted) {
      EXPECT_EQ(s.elapsed, c.update.elapsed) << c.name;
      EXPECT_EQ(s.limit, c.update.limit) << c.name;
    } else {
      // A refused update leaves nothing half copied: clock, limit and teams stay as they were too.
      EXPECT_EQ(s, MatchState{}) << c.name;
    }
    // An accepted update marks the state as changed even if its values are equal, while a refused
    // one must not touch the mark.
    EXPECT_EQ(world.resource_ticks<MatchState>()->changed == now, c.accepted) << c.name;
    EXPECT_EQ(world.resource<ActiveTeams>(), c.want_teams) << c.name;
    // The teams follow a different rule: they are marked only when the set really differs.
    EXPECT_EQ(world.resource_ticks<ActiveTeams>()->changed == now, !(c.want_teams == all)) << c.name;
  }
}
