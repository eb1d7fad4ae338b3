#pragma once
// The observation's decisions that need no world: the cleanup check, the PNG check, the pass path,
// the age coverage and the summary document.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "client/dev/effects/nif_morph_review/review.hpp"
#include "core/json.hpp"

namespace brindlemar::client::nif_morph_review {

// The identity texts of the assets the stores hold now.
struct LiveAssets {
  std::set<std::string> meshes;
  std::set<std::string> materials;
  std::set<std::string> images;
};

// The "owned_assets_remaining" object of the prior cue's shapes; true when valid and all removed.
std::pair<core::json::Value, bool> owned_assets_remaining(const core::json::Value& prior_cue, const LiveAssets& live);

struct Cleanup {
  bool root_gone = false;
  bool timing_ok = false;
  core::json::Value owned;
  bool complete = false;
};
// `frame_step` is the game clock's last step in seconds.
Cleanup cleanup_check(const Review& review, bool root_gone, double frame_step, const LiveAssets& live);

// Every capture's PNG, in index order, has the signature and the "IEND" end and is over 32 bytes.
bool pngs_saved(const Review& review);

std::size_t capture_limit(const Review& review);
std::size_t expected_captures(const Review& review);
bool passed(const Review& review, bool pngs);

// Every live capture came 0 to 1/15 s of cue age after its scheduled age.
bool source_age_coverage(const Review& review);

core::json::Value summary(const Review& review, bool completed, double real_seconds);

}  // namespace brindlemar::client::nif_morph_review
