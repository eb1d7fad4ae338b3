/*
 * Small helpers that write the review's evidence and name its screenshots.
 */
#include <fmt/format.h>

#include <cmath>

#include "client/dev/evidence/evidence.hpp"
#include "client/dev/effects/spell_motion_review/review.hpp"

namespace brindlemar::client::spell_motion_review {

void Review::record(const core::json::Value& event) {
  if (review::append_record(shot_dir, event)) failure = "Cannot append motion evidence";
}

// The width is a minimum: index 7 gives "07.png", index 100 gives "100.png".
std::filesystem::path shot_path(const std::filesystem::path& dir, std::uint64_t index) {
  return dir / fmt::format("{:02}.png", index);
}

// JSON has no form for NaN or infinity.
core::json::Value finite(double v) { return std::isfinite(v) ? core::json::Value(v) : core::json::Value(nullptr); }

}  // namespace brindlemar::client::spell_motion_review
