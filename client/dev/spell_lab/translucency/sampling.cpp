// Frame samples: the engine's own frame interval, taken only while no capture is in flight and not
// within 3 frames or 0.5 s of a capture's callback, so capture work stays out of the windows.
#include <cmath>
#include <numeric>

#include "client/dev/spell_lab/translucency/checks.hpp"
#include "client/dev/spell_lab/translucency/evidence.hpp"

namespace brindlemar::client::spell_lab::translucency {

namespace json = core::json;

namespace {

// JSON has no form for NaN or infinity, so such values are written as null.
json::Value finite_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

}  // namespace

// Adds at most one sample per distinct time to the active or idle window, with a context that
// records what the review was doing at that moment.
void frame_sample(Review& review, const engine::diagnostics::DiagnosticsStore* diagnostics, bool active,
                  const vfx::VfxSnapshot& snapshot, double now) {
  if (review.pending || review.frames_since_callback < 3 || now - review.last_callback < 0.5) return;
  // The counter is one past the index of the latest request, so after two requests this looks at
  // saved[1].
  if (review.captures_requested > 0 && !review.saved.at(review.captures_requested - 1)) return;
  // The negated comparison turns away a repeated time and also a NaN one.
  if (!(now > review.last_sample)) return;
  // The time is used up even if the frame interval below proves unusable, so the same moment is
  // not tried again.
  review.last_sample = now;
  const auto ms = diagnostics ? diagnostics->value("frame_time") : std::nullopt;
  if (!ms || !std::isfinite(*ms) || !(*ms > 0.0)) return;

  const std::uint32_t on_step = review.step < review.casts.size() ? review.casts[review.step] : 0;
  // The 64-bit zero sets the type of the sum; a narrower start value could overflow while adding
  // 32-bit counts.
  const std::uint64_t total = std::accumulate(review.casts.begin(), review.casts.end(), std::uint64_t{0});
  json::Value context = json::Object{{"step", review.step},
                                     {"phase", review.phase},
                                     {"casts_on_step", on_step},
                                     {"casts_total", total},
                                     {"particles", snapshot.particles},
                                     {"support_scenes", snapshot.support_scenes},
                                     {"live_children", live_children(snapshot)},
                                     {"snapshot_real", finite_or_null(now)},
                                     {"support_fidelity", snapshot.support_fidelity},
                                     {"support_coverage", snapshot.support_coverage},
                                     {"support_glow_scale", snapshot.support_glow_scale}};
  Interval& window = active ? review.active : review.idle;
  // A full window is frozen as a whole: its end stays at the last stored sample, so the span never
  // covers time without samples.
  if (window.sample_times.size() >= kWindowCap) return;
  if (!window.start) window.start = now;
  window.end = now;
  window.sample_times.push_back(now);
  window.frame_interval_ms.push_back(*ms);
  window.sample_contexts.push_back(std::move(context));
}

}  // namespace brindlemar::client::spell_lab::translucency
