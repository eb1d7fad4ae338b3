/*
 * Decides whether a review run succeeded and writes that decision down as JSON. cleanup_check
 * combines the vanished root, the timing and the freed assets, and its result reaches passed
 * through the review's cleanup_complete flag. passed adds the cast, end, capture and callback
 * counts and the image check, whose result the caller obtains from pngs_saved. summary only
 * reports: it takes the completed flag as given and adds the source-age coverage, which passed
 * does not consult.
 */
#include "client/dev/effects/nif_morph_review/verdict.hpp"

#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/stop.hpp"

namespace brindlemar::client::nif_morph_review {

namespace json = core::json;

// Returns the report and whether the assets are gone. A malformed cue gives an error report and
// false, so missing data is never taken for a finished cleanup.
std::pair<json::Value, bool> owned_assets_remaining(const json::Value& prior_cue, const LiveAssets& live) {
  const auto* shapes_value = prior_cue.find("shapes");
  const auto* shapes = shapes_value ? shapes_value->as_array() : nullptr;
  if (!shapes) return {json::Object{{"error", "expected prior shapes array"}, {"valid", false}}, false};
  json::Array rows;
  bool any_kept = false;
  for (const auto& shape : *shapes) {
    // Gives null both for a missing key and for a value that is not a string.
    const auto text = [&](const char* key) {
      const auto* v = shape.find(key);
      return v ? v->as_string() : nullptr;
    };
    const std::string *mesh = text("owned_mesh"), *material = text("owned_material"), *image = text("owned_image");
    // One incomplete row rejects the whole report, including rows already gathered.
    if (!mesh || !material || !image)
      return {json::Object{{"error", "prior shape row missing asset identifiers"}, {"valid", false}}, false};
    const bool mesh_alive = live.meshes.contains(*mesh), material_alive = live.materials.contains(*material);
    any_kept = any_kept || mesh_alive || material_alive;
    rows.push_back(json::Object{{"image_alive", live.images.contains(*image)},
                                {"material_alive", material_alive},
                                {"mesh_alive", mesh_alive},
                                {"owned_image", *image},
                                {"owned_material", *material},
                                {"owned_mesh", *mesh}});
  }
  // A shared source texture may outlive the cue; only its own mesh and material must go.
  const bool all_removed = !rows.empty() && !any_kept;
  // An empty shape list counts as not removed, because nothing was there to be seen going away.
  return {json::Object{{"all_removed", all_removed}, {"shapes", std::move(rows)}, {"valid", true}}, all_removed};
}

Cleanup cleanup_check(const Review& r, bool root_gone, double frame_step, const LiveAssets& live) {
  Cleanup c{.root_gone = root_gone};
  // The caller must have observed a cue first; prior_cue is dereferenced without a test.
  const json::Value& prior = *r.prior_cue;
  if (r.interrupt) {
    // An interrupted cue ends before its lifetime, so the age says nothing and the request itself
    // is what counts.
    c.timing_ok = r.interruption_requested;
  } else {
    const auto* lifetime_value = prior.find("lifetime_seconds");
    const auto lifetime = lifetime_value ? lifetime_value->as_f64() : std::nullopt;
    if (!lifetime) spell_lab::stop("nif-morph-review: the observed cue has no numeric lifetime_seconds");
    // The cue is last seen some time before it disappears, so two frames and 0.01 s are allowed.
    // With a lifetime of 1.0 and a step of 1/60 s, a last age of about 0.957 or more passes; a
    // lower one means it vanished too early.
    c.timing_ok = *lifetime <= r.last_source_age + 2.0 * frame_step + 0.01;
  }
  auto [owned, removed] = owned_assets_remaining(prior, live);
  c.owned = std::move(owned);
  c.complete = c.root_gone && c.timing_ok && removed;
  return c;
}

bool pngs_saved(const Review& r) {
  // With no captures the loop does not run and the result is true; passed covers that case by
  // requiring the exact count.
  for (std::size_t i = 0; i < r.captures.size(); ++i)
    if (!review::complete_png_loose(shot_path(r.shot_dir, i))) return false;
  return true;
}

std::size_t capture_limit(const Review& r) { return r.interrupt ? 2 : 4; }
// The extra one is the capture after cleanup, so an interrupted run needs 3 and a full run 5.
std::size_t expected_captures(const Review& r) { return capture_limit(r) + 1; }

bool passed(const Review& r, bool pngs) {
  const std::size_t n = expected_captures(r);
  // callback_indices is a set, so a repeated delivery cannot stand in for a missing one.
  return !r.failure && r.actual_casts == 1 && r.actual_ends == 1 && r.cleanup_complete && r.captures.size() == n &&
         r.callback_indices.size() == n && pngs;
}

bool source_age_coverage(const Review& r) {
  for (const auto& capture : r.captures) {
    const auto* phase = capture.find("phase");
    // Captures of other phases have no ages to compare and are skipped; a live one without two
    // numeric ages fails below.
    if (!phase || !phase->as_string() || *phase->as_string() != "live") continue;
    const auto* actual = capture.find("actual_source_age");
    const auto* requested = capture.find("requested_source_age");
    const auto a = actual ? actual->as_f64() : std::nullopt;
    const auto q = requested ? requested->as_f64() : std::nullopt;
    if (!a || !q) return false;
    const double late = *a - *q;
    // Written as a negated range so that a NaN difference, for which both comparisons are false,
    // is refused as well.
    if (!(late >= 0.0 && late <= kLateWindow)) return false;
  }
  return true;
}

json::Value summary(const Review& r, bool completed, double real_seconds) {
  json::Array indices;
  // The set is walked in ascending order, so the list does not show the order in which the images
  // arrived.
  for (auto i : r.callback_indices) indices.push_back(i);
  // The match and visual acceptance fields are constant false: a completed run states nothing
  // about how the effect looks.
  return json::Object{
      {"actual_casts", r.actual_casts},
      {"actual_ends", r.actual_ends},
      {"callback_indices", std::move(indices)},
      {"camera_policy", r.view},
      {"captures", r.captures},
      {"cleanup_complete", r.cleanup_complete},
      {"completed", completed},
      {"elapsed_real_seconds", real_seconds},
      {"failure", r.failure ? json::Value(*r.failure) : json::Value(nullptr)},
      {"full_original_child_placement_match", false},
      {"interrupted", r.interrupt},
      {"limits",
       "Actual render-frame ages recorded; late requests are not exact source times. Continuous simulator base "
       "placement excludes original integer-Z, ceiling clamp, independently retained heading and legacy "
       "source-launch mapping. CPU vertices and image review need independent source comparison."},
      {"provenance", r.provenance},
      {"schema", kSchema},
      {"source_age_coverage_complete", source_age_coverage(r)},
      {"source_match", false},
      {"spell", r.spell},
      {"status", completed ? "completed" : "incomplete"},
      {"visual_acceptance", false},
  };
}

}  // namespace brindlemar::client::nif_morph_review
