#pragma once
// The duel cover review at start-up: whether it runs (an isolated quick-start of the duel on the
// grid-derived greybox, checked before anything else starts), its evidence folder, and the fixed duel
// it sets up in place of match set-up.
#include <filesystem>
#include <optional>

#include "client/base/env.hpp"
#include "client/base/options.hpp"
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

// Whether the duel cover review runs: it needs an isolated quick-start of the duel and the
// grid-derived greybox (no promoted model under the asset root).
Startup<std::optional<DuelCoverRequest>> duel_cover_gate(const Args& args, const Env& env,
                                                         const std::filesystem::path& asset_root);

// Creates the evidence folder (itself, not its parents) and its empty events file; either must be new.
Startup<> make_duel_cover_evidence(const DuelCoverRequest& request);

// Chooses the duel, installs its rules and the review's state.
void setup_duel_cover_review(engine::app::App& app, const DuelCoverRequest& request);

}  // namespace brindlemar::client
