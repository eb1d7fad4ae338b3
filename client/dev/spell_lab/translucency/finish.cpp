// The verdict: every stage captured, saved and complete on disk, both frame windows complete, and
// something translucent alive in the active window. Written once, then the exit.
#include <spdlog/spdlog.h>

#include <fstream>
#include <iterator>

#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/spell_lab/translucency/evidence.hpp"
#include "core/hash.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::spell_lab::translucency {

namespace json = core::json;

namespace {

constexpr const char* kMeasurement =
    "raw app frame intervals from engine per-frame delta, not isolated CPU/GPU cost; excludes pending shots, "
    "latest callback+0.5s and 2 frames; includes QA sampling overhead";
constexpr const char* kLimits =
    "QA setup/camera/lights/ordinary crossing and cleanup;real casts only;ground/expiry authored child scenes "
    "suppress generic death Flash: mixed damaging-hit flash untested;manual all-image review required;no "
    "arbitrary-crowd/GPU/platform/shimmer guarantee";

// A missing key or a value that does not read as an unsigned integer counts as not positive, so an
// incomplete sample never helps the verdict.
bool positive_count(const json::Value& context, const char* key) {
  const json::Value* v = context.find(key);
  const auto n = v ? v->as_u64() : std::nullopt;
  return n && *n > 0;
}

// One sample with any of the three counts above zero is enough; the window may contain empty
// moments, such as the gaps between recasts.
bool something_alive(const Interval& active) {
  for (const json::Value& c : active.sample_contexts)
    if (positive_count(c, "live_children") || positive_count(c, "support_scenes") || positive_count(c, "particles"))
      return true;
  return false;
}

// Lists what is on disk at this moment. An unreadable stage is skipped without a placeholder, so
// entries must be matched by path and not by position.
json::Array images(const Review& review) {
  json::Array out;
  for (std::size_t i = 0; i < stages(review.mode).size(); ++i) {
    const std::string file = stage_file(review.mode, i);
    std::ifstream in(review.dir / file, std::ios::binary);
    if (!in) continue;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A read error part way would otherwise yield the size and hash of a partial file.
    if (in.bad()) continue;
    out.push_back(json::Object{
        {"path", file},
        {"bytes", bytes.size()},
        {"sha256", core::sha256_hex(std::string_view(bytes))}});
  }
  return out;
}

}  // namespace

// Every condition must hold, and any recorded failure settles it at once. The tests run from the
// review's own counters to the files and then to the frame windows, so the files are opened only
// when every stage was requested and reported back.
bool passed(const Review& review) {
  const auto names = stages(review.mode);
  if (review.failure || review.captures_requested != names.size()) return false;
  for (bool s : review.saved)
    if (!s) return false;
  // The saved flags only show that the callbacks ran, so each file is checked for being a complete
  // PNG as well.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!review::complete_png(review.dir / stage_file(review.mode, i))) return false;
  // Only the active window has to show something alive; the idle one just has to be complete.
  return complete(review.idle) && complete(review.active) && something_alive(review.active);
}

// Builds the report for a failed review too, with whatever evidence was gathered. It takes the
// verdict as an argument, and visual_approval stays false even on a pass because the images still
// need a person to look at them.
json::Value result(const Review& review, bool ok) {
  const Maxima& m = review.maxima;
  json::Array saved;
  for (bool s : review.saved) saved.push_back(s);
  return json::Object{
      {"schema", "brindlemar.translucency-next-review.v1"},
      {"mode", mode_name(review.mode)},
      {"passed", ok},
      {"visual_approval", false},
      {"failure", review.failure ? json::Value(*review.failure) : json::Value()},
      {"captures_requested", review.captures_requested},
      {"saved_callbacks", std::move(saved)},
      {"images", images(review)},
      {"observations", json::Array(review.observations.begin(), review.observations.end())},
      {"events", json::Array(review.events.begin(), review.events.end())},
      {"rendered_frame_observed_maxima",
       json::Object{{"particles", m.particles}, {"imported_scenes", m.imported_scenes},
                    {"support_scenes", m.support_scenes}, {"flashes", m.flashes}, {"beams", m.beams},
                    {"all_point_lights", m.all_point_lights}, {"cache_entries", m.cache_entries},
                    {"material_assets", m.material_assets}}},
      {"performance_windows",
       json::Object{{"idle", to_json(review.idle)},
                    {"active", to_json(review.active)},
                    {"measurement", kMeasurement},
                    {"active_context", review.mode == Mode::Crowd
                                           ? "persistent aura window"
                                           : "real recast pair including intervening slot-selection/recovery "
                                             "gaps; per-sample live counts recorded"}}},
      {"limits", kLimits}};
}

// Callers should have let the screenshot writer finish first, since the verdict and the image list
// both read files.
std::optional<engine::app::AppExit> finish(Review& review) {
  if (review.finished) return std::nullopt;
  // Set before the work starts, so a second call returns nothing and the result and the exit are
  // produced once.
  review.finished = true;
  const bool ok = passed(review);
  const json::Value out = result(review, ok);
  const auto write_error = review::write_result(review.dir, "result.json", json::write(out, {.pretty = true}));
  if (write_error) ENGINE_ERROR("translucency-next: cannot write result.json: {}", *write_error);
  spdlog::info("translucency-next result {}", review::json_line(out));
  // A pass whose result.json could not be written still exits as a failure. The logged object was
  // built before the write, so it keeps the verdict itself.
  return review::exit_for(ok && !write_error);
}

}  // namespace brindlemar::client::spell_lab::translucency
