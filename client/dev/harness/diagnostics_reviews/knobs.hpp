#pragma once
// The knobs of the diagnostics' review runs, read at start-up at two places among the game's own
// diagnostics knobs (before them and after them), so the first refusal is the same whichever of them
// is wrong.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "client/base/env.hpp"
#include "client/base/startup_error.hpp"
#include "client/dev/harness/diagnostics_reviews/corridor_review.hpp"
#include "client/dev/harness/diagnostics_reviews/hold.hpp"

namespace brindlemar::client::diagnostics {

// BRINDLEMAR_REVIEW_POOL and its two switches, for the pool review.
struct PoolKnobs {
  std::uint8_t pool = 0;
  bool tap = false;
  bool require_full = false;
  friend bool operator==(const PoolKnobs&, const PoolKnobs&) = default;
};

// The nexus attack review, admitted: its fresh, empty evidence directory.
struct NexusKnobs {
  std::filesystem::path directory;
  friend bool operator==(const NexusKnobs&, const NexusKnobs&) = default;
};

struct ReviewKnobs {
  bool lift = false;
  std::optional<ReviewHold> hold;
  bool face_remote = false;
  std::optional<PoolKnobs> pool;
  std::optional<NexusKnobs> nexus;
  std::optional<ReviewGlacierCorridor> corridor;
};

// Before the game's diagnostics knobs: the lift and the hold.
Startup<> read_first_review_knobs(const Env& env, ReviewKnobs& knobs);
// After them, in order: the face-remote, pool, nexus attack and corridor reviews. Creates the nexus
// review's directory (refusing one that cannot be made or is not empty).
Startup<> read_review_knobs(const Env& env, ReviewKnobs& knobs);

}  // namespace brindlemar::client::diagnostics
