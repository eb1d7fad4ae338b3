#pragma once
// A toy networked game for tests and benchmarks: bodies moved by per-tick input, each with a
// "power" that regenerates and pays for a boost. Client and server run the same fixed-step
// simulation; the server spawns one player per connecting client, owned by it and interpolated by
// the others; the client adopts its predicted player and feeds it scripted input.
#include <cstdint>
#include <functional>

#include "engine/app/app.hpp"
#include "engine/netcode/input.hpp"
#include "engine/netcode/plugin.hpp"

namespace engine::netcode::testing {

struct ToyInput {
  std::int8_t dx = 0;
  std::int8_t dy = 0;
  bool boost = false;
  friend bool operator==(const ToyInput&, const ToyInput&) = default;
};

struct ToyPlayer {
  std::uint64_t client = 0;
  friend bool operator==(const ToyPlayer&, const ToyPlayer&) = default;
};
struct ToyPosition {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const ToyPosition&, const ToyPosition&) = default;
};
struct ToyPower {
  float value = 0.0f;
  friend bool operator==(const ToyPower&, const ToyPower&) = default;
};
// A reference to another entity, mapped on receipt.
struct ToyFollow {
  ecs::Entity target;
  friend bool operator==(const ToyFollow&, const ToyFollow&) = default;
};

inline constexpr float kToySpeed = 6.0f;        // units per second
inline constexpr float kToyRegen = 0.25f;       // power per tick
inline constexpr float kToyMaxPower = 100.0f;
inline constexpr float kToyBoostCost = 1.0f;
inline constexpr float kToyPowerTolerance = 0.005f;

InputCodec<ToyInput> toy_input_codec();
bool toy_power_should_rollback(const ToyPower& a, const ToyPower& b);
ToyPosition lerp_toy_position(const ToyPosition& a, const ToyPosition& b, float t);

// FixedUpdate: moves every body that has an input.
void toy_simulate(ecs::Res<app::Time<app::Fixed>> time,
                  ecs::Query<ToyPosition&, ToyPower&, const InputState<ToyInput>&> bodies);

struct ToySimPlugin {
  void build(app::App& app) const;
};

// Both ends, after the net plugin: the input plugin and the replicated components, in one order.
struct ToyProtocolPlugin {
  void build(app::App& app) const;
};

struct ToyServerSettings {
  float start_power = 50.0f;
};

// Server: a player per connecting client, despawned when it leaves.
struct ToyServerPlugin {
  float start_power = 50.0f;
  void build(app::App& app) const;
};

// The input a client script gives for a tick: it changes every few ticks, so late inputs matter.
ToyInput scripted_toy_input(NetTick tick, std::uint64_t seed);

// What the client's WriteClientInputs system writes; replaceable by tests.
struct ToyInputScript {
  std::uint64_t seed = 1;
  std::function<ToyInput(NetTick)> script;
};

// Client: adopts the predicted player (LocalInput) and writes the scripted input every tick.
struct ToyClientPlugin {
  std::uint64_t seed = 1;
  void build(app::App& app) const;
};

}  // namespace engine::netcode::testing
