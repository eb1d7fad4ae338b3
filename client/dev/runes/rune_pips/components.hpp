#pragma once
// The pip review's data: its switches, the pip root and rune components, and the ledger the live
// rune review reads as evidence.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::rune_pips {

// Resource: its presence switches the pip review on.
struct RunePipReview {};

enum class RunePipLayout : std::uint8_t { Source = 0, Separated = 1 };
enum class RunePipCandidate : std::uint8_t { RunePips01 = 0, RunePips02 = 1 };

std::string_view layout_name(RunePipLayout layout);           // "source", "separated"
std::string_view candidate_id(RunePipCandidate candidate);    // "rune-pips-01", "rune-pips-02"

// On the pip root.
struct RunePip {
  std::uint16_t reference_spell = 0;
  std::uint16_t image_selector = 0;
  std::uint8_t repeats = 1;
  sim::Team team = sim::Team::Red;
  RunePipLayout layout = RunePipLayout::Source;
  RunePipCandidate candidate = RunePipCandidate::RunePips01;
  friend bool operator==(const RunePip&, const RunePip&) = default;
};

// On the pip root: its scene instance reported ready.
struct SceneReady {
  bool value = false;
};
// On a rune that has a pip root.
struct PipAttached {};
// On a rune or pip root that failed; never retried.
struct RunePipError {
  std::string message;
};
struct RunePipReady {
  std::size_t mesh_count = 1;
  std::size_t material_count = 1;
};

// What an accepted candidate is bound to. Holding it keeps the three assets alive.
struct Binding {
  engine::asset::Handle<engine::render::Mesh> mesh_handle;
  engine::asset::Handle<engine::render::StandardMaterial> source_handle;
  engine::asset::Handle<engine::render::StandardMaterial> owned_handle;
  engine::ecs::Entity mesh_entity;
};

struct LedgerRow {
  std::optional<Binding> binding;
  engine::ecs::Entity parent;
  RunePip pip;
};

// Resource, created empty by the plugin and never replaced.
struct Ledger {
  std::vector<std::string> errors;
  std::vector<core::json::Value> cleaned;  // one disposal record each
  std::map<engine::ecs::Entity, LedgerRow> rows;
};

enum class RunePipSystems : std::uint8_t { Attach, Validate, Cleanup };
constexpr std::string_view label_name(RunePipSystems s) {
  constexpr std::string_view names[] = {"Attach", "Validate", "Cleanup"};
  return names[static_cast<std::uint8_t>(s)];
}

// The pip image and count shown for a rune's reference spell; none for a spell without pips.
struct PipSelector {
  std::uint16_t image_selector = 0;
  std::uint8_t repeats = 1;
  friend bool operator==(const PipSelector&, const PipSelector&) = default;
};
std::optional<PipSelector> pip_selector(std::uint16_t reference_spell);

// "dev://spell-candidates/rune-pips-01/rune-pips-2.glb#Scene0"
std::string pip_scene_path(RunePipCandidate candidate, std::uint8_t repeats);
// "FX_RunePips_2_01": the node the candidate's mesh must sit on or under.
std::string pip_node_name(std::uint8_t repeats, RunePipCandidate candidate);

}  // namespace brindlemar::client::rune_pips
