/*
 * Sums up each bot's walked distance and stuck time from one sample per tick. observe() compares a
 * sample with the bot's previous one, so samples must come in tick order, and the first only sets
 * the starting point. The two queries read the totals and change nothing.
 */
#include "tools/simrun/bot_motion.hpp"

#include <algorithm>
#include <cmath>

namespace brindlemar::simrun {

bool wants_to_move(engine::Vec3 position, engine::Vec3 goal, bool alive, bool casting) {
  if (!alive || casting) return false;
  const engine::Vec3 d = position - goal;
  // The horizontal limit is a square, not a circle: an offset of 2 on both axes counts as arrived,
  // though it is 2.83 away.
  return std::max(std::abs(d.x), std::abs(d.z)) > 2.2f || std::abs(d.y) > 1.1875f;
}

void BotMotion::observe(engine::ecs::Entity bot, const BotSample& sample, double dt) {
  const auto [it, fresh] = tracks_.try_emplace(bot, Track{sample});
  Track& t = it->second;
  if (fresh) return;
  const engine::Vec3 d = sample.position - t.last.position;
  const double step = std::sqrt(static_cast<double>(d.x * d.x + d.y * d.y + d.z * d.z));
  // Dying and respawning move a bot without walking.
  const bool relocated = sample.ghost != t.last.ghost;
  if (!relocated) t.walked += step;
  const double horizontal = std::sqrt(static_cast<double>(d.x * d.x + d.z * d.z));
  const bool steered = sample.replan_timer != t.last.replan_timer;
  if (sample.wants_to_move && steered && !relocated && horizontal < kStillPerTick) {
    t.stuck += dt;
    t.stretch += dt;
    t.longest = std::max(t.longest, t.stretch);
  } else {
    // Only the current stretch ends. Stuck for 0.5 s, moving, then stuck for 0.3 s gives 0.8 in
    // total and 0.5 as the longest.
    t.stretch = 0.0;
  }
  t.last = sample;
}

core::json::Array BotMotion::report() const {
  core::json::Array out;
  for (const auto& [bot, t] : tracks_) {
    out.push_back(core::json::Object{{"team", sim::name_of(t.last.team)},
                                     {"walked", t.walked},
                                     {"stuck_s", t.stuck},
                                     {"longest_stuck_s", t.longest}});
  }
  return out;
}

std::uint64_t BotMotion::stuck_longer_than(double seconds) const {
  return static_cast<std::uint64_t>(
      std::count_if(tracks_.begin(), tracks_.end(), [&](const auto& kv) { return kv.second.longest > seconds; }));
}

}  // namespace brindlemar::simrun
