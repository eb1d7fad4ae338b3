#pragma once
// The run modes besides normal play: quick-start, the avatar gallery, the lab aliases, solo, the spell
// lab and the duel cover review. Each is switched on by an option or a variable at start-up; the
// combinations they refuse end start-up with their message.
#include <filesystem>
#include <optional>

#include "client/base/env.hpp"
#include "client/base/options.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"
#include "sim/bots.hpp"

namespace brindlemar::client {

struct DuelCoverRequest {
  std::filesystem::path dir;
  sim::Difficulty difficulty = sim::Difficulty::VeryEasy;
  bool pp_full = true;
  friend bool operator==(const DuelCoverRequest&, const DuelCoverRequest&) = default;
};

// Whether the duel cover review runs, checked before anything else starts: it needs an isolated
// quick-start of the duel and the grid-derived greybox (no promoted model under the asset root).
Startup<std::optional<DuelCoverRequest>> duel_cover_gate(const Args& args, const Env& env,
                                                         const std::filesystem::path& asset_root);

// Creates the evidence folder (itself, not its parents) and its empty events file; either must be new.
Startup<> make_duel_cover_evidence(const DuelCoverRequest& request);

// Chooses the duel, installs its rules and the review's state.
void setup_duel_cover_review(engine::app::App& app, const DuelCoverRequest& request);

// The avatar gallery, quick-start, the lab aliases and solo: their markers and the first state.
void apply_run_modes(engine::app::App& app, const Args& args);

// The spell lab run that --spell-lab or BRINDLEMAR_SPELL_LAB asks for, if any.
Startup<std::optional<SpellLabConfig>> spell_lab_gate(const Args& args, const Env& env);

// Inserts the lab, its plugin, its class and level (--level or 25), and starts in a match.
void install_spell_lab(engine::app::App& app, const SpellLabConfig& config, const Args& args, const Env& env);

}  // namespace brindlemar::client
