#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "sim/bias.hpp"
#include "sim/bots.hpp"
#include "sim/bots/duel_cover.hpp"
#include "sim/bots/duel_defense.hpp"
#include "sim/bots/ghost.hpp"
#include "sim/bots/think.hpp"
#include "sim/combat.hpp"
#include "sim/beams.hpp"
#include "sim/cast.hpp"
#include "sim/ecs.hpp"
#include "sim/lifetimes.hpp"
#include "sim/projectile_hits.hpp"
#include "sim/death.hpp"
#include "sim/duel.hpp"
#include "sim/regen.hpp"
#include "sim/support.hpp"
#include "sim/level.hpp"
#include "sim/movement.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/rng.hpp"
#include "sim/runes.hpp"
#include "sim/sets.hpp"
#include "sim/status.hpp"
#include "sim/tests/sim_app.hpp"
#include "sim/walls.hpp"

using namespace brindlemar::sim;
using brindlemar::sim::testing::SimApp;
using engine::app::App;
using engine::app::FixedUpdate;
using engine::app::Label;
using engine::app::to_label;

TEST(SimPlugin, PlacesResourcesReplacingOnlyWhatItOwns) {
  struct Case {
    const char* name;
    bool placed_before;
  };
  for (const Case& c : {Case{"nothing placed before", false}, Case{"the app placed values first", true}}) {
    App app;
    const Team red_blue[] = {Team::Red, Team::Blue};
    if (c.placed_before) {
      app.insert_resource(Difficulty{Difficulty::Easy});
      app.insert_resource(ActiveTeams::from_teams(red_blue));
      app.insert_resource(map_def(MapId::DuelArena));
      app.insert_resource(SimRng::from_seed(5));
      app.insert_resource(MatchState{MatchPhase::Ended{}, 3.0f, 10.0f});
      app.world().resource<engine::app::Time<engine::app::Fixed>>().set_timestep_ns(1'000'000);
    }
    app.add_plugins(SimPlugin{});
    auto& w = app.world();
    // Kept when placed first.
    EXPECT_EQ(w.resource<Difficulty>(), c.placed_before ? Difficulty::Easy : Difficulty::Hard) << c.name;
    EXPECT_EQ(w.resource<ActiveTeams>(), c.placed_before ? ActiveTeams::from_teams(red_blue) : ActiveTeams{}) << c.name;
    EXPECT_EQ(w.resource<MatchState>(), c.placed_before ? (MatchState{MatchPhase::Ended{}, 3.0f, 10.0f}) : MatchState{})
        << c.name;
    // Always replaced.
    EXPECT_EQ(w.resource<MapDef>().id, MapId::DemoArena) << c.name;
    EXPECT_FALSE(w.resource<MapDef>().grid.has_value()) << c.name;
    EXPECT_EQ(w.resource<SimRng>().state, 0x68897bfaf8dd5c49ull) << c.name;
    EXPECT_EQ(w.resource<engine::app::Time<engine::app::Fixed>>().timestep_ns, 16'666'667u) << c.name;
    EXPECT_TRUE(w.contains_resource<ReadyBias>()) << c.name;
    EXPECT_TRUE(w.contains_resource<WallGeometry>()) << c.name;
    EXPECT_TRUE(w.messages<PeriodicHit>() != nullptr) << c.name;
  }
}

// The order of one fixed step. "Before" holds when some chain of edges forces it, not by registration
// luck: a probe system ordered after the second and before the first must close a cycle.
namespace {

void anchor() {}
void probe() {}

bool is_set(const Label& l) { return l.kind == Label::Kind::Set; }

// True when `first` is forced to run before `second` in the fixed step of a SimPlugin app.
bool forced_before(const Label& first, const Label& second) {
  App app;
  app.add_plugins(SimPlugin{});
  // An empty set orders nothing, so give each named set a member.
  for (const Label& l : {first, second})
    if (is_set(l)) app.add_systems(FixedUpdate, engine::app::system(anchor).in_set(l));
  app.add_systems(FixedUpdate, engine::app::system(probe).after(second).before(first));
  return !app.schedule(FixedUpdate).find_cycle().empty();
}

// A member of a set is forced both before and after the set's other members through it, which a
// system in a neighbouring set is not.
bool member_of(const Label& system, const Label& set) {
  return forced_before(system, set) && forced_before(set, system);
}

struct StepSet {
  SimSet set;
  std::vector<Label> systems;  // first to last; a system that runs twice is named by its finer set
};

}  // namespace

TEST(SimPlugin, StepOrder) {
  const StepSet step[] = {
      {SimSet::Ai,
       {to_label(bots::update_duel_home_defense), to_label(WallsForAi{}), to_label(bots::update_duel_cover),
        to_label(bots::bot_think), to_label(bots::ghost_return)}},
      // Whatever reads intents after the stun cleared them; posture and the channel advance before
      // casting, the capture rolls after it; movement after this step's walls.
      {SimSet::Input,
       {to_label(combat::regen_fatigue), to_label(status::enforce_stun), to_label(movement::update_posture),
        to_label(bias::advance), to_label(combat::cast_spells), to_label(combat::apply_projectile_drag),
        to_label(nodes::bias_attempts), to_label(pools::pool_bias_attempts), to_label(WallsForMovement{}),
        to_label(movement::apply_move_intent)}},
      {SimSet::Movement,
       {to_label(movement::apply_vertical_motion), to_label(movement::apply_projectile_gravity),
        to_label(movement::integrate_motion), to_label(movement::ground_clamp)}},
      // Runes fire between lifetime expiry and splash; effects tick after splash, before periodic
      // damage and death; a player killed in the step is not healed in it.
      {SimSet::Combat,
       {to_label(combat::regen_power), to_label(combat::resolve_support), to_label(combat::beam_hits),
        to_label(combat::projectile_hits), to_label(combat::tick_lifetimes), to_label(runes::trigger_runes),
        to_label(combat::splash_hits), to_label(status::tick_status_effects), to_label(combat::periodic_hits),
        to_label(combat::apply_death), to_label(combat::regen_health), to_label(combat::respawn)}},
      // Levels and pool maxima before the capacity clamp; the duel control after the match state.
      {SimSet::Cleanup,
       {to_label(combat::tick_valhalla), to_label(combat::cancel_inactive_casts), to_label(level::level_up),
        to_label(level::refresh_pools), to_label(status::clamp_capacity), to_label(nodes::update_match_state),
        to_label(pools::tally_pools), to_label(walls::wall_lifecycle), to_label(runes::rune_owner_lifecycle),
        to_label(duel::bot_fill), to_label(duel::duel_match_control)}},
  };
  for (std::size_t i = 0; i < std::size(step); ++i) {
    const Label set = to_label(step[i].set);
    if (i > 0) {
      EXPECT_TRUE(forced_before(to_label(step[i - 1].set), set)) << set.name << " after the set before";
    }
    const auto& systems = step[i].systems;
    for (std::size_t j = 0; j < systems.size(); ++j) {
      EXPECT_TRUE(member_of(systems[j], set)) << systems[j].name << " in " << set.name;
      if (j > 0) {
        EXPECT_TRUE(forced_before(systems[j - 1], systems[j])) << systems[j - 1].name << " before " << systems[j].name;
      }
    }
  }

  // The finer sets others order against each hold their one system.
  struct Membership {
    Label system, set;
  };
  const Membership finer[] = {
      {to_label(status::enforce_stun), to_label(EnforceStun{})},
      {to_label(movement::update_posture), to_label(UpdatePosture{})},
      {to_label(combat::cast_spells), to_label(CastSpells{})},
      {to_label(combat::tick_lifetimes), to_label(TickLifetimes{})},
      {to_label(runes::trigger_runes), to_label(TriggerRunes{})},
      {to_label(combat::splash_hits), to_label(SplashDamage{})},
      {to_label(combat::periodic_hits), to_label(PeriodicDamage{})},
      {to_label(combat::apply_death), to_label(ApplyDeath{})},
      {to_label(walls::refresh_geometry), to_label(WallsForAi{})},
      {to_label(walls::refresh_geometry), to_label(WallsForMovement{})},
  };
  for (const auto& m : finer) EXPECT_TRUE(member_of(m.system, m.set)) << m.system.name << " in " << m.set.name;
  EXPECT_FALSE(member_of(to_label(status::enforce_stun), to_label(SimSet::Combat)));
}

// Only the deciding systems (gated by match_not_ended) stop when the match is over; ticking effects,
// levels and pool maxima go on, and the ended match's clock stays put.
namespace {
struct DecidingRuns {
  int count = 0;
};
void deciding_system(engine::ecs::ResMut<DecidingRuns> runs) { ++runs->count; }
}  // namespace

TEST(SimPlugin, RulesKeepRunningAfterTheMatchEnded) {
  SimApp sim;
  sim.world().insert_resource(DecidingRuns{});
  sim.app.add_systems(FixedUpdate,
                      engine::app::system(deciding_system).in_set(SimSet::Input).run_if(match_not_ended));
  const Entity e = sim.spawn({Team::Red, ClassKind::Wizard, 1});
  const Entity victim = sim.spawn({Team::Blue, ClassKind::Healer, 1});
  sim.step();
  ASSERT_EQ(sim.res<DecidingRuns>().count, 1);
  const MatchState ended{MatchPhase::Ended{Team::Blue}, 12.0f, 3600.0f};
  sim.res<MatchState>() = ended;
  ASSERT_TRUE(sim.get<StatusEffects>(e).apply(StatusEffect::Dot{6}, 5));
  sim.get<Xp>(e).add(500);
  sim.get<Fatigue>(e).value = 50.0f;
  sim.get<Health>(victim).current = 0.0f;
  sim.step();
  EXPECT_EQ(sim.res<DecidingRuns>().count, 1);
  EXPECT_EQ(sim.get<Level>(e).value, 2);
  EXPECT_EQ(sim.get<StatusEffects>(e).active[0].remaining, 5.0f - 0.016666668f);
  EXPECT_GT(sim.get<Fatigue>(e).value, 50.0f) << "regeneration goes on";
  EXPECT_TRUE(sim.world().has<Respawning>(victim)) << "death goes on";
  sim.step(200);
  EXPECT_FALSE(sim.world().has<Respawning>(victim)) << "respawn goes on";
  EXPECT_EQ(sim.res<MatchState>(), ended);
}

namespace {

struct Draws {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_entity;  // entity index, draw
};

// Stands in for the rules that draw per entity: one draw per player, in query order.
void draw_per_player(engine::ecs::Query<Entity, const Player&> players, engine::ecs::ResMut<SimRng> rng,
                     engine::ecs::ResMut<Draws> draws) {
  for (auto [e, player] : players) draws->by_entity.emplace_back(e.index, rng->below(1000));
}

// A short match with bleeding, damage over time and levels, seeded; `shuffle` reorders the component
// storages first (removal and re-insertion), which must not change what any entity draws or suffers.
std::pair<Draws, std::vector<Health>> run_match(std::uint64_t seed, bool shuffle) {
  SimApp sim;
  sim.app.add_systems(FixedUpdate, engine::app::system(draw_per_player).in_set(SimSet::Combat));
  sim.res<SimRng>() = SimRng::from_seed(seed);
  sim.world().insert_resource(Draws{});
  std::vector<Entity> players;
  for (int i = 0; i < 6; ++i)
    players.push_back(sim.spawn({kTeams[i % 3], kClassKinds[i % 4], static_cast<std::uint8_t>(5 + i)}));
  if (shuffle) {
    for (int i : {0, 3, 1}) {
      sim.world().remove<Player>(players[i]);
      sim.world().insert(players[i], Player{});
      auto effects = *sim.world().take<StatusEffects>(players[i]);
      sim.world().insert(players[i], effects);
    }
  }
  for (std::size_t i = 0; i < players.size(); ++i) {
    auto& effects = sim.get<StatusEffects>(players[i]);
    effects.apply(StatusEffect::Bleeding{2.0f + static_cast<float>(i)}, 3.0f);
    effects.apply(StatusEffect::Dot{0.5f * static_cast<float>(i)}, 2.0f);
    sim.get<Xp>(players[i]).add(1000 * static_cast<std::uint32_t>(i));
  }
  sim.step(200);
  std::vector<Health> health;
  for (Entity e : players) health.push_back(sim.get<Health>(e));
  return {sim.res<Draws>(), health};
}

}  // namespace

TEST(SimPlugin, SameSeedAndInputsGiveTheSameSteps) {
  const auto [draws, health] = run_match(99, false);
  const auto [draws_again, health_again] = run_match(99, true);
  ASSERT_EQ(draws.by_entity.size(), 6u * 200u);
  EXPECT_EQ(draws.by_entity, draws_again.by_entity);
  EXPECT_EQ(health, health_again);
  EXPECT_NE(run_match(100, false).first.by_entity, draws.by_entity);
}
