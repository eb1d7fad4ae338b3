#pragma once
// Per-bot movement figures of a match: the distance each bot walked, and how long it wanted to move
// but did not, so that a bot stuck in place shows up in the summary.
#include <cstdint>
#include <map>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "sim/components.hpp"

namespace brindlemar::simrun {

// What one tick shows of one bot.
struct BotSample {
  sim::Team team = sim::Team::Red;
  engine::Vec3 position{0.0f};
  bool ghost = false;          // dead, waiting to respawn
  bool wants_to_move = false;  // see wants_to_move()
  float replan_timer = 0.0f;   // the bot's route timer, which runs only while it steers
};

// A living bot that is not casting wants to move while the goal it last planned for lies outside the
// arrival distance. It counts only in ticks in which it steered: a bot that stands at the site it
// chose keeps the goal of its last route.
bool wants_to_move(engine::Vec3 position, engine::Vec3 goal, bool alive, bool casting);

class BotMotion {
 public:
  // A bot that moved less than this in a tick while wanting to move counts as stuck for that tick.
  static constexpr float kStillPerTick = 0.01f;

  void observe(engine::ecs::Entity bot, const BotSample& sample, double dt);

  // Per bot, in entity order: team, distance walked, seconds stuck and the longest stuck stretch.
  core::json::Array report() const;
  std::uint64_t stuck_longer_than(double seconds) const;

 private:
  struct Track {
    BotSample last;
    double walked = 0.0;
    double stuck = 0.0;
    double stretch = 0.0;
    double longest = 0.0;
  };
  std::map<engine::ecs::Entity, Track> tracks_;
};

}  // namespace brindlemar::simrun
