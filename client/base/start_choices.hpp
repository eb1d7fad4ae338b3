#pragma once
// The match choices of the command line (and BRINDLEMAR_MAP), checked in the order assembly takes
// them; the first refusal stops start-up.
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"
#include "sim/bots.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

// "wizard", "psionic", "eldritch" or "healer" in any ASCII letter case.
std::optional<sim::ClassKind> class_from_name(std::string_view name);

// Each present value is inserted as its choice resource; absent ones keep the defaults.
struct StartChoices {
  std::optional<sim::MapId> map;
  std::optional<sim::ClassKind> class_kind;
  std::optional<std::uint8_t> level;
  std::optional<sim::Team> team;
  std::optional<sim::Team> opponent;
  std::optional<std::uint8_t> team_count;
  std::optional<std::uint8_t> team_size;
  bool passive_opponents = false;
  std::optional<sim::Difficulty> difficulty;
  friend bool operator==(const StartChoices&, const StartChoices&) = default;
};

Startup<StartChoices> start_choices(const Args& args, const Env& env);

void insert_start_choices(engine::app::App& app, const StartChoices& choices);

}  // namespace brindlemar::client
