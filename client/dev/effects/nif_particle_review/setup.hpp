#pragma once
// Switching the review on: the refusals, the effect file's facts, the provenance record, and the
// start-up system that inserts `Review` or stops the process.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/base/env.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_particle_review {

// The first reason the review may not start (before its folder is made), or none.
std::optional<std::string> refusal(const Env& env, bool timed_exit, const SpellLabConfig* lab);

// What the provenance takes from the effect file.
struct EffectFacts {
  std::string source_nif;
  core::json::Array source_blocks;
  std::uint64_t expected_morph_shapes = 0;
};
// The facts, or why the document cannot be reviewed.
std::variant<EffectFacts, std::string> effect_facts(const core::json::Value& effect);

// The pinned inputs in digest order, relative to the working directory.
std::vector<std::string> pinned_inputs(std::string_view asset, std::string_view source_nif);

// Lower-case hex SHA-256 of the file; an unreadable file stops the process ("review input readable").
std::string hash(const std::filesystem::path& path);

core::json::Value provenance(std::string binary_sha256, core::json::Object pins, std::string_view asset,
                             const EffectFacts& facts, std::string_view spell);

// Start-up, exclusive: inserts `Review` or stops the process with the refusal.
void setup(engine::ecs::World& world);

}  // namespace brindlemar::client::nif_particle_review
