// The end of the run: the five shots listed and checked, result.json, the result line and the exit.
#include <spdlog/spdlog.h>

#include "client/dev/harness/duel_cover_review/review.hpp"
#include "client/screens/menu/choices.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "core/file.hpp"
#include "core/hash.hpp"
#include "engine/render/screenshot.hpp"
#include "sim/bots.hpp"

namespace brindlemar::client::duel_cover_review {

using namespace engine;
namespace json = core::json;
namespace fs = std::filesystem;

namespace {

constexpr const char* kQa =
    "one-time two stock public-spawned slots, seed0xC0FE0001, Red4/1/3 Blue7/1/10, explicit full/empty PP mode, "
    "passive Red, detached fixed observer, diagnostic node footprints";
constexpr const char* kLimits =
    "local public Duel APIs;not auto-fill/online/normal9player;not incoming-fire survival/whole-body "
    "immunity/originalAI/full-art;capture requests and callback times distinct;manual PNG review required";

// Built with the same call as the capture request, so the checks look at the very files that were
// asked for.
fs::path shot_path(const Review& r, unsigned k) { return review::capture_path(r.dir, k, kStageNames[k]); }

// A file that cannot be read is left out rather than reported, so the list may be shorter than the
// number of stages. The pass verdict does not rest on it; shots_whole checks every stage.
json::Value image_entries(const Review& r) {
  json::Array out;
  for (unsigned k = 0; k < kStages; ++k) {
    const fs::path file = shot_path(r, k);
    std::string error;
    const auto bytes = core::read_file(file, error);
    if (!bytes) continue;
    out.push_back(json::Object{
        {"bytes", bytes->size()}, {"path", file.filename().string()}, {"sha256", core::sha256_hex(*bytes)}});
  }
  return out;
}

bool shots_whole(const Review& r) {
  for (unsigned k = 0; k < kStages; ++k)
    if (!review::complete_png_strict(shot_path(r, k))) return false;
  return true;
}

}  // namespace

// Runs for failures as well as for success, so a result is written in both cases. Setting
// r.finished at the end makes capture return early on later frames and keeps this from running
// twice.
void finish(ecs::World& world, Review& r, bool success) {
  // The engine's handler saves on its writer thread; the files are judged once it has written them.
  if (const auto* writer = world.resource_ptr<render::ScreenshotWriter>()) writer->wait_idle();
  const json::Value images = image_entries(r);
  bool all_saved = true;
  for (bool s : r.saved_callbacks) all_saved = all_saved && s;
  // The caller's success is only one condition. A run that hit a deadline after three requests
  // comes in with success false and cannot pass, but its images and events are still listed.
  const bool passed = success && !r.failure && r.captures_requested == kStages && all_saved && shots_whole(r);
  json::Array saved;
  for (bool s : r.saved_callbacks) saved.push_back(s);
  const auto* difficulty = world.resource_ptr<sim::Difficulty>();
  // visual_approval is fixed at false: passed covers the requests, callbacks and files, not what
  // the pictures show, which the limits leave to a manual look.
  const json::Value result = json::Object{
      {"QA", kQa},
      {"captures_requested", r.captures_requested},
      {"difficulty", difficulty ? json::Value(difficulty_name(*difficulty)) : json::Value(nullptr)},
      {"events", r.events},
      {"failure", r.failure ? json::Value(*r.failure) : json::Value(nullptr)},
      {"images", images},
      {"initial_bot_PP", r.pp_empty ? "empty QA" : "stock full"},
      {"limits", kLimits},
      {"passed", passed},
      {"saved_callbacks", std::move(saved)},
      {"schema", "brindlemar.duel-cover-review.v1"},
      {"selected_cover", selected_cover_value(r)},
      {"visual_approval", false},
  };
  // A result from write_result that tests true means the write failed, hence the negation.
  const bool written = !review::write_result(r.dir, "result.json", json::write(result, {.pretty = true}));
  r.finished = true;
  spdlog::info("DUEL_COVER_REVIEW result {}", review::json_line(result));
  // A passing run whose result could not be written still exits as failed, so the exit status
  // never claims a pass that has no file behind it.
  world.write_message(review::exit_for(passed && written));
}

}  // namespace brindlemar::client::duel_cover_review
