#pragma once
// The diagnostics' environment knobs, read once at start-up in one fixed order; the first refusal
// ends start-up with its message.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "client/diagnostics/corridor_review.hpp"
#include "client/diagnostics/hold.hpp"
#include "client/diagnostics/shots.hpp"
#include "client/base/env.hpp"
#include "client/base/startup_error.hpp"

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

struct DiagnosticsKnobs {
  bool lift = false;
  std::optional<ReviewHold> hold;
  std::optional<float> spike_threshold_ms;
  bool look = false;
  bool projectile_motion = false;
  bool face_remote = false;
  std::optional<PoolKnobs> pool;
  std::optional<NexusKnobs> nexus;
  std::optional<ReviewGlacierCorridor> corridor;
  std::optional<ShotSchedule> shots;
};

// Reads every knob in order. Creates the nexus review's directory (refusing one that cannot be
// made or is not empty) and the screenshot directory (a warning when it cannot be made).
Startup<DiagnosticsKnobs> read_diagnostics_knobs(const Env& env);

}  // namespace brindlemar::client::diagnostics
