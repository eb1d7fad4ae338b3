/*
 * Keeps the bleeding review's verdict: the failure text, the check that evidence reached the disk,
 * and the closing JSON. complete() includes saved() but does not look at `failure`, which is
 * separate state.
 */
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/evidence_paths.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::spell_lab {

void LocalBleedingReview::fail(std::string_view reason) {
  if (failure) return;
  ENGINE_ERROR("spell-lab: local-bleeding FAILED {}", reason);
  failure = std::string(reason);
}

bool LocalBleedingReview::saved() const {
  if (!shot_dir) return true;
  // Checked before the files, so images already in the directory cannot pass for captures not yet
  // requested.
  if (captures_requested != kBleedingStages.size()) return false;
  for (const std::string& file : capture_files(kBleedingStages))
    if (!review::complete_png(*shot_dir / file)) return false;
  return true;
}

bool LocalBleedingReview::complete() const {
  // Exactly one cast: a second one turns this false again.
  return requested && casts == 1 && admitted_at && persisted && expired && saved();
}

std::string LocalBleedingReview::result_text(bool success) const {
  // Doubled braces print as single ones. `captures_saved` is also true when no directory was set,
  // since saved() then has nothing to check.
  return fmt::format(
      "{{\"success\":{},\"spell\":186,\"player\":{},\"caster\":{},\"casts\":{},\"admitted\":{},\"persisted\":{},"
      "\"expired\":{},\"captures_requested\":{},\"captures_saved\":{},\"visual_approval\":false,"
      "\"effect_injection\":false}}\n",
      success, player.to_bits(), enemy.to_bits(), casts, admitted_at.has_value(), persisted, expired,
      captures_requested, saved());
}

}  // namespace brindlemar::client::spell_lab
