#pragma once
// Client prediction. Each predicted component of a Predicted entity keeps a history of the values
// the client simulated, by tick, and the newest value the server confirmed. When a replication
// batch of server tick T has been applied, every predicted component is checked: the confirmed
// value against the history's value at T, with the component's registered test (exact equality
// unless the app gave its own). On a difference, or with no prediction for T at all, the client
// rewinds: confirmed values back into the components, histories cut after T, and the fixed
// schedules run again for T+1 .. now with the buffered inputs, under Rollback::active. More than
// PredictionConfig::max_rollback_ticks to re-run is not attempted: the confirmed values are taken
// as they are (a snap). RollbackExcluded entities are neither restored nor advanced.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "engine/app/condition.hpp"
#include "engine/ecs/world.hpp"
#include "engine/netcode/timeline.hpp"

namespace engine::netcode {

// Values of one predicted component by tick: a ring over the last kCapacity ticks.
template <typename C>
class PredictionHistory {
 public:
  static constexpr std::size_t kCapacity = 64;

  void record(NetTick tick, const C& value) {
    if (entries_.empty()) entries_.resize(kCapacity);
    entries_[tick % kCapacity] = Entry{tick, value};
  }
  const C* at(NetTick tick) const {
    if (entries_.empty()) return nullptr;
    const auto& e = entries_[tick % kCapacity];
    return e && e->tick == tick ? &e->value : nullptr;
  }
  // Forgets every tick after `tick`.
  void truncate_after(NetTick tick) {
    for (auto& e : entries_)
      if (e && tick_before(tick, e->tick)) e.reset();
  }
  void clear() { entries_.clear(); }
  bool empty() const {
    for (const auto& e : entries_)
      if (e) return false;
    return true;
  }

 private:
  struct Entry {
    NetTick tick;
    C value;
  };
  std::vector<std::optional<Entry>> entries_;
};

// The newest value of a predicted component the server sent, and its server tick.
template <typename C>
struct Confirmed {
  C value;
  NetTick tick = 0;
};

struct PredictionConfig {
  std::uint32_t max_rollback_ticks = 20;
};

// While active, the fixed schedules are re-simulating ticks from+1 .. to.
struct Rollback {
  bool active = false;
  NetTick from = 0;
  NetTick to = 0;
};

// Counters for telemetry; they only grow (and wrap).
struct PredictionMetrics {
  std::uint32_t rollbacks = 0;
  std::uint32_t rollback_ticks = 0;  // ticks re-simulated
  std::uint32_t snaps = 0;           // corrections too deep to re-simulate
};

// Run conditions on Rollback::active; without the resource nothing is ever re-simulated.
app::Condition in_rollback();
app::Condition not_in_rollback();

// Checks the predictions against the server's confirmed tick and corrects them.
void check_predictions(ecs::World& world, NetTick confirmed);
// Runs the fixed schedules for ticks from+1 .. to as a re-simulation; the app's clocks are left as
// they were. RollbackExcluded entities keep the registered components they had before.
void resimulate(ecs::World& world, NetTick from, NetTick to);

// Systems.
void record_predictions(ecs::World& world);  // FixedLast
void check_rollback(ecs::World& world);      // PreUpdate, NetSet::Rollback

}  // namespace engine::netcode
