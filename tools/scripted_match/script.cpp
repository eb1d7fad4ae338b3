/*
 * Each call goes through the players in the order given, replaces a plan whose time is up, and
 * overwrites the player's move, bias and cast intents. Plans sit in a vector parallel to the
 * players, so both share one index. A single generator serves all draws, so an added, dropped or
 * reordered draw changes what every later one yields.
 */
#include "tools/scripted_match/script.hpp"

#include <cmath>
#include <optional>

#include "core/num.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::tools {
namespace {

using engine::Vec3;
using engine::ecs::Entity;
using engine::ecs::World;
using engine::scene::Transform;

constexpr float kReach = 2.0f;       // close enough to hold the capture wish
constexpr float kArrived = 0.75f;    // close enough to stop walking
constexpr float kWander = 25.0f;     // wander goals lie within this square
constexpr std::uint32_t kStepsPerSecond = 60;

// Height is ignored, so a goal straight above or below counts as reached.
float xz_distance(Vec3 a, Vec3 b) {
  const float dx = a.x - b.x;
  const float dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

// A point in [-r, r] in hundredths, from the generator.
float draw_coordinate(sim::SimRng& rng, float r) {
  // For r = 25 the span is 5000 and the draw runs from 0 to 5000, giving -25 to 25; the + 1 makes
  // the upper end reachable.
  const auto span = static_cast<std::uint32_t>(r * 200.0f);
  return static_cast<float>(rng.below(span + 1)) / 100.0f - r;
}

}  // namespace

// plans_ takes its size from the member players_, which is declared before it; the parameter has
// been moved from by then.
IntentScript::IntentScript(std::uint64_t seed, std::vector<Entity> players)
    : rng_(sim::SimRng::from_seed(seed ^ 0x5c71a7edull)), players_(std::move(players)), plans_(players_.size()) {}

void IntentScript::plan(World& world, std::size_t i, std::uint64_t step) {
  Plan& p = plans_[i];
  const Entity e = players_[i];
  const sim::Team team = *world.get<sim::Team>(e);
  const sim::MapDef& map = world.resource<sim::MapDef>();
  // Two picks of four attack, one goes home and one wanders.
  const std::uint32_t pick = rng_.below(4);
  p.capture = pick < 3;
  if (pick < 2) {
    // An enemy Nexus: one of the other two teams.
    const auto t = static_cast<std::uint8_t>(team);
    // Adding 1 or 2 modulo 3 never gives the player's own team: team 2 gets 0 or 1.
    const auto other = static_cast<std::uint8_t>((t + 1 + rng_.below(2)) % 3);
    p.goal = map.nodes[other];
  } else if (pick == 2) {
    p.goal = map.nodes[static_cast<std::uint8_t>(team)];
  } else {
    p.goal = Vec3(draw_coordinate(rng_, kWander), 1.0f, draw_coordinate(rng_, kWander));
  }
  p.run = rng_.below(2) == 0;
  // A draw of 5 at step 100 keeps the plan until step 400.
  p.until = step + kStepsPerSecond * rng_.between(5, 20);
}

void IntentScript::operator()(World& world, std::uint64_t step) {
  for (std::size_t i = 0; i < players_.size(); ++i) {
    const Entity e = players_[i];
    // Skipped players draw nothing and keep their plan and their last intents.
    if (!world.exists(e) || world.has<sim::Respawning>(e)) continue;
    if (step >= plans_[i].until) plan(world, i, step);
    const Plan& p = plans_[i];
    const Vec3 at = world.get<Transform>(e)->translation;
    const sim::Team team = *world.get<sim::Team>(e);

    sim::MoveIntent move;
    const float d = xz_distance(at, p.goal);
    if (d > kArrived) {
      // The wish is a world direction; facing it lets a runner run.
      const float dx = p.goal.x - at.x;
      const float dz = p.goal.z - at.z;
      // Yaw 0 faces -z, and a goal towards -x gives a quarter turn.
      move.yaw = std::atan2(-dx, -dz);
      move.wish_dir = Vec3(dx / d, 0.0f, dz / d);
      move.run = p.run;
    }
    // Drawn even while standing; on average one jump in ten seconds.
    move.jump = rng_.below(600) == 0;
    world.get_mut<sim::MoveIntent>(e) = move;
    world.get_mut<sim::BiasIntent>(e) = sim::BiasIntent{p.capture && d <= kReach};

    // Aim at the nearest living enemy; hold fire while one is within 30.
    std::optional<Vec3> target;
    float best = 0.0f;
    for (const Entity other : players_) {
      if (other == e || !world.exists(other) || world.has<sim::Respawning>(other)) continue;
      if (*world.get<sim::Team>(other) == team) continue;
      const Vec3 there = world.get<Transform>(other)->translation;
      const float dist = xz_distance(at, there);
      // On a tie the earlier player stays the target.
      if (!target || dist < best) {
        target = there;
        best = dist;
      }
    }
    sim::CastIntent cast;
    if (target && best < 30.0f) {
      cast.aim = *target - at;
      cast.fire = true;
    }
    // Written without a target too, which replaces the previous step's request.
    world.get_mut<sim::CastIntent>(e) = cast;
  }
}

}  // namespace brindlemar::tools
