// Headless match runs: the same seed and script give the same summary byte for byte, and the state
// hash sees every part of the rules' state it claims to cover.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "engine/scene/transform.hpp"
#include "sim/bias.hpp"
#include "sim/combat_messages.hpp"
#include "sim/ecs.hpp"
#include "sim/match_run.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

using namespace brindlemar::sim;

namespace {

// Everyone walks to the next team's Nexus and keeps wishing to capture it.
void march(World& world, std::uint64_t) {
  // The step number is left unnamed because the script reads nothing but the world. The same state
  // therefore always gives the same wishes, which the repeatability test needs.
  const MapDef& map = world.resource<MapDef>();
  for (auto [team, at, move, wish] :
       engine::ecs::query<const Team&, const Transform&, MoveIntent&, BiasIntent&, engine::ecs::With<Player>>(world)) {
    // The remainder wraps the last team around to the first, so each of the three has a goal that
    // is not its own node.
    const Vec3 goal = map.nodes[(static_cast<std::uint8_t>(team) + 1) % 3];
    const float dx = goal.x - at.translation.x;
    const float dz = goal.z - at.translation.z;
    const float d = std::sqrt(dx * dx + dz * dz);
    // Starts from an empty intent, so a player who has arrived stops instead of keeping the
    // direction of the step before.
    MoveIntent next;
    // Within half a unit the player stands still to capture. The bound also keeps the division
    // away from a distance of 0.
    if (d > 0.5f) next.wish_dir = Vec3(dx / d, 0.0f, dz / d);
    move = next;
    wish = BiasIntent{true};
  }
}

// Builds a fresh run for each call, so two calls share nothing but their arguments. The summary is
// compared as written JSON text, which makes any difference in a value, its order or its
// formatting show.
std::string run_text(std::uint64_t seed, int steps, std::uint64_t* rolls = nullptr) {
  MatchRun run(scripted_setup(MapId::DemoArena, seed, default_roster()));
  for (int i = 0; i < steps; ++i) run.step(march);
  if (rolls) *rolls = run.tally().nexus_rolls;
  return core::json::write(match_summary(run), {.pretty = true});
}

}  // namespace

TEST(MatchRun, SameSeedSameSummary) {
  std::uint64_t rolls = 0;
  const std::string a = run_text(11, 1500, &rolls);
  // Guards the comparisons below: if the march never reached a roll, equal summaries would say
  // little about the seeded generator.
  EXPECT_GT(rolls, 0u) << "the march reaches a Nexus and rolls";
  EXPECT_EQ(a, run_text(11, 1500));
  // A different seed must show in the text, otherwise the equality above could come from a summary
  // that ignores the run.
  EXPECT_NE(a, run_text(12, 1500));
}

TEST(MatchRun, StateHashSeesTheRulesState) {
  using Change = std::function<void(MatchRun&)>;
  struct Case {
    const char* name;
    // Changes are kept small, such as one nanosecond of carry or one point of a Nexus, so that a
    // hash which rounds or skips a field is caught.
    Change change;
  };
  const auto first = [](MatchRun& r) { return r.players().front(); };
  // Returns the first match and leaves the loop. The empty entity is there only for a world
  // without nodes.
  const auto node = [](MatchRun& r) {
    for (Entity e : engine::ecs::query<Entity, engine::ecs::With<BiasNode>>(r.world())) return e;
    return Entity{};
  };
  const auto pool = [](MatchRun& r) {
    for (Entity e : engine::ecs::query<Entity, engine::ecs::With<Pool>>(r.world())) return e;
    return Entity{};
  };
  const Case cases[] = {
      {"a position by one ulp",
       [&](MatchRun& r) {
         auto& t = r.world().get_mut<Transform>(first(r))->translation;
         // Moves x to the very next float towards 100, the smallest change a position can have.
         t.x = std::nextafter(t.x, 100.0f);
       }},
      {"health", [&](MatchRun& r) { r.world().get_mut<Health>(first(r))->current -= 1.0f; }},
      {"power", [&](MatchRun& r) { r.world().get_mut<Power>(first(r))->current -= 1.0f; }},
      {"the power carry", [&](MatchRun& r) { r.world().get_mut<PowerRegenCarry>(first(r))->nanos += 1; }},
      {"fatigue", [&](MatchRun& r) { r.world().get_mut<Fatigue>(first(r))->value = 3.0f; }},
      {"experience", [&](MatchRun& r) { r.world().get_mut<Xp>(first(r))->value += 1; }},
      {"a death", [&](MatchRun& r) { r.world().get_mut<Score>(first(r))->deaths += 1; }},
      {"a channel", [&](MatchRun& r) { r.world().get_mut<BiasChannel>(first(r))->remaining_ns = 5; }},
      {"a ghost", [&](MatchRun& r) { r.world().insert(first(r), Respawning{1.0f}); }},
      {"protection", [&](MatchRun& r) { r.world().insert(first(r), ValhallaProtection{1.0f}); }},
      {"an effect", [&](MatchRun& r) { r.world().get_mut<StatusEffects>(first(r))->apply(StatusEffect::Stun{}, 1.0f); }},
      {"a Nexus", [&](MatchRun& r) { r.world().get_mut<BiasNode>(node(r))->bias = 99; }},
      {"a pool's owner", [&](MatchRun& r) { r.world().get_mut<Pool>(pool(r))->owner = Team::Blue; }},
      {"the match clock", [&](MatchRun& r) { r.world().resource<MatchState>().elapsed += 1.0f; }},
      {"the generator", [&](MatchRun& r) { r.world().resource<SimRng>().next_u32(); }},
      {"a cooldown", [&](MatchRun& r) { r.world().get_mut<CastCooldown>(first(r))->seconds = 0.5f; }},
      {"a projectile", [&](MatchRun& r) { r.world().spawn(Projectile{}, Transform{}, Velocity{}); }},
  };
  for (const Case& c : cases) {
    // A new run per case keeps the changes from piling up, so a differing hash can be put down to
    // the one change named.
    MatchRun run(scripted_setup(MapId::VezuviroKeep, SimRng::kDefaultSeed, default_roster()));
    run.step(march);
    const std::uint64_t before = world_state_hash(run.world());
    // Hashing twice without a change must agree. Otherwise the inequality below would hold for any
    // case, whether or not its state is covered.
    EXPECT_EQ(world_state_hash(run.world()), before) << c.name << ": hashing changes nothing";
    c.change(run);
    EXPECT_NE(world_state_hash(run.world()), before) << c.name;
  }
}
