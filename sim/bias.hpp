#pragma once
// Capture channels: what a channel aims at, an actor's channel state, and the per-tick list of channels
// that completed. The channel advance (bias::advance) and its helpers build on these.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <variant>

#include "engine/core/math.hpp"
#include "engine/ecs/entity.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::sim {

struct BiasTarget {
  // A team's Nexus, named by both its team and its id.
  struct Nexus {
    std::uint8_t id = 0;
    Team team = Team::Red;
    friend bool operator==(const Nexus&, const Nexus&) = default;
  };
  // A pool, by its id.
  struct Earthnode {
    std::uint8_t id = 0;
    friend bool operator==(const Earthnode&, const Earthnode&) = default;
  };

  using Value = std::variant<Nexus, Earthnode>;
  Value value;

  BiasTarget() = default;
  template <class P>
    requires std::is_constructible_v<Value, P>
  BiasTarget(P p) : value(p) {}  // NOLINT: reads like the variant
  template <class P>
  const P* get_if() const {
    return std::get_if<P>(&value);
  }
  friend bool operator==(const BiasTarget&, const BiasTarget&) = default;
};

// Component. The default value is idle: no target, no team, anchor at the origin, nothing left.
// An actor without it behaves as idle.
struct BiasChannel {
  std::optional<BiasTarget> target;
  std::optional<Team> team;  // the actor's team when the channel started
  engine::Vec3 anchor{0.0f};
  std::uint64_t remaining_ns = 0;  // of the current 3 s cycle

  bool is_idle() const { return !target; }
  friend bool operator==(const BiasChannel&, const BiasChannel&) = default;
};

// Component: seconds, pacing the immediate-mode rolls. Only actors that carry it take part in captures.
struct BiasCooldown {
  float seconds = 0.0f;
  friend bool operator==(const BiasCooldown&, const BiasCooldown&) = default;
};

// Resource: the channels that completed in the current tick. Looked up only, never iterated for results.
struct ReadyBias {
  std::unordered_map<engine::ecs::Entity, BiasTarget> ready;
};

}  // namespace brindlemar::sim
