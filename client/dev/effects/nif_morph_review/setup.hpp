#pragma once
// Switching the review on: the checks of the environment and the lab, the evidence folder, the
// pinned inputs and the provenance, and the start-up system that inserts `Review` or stops.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "client/base/env.hpp"
#include "client/dev/effects/nif_morph_review/review.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_morph_review {

// What the environment chose, once every check before the folder has passed.
struct Choice {
  std::string spell;
  std::string view;
  bool interrupt = false;
  bool target_hidden = false;
  std::filesystem::path shot_dir;
};

// The choice, or the first refusal, in the order the checks are made.
std::variant<Choice, std::string> choose(const Env& env, bool timed_exit, const SpellLabConfig* lab);

// Lower-case hex SHA-256 of a whole file; an unreadable one stops ("review input readable").
std::string hash(const std::filesystem::path& path);

// The client source files and fixed inputs digested before the candidate's own, in pin order.
std::vector<std::string> pinned_sources();

// The "pins" entries of the candidate's mesh textures, or the refusal.
std::variant<std::vector<std::string>, std::string> texture_inputs(const core::json::Value& effect,
                                                                   const std::filesystem::path& candidate);

core::json::Value provenance(const core::json::Value& effect, std::string_view candidate, std::string binary,
                             std::string binary_sha256, core::json::Object pins, std::string_view view,
                             bool target_hidden);

// Start-up, exclusive: inserts `Review` or stops the process with the refusal.
void setup(engine::ecs::World& world);

}  // namespace brindlemar::client::nif_morph_review
