/*
 * Carries a live rune review from its seeded scene to a written verdict. Each frame the driver
 * takes the Review resource out of the world, gathers errors and readiness, advances at most one
 * phase step and puts the resource back. The phases wait for the glyph, take three placed shots,
 * wait for the rune to be triggered, take the trigger or aftermath shots and then finish. A
 * failure skips the remaining phases and goes straight to the finish, which checks captures,
 * cleanup and sound, writes review.json and asks the app to exit.
 */
#include "client/dev/runes/rune_review/driver.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "client/audio/rune_sounds.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "client/dev/runes/rune_pips/snapshot.hpp"
#include "client/dev/runes/rune_review/fixture.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/runes/rune_review/lineage.hpp"
#include "client/dev/runes/rune_review/snapshot.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "core/text_fmt.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_review {

using namespace engine;
using ecs::Entity;
namespace json = core::json;

namespace {

// Each window gives the earliest and latest trigger age, in seconds, at which its shot may be
// requested. They do not overlap, and the last closes just before the 0.9-second life ends.
constexpr std::array<TriggerWindow, 3> kWindows = {{
    {"trigger-early", 0.05f, 0.3f},
    {"trigger-middle", 0.35f, 0.6f},
    {"trigger-late", 0.65f, 0.89f},
}};
// Indexed by phase minus kPlacedDarkNear, so the order must match the three placed phases.
constexpr std::array<std::string_view, 3> kPlacedNames = {"placed-dark-near", "placed-bright-near",
                                                          "placed-bright-distance"};

bool has_name(const std::vector<std::string>& saved, std::string_view name) {
  return std::find(saved.begin(), saved.end(), name) != saved.end();
}

// The error texts as a list: [String("..."), ...].
std::string debug_listing(const json::Array& errors) {
  std::string out = "[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i) out += ", ";
    const std::string* s = errors[i].as_string();
    // Writing the text as JSON adds the quotes and escapes. An error that is not a string is shown
    // as an empty one, and an empty list gives "[]".
    out += fmt::format("String({})", json::write(json::Value(s ? *s : std::string())));
  }
  return out + "]";
}

// Null covers both a missing key and a value that is not an array, such as the null lists of a pip
// snapshot without a ledger.
const json::Array* array_at(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v ? v->as_array() : nullptr;
}

// With the flag set, tiles at negative x turn dark and the rest stay bright; without it the whole
// floor turns bright. The alternate tone keeps the checker pattern visible either way.
void recolour(ecs::World& world, bool dark_left_half) {
  auto& materials = world.resource<asset::Assets<render::StandardMaterial>>();
  for (auto [checker, material, transform] :
       ecs::query<const CheckerMaterial&, const scene::MeshMaterial3d&, const scene::Transform&>(world)) {
    const bool dark = dark_left_half && transform.translation.x < 0.0f;
    const float tone = dark ? dark_tone(checker.alternate) : bright_tone(checker.alternate);
    if (auto* m = materials.get_mut(material.handle)) m->base_color = render::Color::srgba(tone, tone, tone, 1.0f);
  }
}

// One clip must have been queued and one started, both for the reviewed spell and its own hit
// sound. A repeated or silent trigger therefore fails, as does any recorded audio problem.
bool audio_verified(const ecs::World& world, const Review& review) {
  const auto* audio = world.resource_ptr<audio::RuneAudioReview>();
  if (!audio || !audio->problems.empty() || audio->queued.size() != 1 || audio->started.size() != 1) return false;
  const auto fits = [&](const audio::RuneSoundReceipt& r) {
    return r.reference_spell == review.reference_spell && r.clip == review.trigger_sound;
  };
  return fits(audio->queued[0]) && fits(audio->started[0]);
}

// Phase 6 with the trigger review: the three windows, then the visual's end.
void trigger_phase(ecs::World& world, Review& review) {
  const json::Value visual = trigger_snapshot(world);
  const json::Array* active = array_at(visual, "active");
  // Without a list of active triggers there is nothing to judge yet, so the phase waits for a
  // later frame or the deadline.
  if (!active) return;
  // The trigger must play on its own, so the rune and glyph that caused it have to be gone before
  // its first shot.
  if (!cleanup_complete(world, review.tracked_entities)) {
    review.failure = "Consumed rune/glyph survived into independent trigger playback";
    return;
  }
  if (!review.trigger_actor_cleared) {
    review.failure = "Trigger review actor was not cleared after actual contact";
    return;
  }
  // The first window not yet saved is the current one, so the shots are taken in table order.
  const auto window = std::find_if(kWindows.begin(), kWindows.end(),
                                   [&](const TriggerWindow& w) { return !has_name(review.saved, w.name); });
  if (window != kWindows.end()) {
    if (active->size() != 1) {
      review.failure = fmt::format("Expected one live independent trigger during {}", window->name);
      return;
    }
    const json::Value& row = (*active)[0];
    const json::Value* age_value = row.find("age");
    // An unreadable age becomes infinity, so it fails as a missed window instead of waiting
    // without end.
    const float age = age_value && age_value->as_f32() ? *age_value->as_f32() : std::numeric_limits<float>::infinity();
    // A late shot is a failure, not a skip. With "trigger-early" still unsaved, an age of 0.02
    // waits, 0.1 captures and 0.32 fails, because that window closes at 0.3.
    if (age > window->latest) {
      review.failure = fmt::format("Missed {} capture window at age {}", window->name, core::to_shortest(age));
      return;
    }
    if (age < window->earliest) return;
    const json::Value* parent = row.find("parent");
    const json::Value* position = row.find("position");
    const json::Value* cue = row.find("cue");
    const json::Value* cue_spell = cue ? cue->find("reference_spell") : nullptr;
    const json::Value* first_position = review.triggers.empty() ? nullptr : review.triggers[0].find("position");
    // The trigger must have no parent, stay exactly where the first recorded trigger was and name
    // the reviewed spell. A visual that still followed the rune or the actor would fail here.
    const bool anchored = parent && parent->is_null() && position && first_position &&
                          json::equal(*position, *first_position) && cue_spell &&
                          cue_spell->as_u64() == review.reference_spell;
    if (!anchored) {
      review.failure = "Independent trigger anchor/identity/parent differs";
      return;
    }
    capture(world, review, std::string(window->name));
    return;
  }
  // With the shots saved, wait for the visual to end before judging its life.
  if (!active->empty()) return;
  const json::Array* spawned = array_at(visual, "spawned");
  const json::Array* cleaned = array_at(visual, "cleaned");
  bool complete = spawned && spawned->size() == 1 && cleaned && cleaned->size() == 1;
  if (complete) {
    const json::Value& entry = (*cleaned)[0];
    const json::Value* reason = entry.find("reason");
    const json::Value* age = entry.find("age");
    const auto age_f = age ? age->as_f64() : std::nullopt;
    // The lower bound sits just under 0.9 because 0.9 stored as a float is about 0.89999998. The
    // upper bound leaves a quarter of a second for the frame that notices the end.
    complete = reason && reason->as_string() && *reason->as_string() == "lifetime" && age_f && *age_f >= 0.899999 &&
               *age_f < 1.15;
  }
  // Ten entities must have been tracked and none may still exist, so a partly built or partly
  // removed visual fails.
  complete = complete && review.tracked_trigger_entities.size() == 10 &&
             std::none_of(review.tracked_trigger_entities.begin(), review.tracked_trigger_entities.end(),
                          [&](Entity e) { return world.exists(e); });
  if (!complete) {
    review.failure = "Trigger did not complete one independent 0.9-second lifetime";
    return;
  }
  // The first pass requests the last shot, and a later pass, once its name is in the saved list,
  // ends the review.
  if (has_name(review.saved, "after-trigger")) review.phase = kFinish;
  else capture(world, review, "after-trigger");
}

// Performs one step of the current phase. The driver calls it only when no capture is pending and
// nothing has failed, so a phase may request a shot, return, and find the name saved on a later
// call.
void phase_step(ecs::World& world, Review& review, double now, std::size_t ready_glyphs, bool pip_ready) {
  switch (review.phase) {
    case kAwaitGlyph:
      // Exactly one ready glyph and one cast are needed, plus a ready pip if pips are under
      // review. Until then the phase waits, and only the deadline ends the wait.
      if (ready_glyphs != 1 || review.cast != 1 || (review.pip_review && !pip_ready)) return;
      // Both lineages are recorded now, while the entities exist, because the later cleanup checks
      // need to know what should have disappeared.
      if (record_glyph_lineage(world, review) && record_pip_lineage(world, review)) {
        review.phase = kPlacedDarkNear;
        review.phase_started = now;
      } else {
        review.failure = "Ready glyph lineage did not match selected rune";
      }
      return;
    case kPlacedDarkNear:
    case kPlacedBrightNear:
    case kPlacedBrightDistance: {
      // Half a second lets the view settle after each phase change before its shot is taken.
      if (now - review.phase_started <= 0.5) return;
      const std::string name(kPlacedNames[review.phase - kPlacedDarkNear]);
      // A phase is left only once its shot is saved, so each placed phase passes here at least
      // twice.
      if (!has_name(review.saved, name)) {
        capture(world, review, name);
        return;
      }
      // Keeps the phase being left, because the tests below need it after the counter has moved
      // on.
      const std::uint8_t left = review.phase;
      review.phase += 1;
      review.phase_started = now;
      // The dark shot is done, so the floor turns bright for the next two. A trigger review then
      // darkens the left half again, which gives its shots both backgrounds.
      if (review.phase == kPlacedBrightNear) recolour(world, false);
      if (left == kPlacedBrightDistance && review.trigger_review) recolour(world, true);
      return;
    }
    case kWalking:
      if (review.triggers.empty()) return;
      review.phase = kAfterTrigger;
      review.phase_started = now;
      // Moves the actor off the contact point so that it does not stand in the trigger shots. The
      // flag is set only if the actor had a transform to move, and the trigger phase fails without
      // it.
      if (review.trigger_review && review.target)
        if (auto t = world.get_mut<scene::Transform>(*review.target)) {
          t->translation.x = 4.0f;
          review.trigger_actor_cleared = true;
        }
      return;
    case kAfterTrigger:
      if (review.trigger_review) {
        trigger_phase(world, review);
        return;
      }
      if (now - review.phase_started <= 0.3) return;
      // After 0.3 seconds this is checked without another wait, so one leftover rune, glyph or pip
      // material fails the review.
      if (!cleanup_complete(world, review.tracked_entities) || !pip_cleanup_complete(world, review)) {
        review.failure = "Consumed rune or glyph remained";
        return;
      }
      if (has_name(review.saved, "after-trigger")) review.phase = kFinish;
      else capture(world, review, "after-trigger");
      return;
    default:
      return;
  }
}

// Each check below sets a failure only when there is none yet, so the report keeps the first cause
// and not a consequence of it.
void finish(ecs::World& world, Review& review) {
  const auto expected = expected_captures(review.trigger_review);
  if (!review.failure && !saved_captures_for(review.output_dir, review.saved, expected))
    review.failure = "Capture set was incomplete, duplicated or missing on disk";
  const bool cleanup = cleanup_complete(world, review.tracked_entities);
  const bool pip_cleanup = pip_cleanup_complete(world, review);
  if (!pip_cleanup && !review.failure) review.failure = "Pip owned material survived despite retained handle";
  json::Value pip_visual = review.pip_review ? rune_pips::snapshot(world) : json::Value();
  json::Value trigger_visual = review.trigger_review ? trigger_snapshot(world) : json::Value();
  const bool audio_ok = audio_verified(world, review);
  if (!audio_ok && !review.failure)
    review.failure = "Expected exactly one authored Rune trigger clip and started audio sink";
  // Worked out from the facts again and not from the failure text alone. Exactly one cast and one
  // trigger are required, which no check above tests.
  const bool pass = !review.failure && review.cast == 1 && review.triggers.size() == 1 &&
                    saved_captures_for(review.output_dir, review.saved, expected) && cleanup && pip_cleanup;

  json::Array tracked, tracked_trigger, retained, saved;
  for (Entity e : review.tracked_entities) tracked.push_back(entity_json(e));
  for (Entity e : review.tracked_trigger_entities) tracked_trigger.push_back(entity_json(e));
  for (const auto& h : review.retained_pip_materials) retained.emplace_back(asset_text(h));
  for (const auto& s : review.saved) saved.emplace_back(s);
  const auto* audio = world.resource_ptr<audio::RuneAudioReview>();
  const json::Value document = json::Object{
      {"PASS", pass},
      {"audio", audio ? audio_json(*audio) : json::Value()},
      {"audio_verified", audio_ok},
      {"candidate", review.candidate},
      {"cast", review.cast},
      {"cleanup_verified", cleanup},
      {"failure", review.failure ? json::Value(*review.failure) : json::Value()},
      {"limits", limits(review)},
      {"pip_candidate", review.pip_candidate ? "rune-pips-02" : "rune-pips-01"},
      {"pip_layout", review.pip_layout ? "separated" : "source"},
      {"pip_material_cleanup_verified", pip_cleanup},
      {"pip_review", review.pip_review},
      {"pip_team", sim::name_of(review.team())},
      {"pip_visual", std::move(pip_visual)},
      {"reference_spell", review.reference_spell},
      {"retained_pip_materials", std::move(retained)},
      {"saved", std::move(saved)},
      {"schema", schema_id(review)},
      {"shots", json::Array(review.shots.begin(), review.shots.end())},
      {"slot", review.slot},
      {"spell", review.spell},
      {"tracked_entities", std::move(tracked)},
      {"tracked_trigger_entities", std::move(tracked_trigger)},
      {"trigger_actor_cleared", review.trigger_actor_cleared},
      {"trigger_visual", std::move(trigger_visual)},
      {"triggers", json::Array(review.triggers.begin(), review.triggers.end())},
  };
  // write_result hands back an error when it fails, so its absence means the file was written.
  const bool written =
      !review::write_result(review.output_dir, "review.json", json::write(document, {.pretty = true}) + "\n");
  // The exit code needs both a pass and a written file, while the log line below reports the pass
  // alone.
  world.write_message(review::exit_for(written && pass));
  spdlog::info("rune-review complete PASS={}", pass);
  // kDone must not sort below kFinish. The driver finishes a failed review in any phase below
  // kFinish, so a lower value would write the result again every frame.
  review.phase = kDone;
}

}  // namespace

std::span<const TriggerWindow> trigger_windows() { return kWindows; }

// Seven shots with the trigger review, four without. The names must match the placed names, the
// window names and "after-trigger", since they are compared as text.
std::vector<std::string> expected_captures(bool trigger_review) {
  if (trigger_review)
    return {"placed-dark-near", "placed-bright-near", "placed-bright-distance", "trigger-early",
            "trigger-middle",   "trigger-late",       "after-trigger"};
  return {"placed-dark-near", "placed-bright-near", "placed-bright-distance", "after-trigger"};
}

bool cleanup_complete(ecs::World& world, const std::vector<Entity>& entities) {
  // An empty list proves nothing about cleanup, so it counts as not complete.
  if (entities.empty()) return false;
  // Looks at the whole world as well as the tracked entities, so a second rune or glyph that was
  // never tracked also blocks completion.
  if (world.count<rune_visuals::RuneGlyph>() != 0 || world.count<sim::PlacedRune>() != 0) return false;
  return std::none_of(entities.begin(), entities.end(), [&](Entity e) { return world.exists(e); });
}

bool pip_cleanup_complete(ecs::World& world, const Review& review) {
  if (!review.pip_review) return true;
  if (review.retained_pip_materials.size() != 1) return false;
  const auto* materials = world.resource_ptr<asset::Assets<render::StandardMaterial>>();
  if (!materials) fatal_invariant("Assets<StandardMaterial>");
  // The review still holds a handle to the pip's material, so the asset must have been removed
  // from the store in spite of that handle.
  if (materials->contains(review.retained_pip_materials[0].id())) return false;
  const json::Value pips = rune_pips::snapshot(world);
  const json::Array* errors = array_at(pips, "errors");
  const json::Array* active = array_at(pips, "active");
  const json::Array* cleaned = array_at(pips, "cleaned");
  // The ledger must agree: no errors, nothing active and one cleaned row, whose own flag says that
  // everything was removed.
  if (!errors || !errors->empty() || !active || !active->empty() || !cleaned || cleaned->size() != 1) return false;
  const json::Value* removed = (*cleaned)[0].find("all_removed");
  return removed && removed->as_bool() == true;
}

bool saved_captures_for(const std::filesystem::path& output_dir, const std::vector<std::string>& saved,
                        const std::vector<std::string>& expected) {
  // Equal sizes together with exactly one of each expected name leave no room for extras or
  // repeats. Saving "trigger-early" twice and "trigger-late" never has the right size but fails
  // the count.
  if (saved.size() != expected.size()) return false;
  for (const auto& name : expected) {
    if (std::count(saved.begin(), saved.end(), name) != 1) return false;
    if (!review::complete_png(output_dir / (name + ".png"))) return false;
  }
  return true;
}

// The pip review is tested first, so a run with both pips and triggers carries the v4 name.
std::string_view schema_id(const Review& review) {
  if (review.pip_review) return "brindlemar.rune-live-review.v4";
  if (review.trigger_review) return "brindlemar.rune-live-review.v3";
  return "brindlemar.rune-live-review.v2";
}

// Chooses the second sentence in the same order as the schema name, with the separated pip layout
// ahead of the plain one.
json::Value limits(const Review& review) {
  std::string_view second;
  if (review.pip_review && review.pip_layout)
    second = "Explicit readability experiment: intact glyph02 and the explicitly selected original pip candidate, "
             "uniform pip scale3 and localZ+.40. This layout is not recovered source scale or placement.";
  else if (review.pip_review)
    second = "Original static floor pip proposal; axis/facing and alpha remain review choices. Spike and recovered "
             "pulse/controllers remain open.";
  else if (review.trigger_review)
    second = "Original Explosion trigger review; uniform 100-ms frame schedule is an explicit approximation. "
             "Spike/pips/pulse remain open.";
  else
    second = "Static floor glyph review; spike/pips/pulse and trigger FX remain open.";
  return json::Array{"Only selected visual-held row admitted offline; production rows unchanged.", second,
                     "Checker floor and capsule actor are declared review fixtures; collision and cast payload are "
                     "real.",
                     "Screenshot ages are CPU capture-request observations, not independently timestamped GPU "
                     "readbacks or full original timing fidelity."};
}

void drive(ecs::World& world) {
  // Taken out so that the world and the review can both be changed at once. Until it is put back
  // at the end, nothing finds a Review in the world, so no early return may be added in between.
  auto taken = world.remove_resource<Review>();
  if (!taken) return;
  Review& review = *taken;
  const double now = world.resource<app::Time<app::Real>>().elapsed_secs_f64();
  // Seeding comes first, so the checks below already see the scene it made.
  if (review.phase == kSeeding) seed(world, review, now);
  // The deadline, and the error checks after it, overwrite an earlier failure text, so the last
  // cause found in a frame is the one reported.
  if (now > kDeadlineSeconds) review.failure = "Rune review deadline exceeded";
  for (const auto& error : ecs::query<const rune_visuals::RuneGlyphError&>(world)) {
    review.failure = error.text;
    break;
  }
  if (review.trigger_review) {
    const json::Value visual = trigger_snapshot(world);
    const json::Value* ready = visual.find("ready");
    review.trigger_ready = ready && ready->as_bool() == true;
    const json::Array* errors = array_at(visual, "errors");
    if (errors && !errors->empty()) review.failure = "Trigger asset/runtime errors: " + debug_listing(*errors);
  }
  const std::size_t ready_glyphs = world.count<rune_visuals::RuneGlyphReady>();
  bool pip_ready = false;
  if (review.pip_review) {
    const json::Value pips = rune_pips::snapshot(world);
    const json::Array* errors = array_at(pips, "errors");
    if (errors && !errors->empty()) review.failure = "Pip asset/runtime errors: " + debug_listing(*errors);
    const json::Array* active = array_at(pips, "active");
    // Readiness is read only from a single active pip. With none or several it stays false, and
    // the glyph phase keeps waiting.
    if (active && active->size() == 1) {
      const json::Value* ready = (*active)[0].find("ready");
      pip_ready = ready && ready->as_bool() == true;
    }
  }
  if (!review.capture_pending && !review.failure) phase_step(world, review, now, ready_glyphs, pip_ready);
  // A failure ends the review in the same frame, even while a capture is pending, and so does a
  // phase step that has just reached kFinish.
  if (review.phase == kFinish || (review.failure && review.phase < kFinish)) finish(world, review);
  world.insert_resource(std::move(review));
}

}  // namespace brindlemar::client::rune_review
