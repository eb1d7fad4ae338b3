/*
 * Checks the options of the rune motion review and sets up its isolated match, or adds nothing
 * when the review is not asked for. Refusals come before any change: mode, environment, envelope,
 * output folder, spell and capture step are checked first, then the spell is released, the folder
 * made and the resources inserted. The installed systems form a loop around the rules: intents
 * steers the actors before a fixed step, observe records its results, and after the update prepare
 * and the capture systems look at the scene.
 */
#include "client/dev/runes/rune_motion_review/configure.hpp"

#include "client/app/frame.hpp"
#include "client/base/app_state.hpp"
#include "client/audio/rune_sounds.hpp"
#include "client/base/content.hpp"
#include "client/base/env.hpp"
#include "client/base/match_choices.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/runes/rune_motion_review/capture.hpp"
#include "client/dev/runes/rune_motion_review/contact.hpp"
#include "client/dev/runes/rune_motion_review/prepare.hpp"
#include "client/dev/runes/rune_motion_review/review.hpp"
#include "client/dev/runes/rune_review/admission.hpp"
#include "client/dev/runes/rune_review/configure.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/state.hpp"
#include "engine/base/fatal.hpp"
#include "engine/scene/transform.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::rune_motion_review {

using namespace engine;

Startup<> configure(app::App& app, const Args& args) {
  if (!args.rune_motion_review) {
    // An output folder without the review is refused, so a forgotten switch does not pass silently
    // as a normal start.
    if (args.rune_motion_review_output) return StartupError("Motion output requires --rune-motion-review");
    return {};
  }
  Review review;
  review.mode = *args.rune_motion_review;
  if (review.mode != "single" && review.mode != "overlap")
    return StartupError("Rune motion mode must be single or overlap");
  // Stands in for a missing Env resource, so that the knob tests and the capture step read an
  // empty environment instead of a null pointer.
  const Env none;
  const Env* env = app.world().resource_ptr<Env>();
  if (!env) env = &none;
  if (env->is_set(core::Knob::SpellLab) || env->is_set(core::Knob::ExitAfter))
    return StartupError("Rune motion review owns its isolated scene and bounded exit");
  review.envelope = args.rune_motion_envelope;
  if (review.envelope != "legacy" && review.envelope != "soft-fade")
    return StartupError("Rune motion envelope must be legacy or soft-fade");
  if (!args.rune_motion_review_output) return StartupError("Rune motion review requires a fresh output directory");
  if (auto refused = rune_review::freshness_refusal(*args.rune_motion_review_output, "Rune motion output must be fresh"))
    return StartupError(*refused);

  auto* loaded = app.world().resource_ptr<LoadedContent>();
  if (!loaded) fatal_invariant("LoadedContent");
  data::ClassDef* eldritch = rune_review::eldritch_class(loaded->content);
  // Slot 6 is a zero-based index, so the list needs at least seven spells before it can be read
  // below.
  if (!eldritch || eldritch->spells.size() < 7) return StartupError("Eldritch slot 6 is missing");
  // A reference into the loaded content: the change of availability below takes effect for the
  // whole match, but only in memory.
  data::SpellDef& spell = eldritch->spells[kSlot];
  // The school is the admitted row's; the rune itself carries none, so the lineage checks owner and spell.
  if (!rune_review::review_admission(spell, kSlot) || spell.reference_spell != kReferenceSpell)
    return StartupError("Motion fixture requires the supported held Dirizuzid OV Arav at stable slot 6");
  auto capture = review::requested_capture_step(*env);
  if (!capture) return StartupError(capture.error().text);
  // Lifts the hold only after review_admission has judged the row as it was loaded, and after the
  // capture step has been accepted.
  spell.availability = data::SpellAvailability{};
  if (auto err = review::make_dirs(*args.rune_motion_review_output)) return StartupError(*err);
  review.output_dir = *args.rune_motion_review_output;
  // The expected number for the entire run: intents casts this many runes, and run_checks measures
  // casts, triggers, hits, sounds and materials against it.
  review.rune_count = review.mode == "overlap" ? 2 : 1;

  ecs::World& world = app.world();
  world.insert_resource(review.envelope == "soft-fade" ? rune_trigger_visuals::RuneTriggerEnvelope::SoftFade
                                                       : rune_trigger_visuals::RuneTriggerEnvelope::Legacy);
  world.insert_resource(rune_visuals::RuneGlyphReview{"rune-fidelity-02"});
  // Both records must exist from the start, since run_checks treats a missing one as fatal.
  world.init_resource<rune_trigger_visuals::RuneTriggerVisualReview>();
  world.init_resource<audio::RuneAudioReview>();
  world.insert_resource(SoloMode{});
  world.insert_resource(ChosenClass{sim::ClassKind::Eldritch});
  world.insert_resource(ChosenLevel{25});
  world.insert_resource(ChosenMap{sim::MapId::DemoArena});
  // Moves the review away, so whatever needs its fields, such as the envelope above, has to come
  // before this line.
  world.insert_resource(std::move(review));
  // The outer value says that the request was valid, the inner one whether there was a request at
  // all. Without it no resource is added, and capture_before_trigger does not run.
  if (*capture) world.insert_resource(review::CaptureClock{**capture, "rune-motion-review"});
  app.insert_state(AppState::InGame);

  // The order makes one fixed step readable: the intents are in place before the rules act, and
  // observe sees health and messages after the rules have finished with them.
  app.add_systems(app::FixedUpdate, app::system(intents).before(sim::SimSet::Ai).in_set(ClientSet::DevTools),
                  app::system(observe).after(sim::SimSet::Cleanup).in_set(ClientSet::DevTools));
  // Captures come after transforms and visibility are settled, so that the snapshot describes the
  // scene as it is about to be drawn.
  app.add_systems(app::PostUpdate,
                  app::system(prepare)
                      .in_set(ClientSet::DevTools)
                      .before(rune_trigger_visuals::RuneTriggerVisualSystems::Billboard),
                  // Its own step: the capture clock, when the run asks for it, before the actor walks.
                  app::system(capture_before_trigger)
                      .in_set(ClientSet::DevTools)
                      .after(prepare)
                      .run_if(app::resource_exists<review::CaptureClock>()),
                  app::system(capture_and_finish)
                      .in_set(ClientSet::DevCaptures)
                      .after(scene::TransformSystems::Propagate)
                      .after(scene::VisibilitySystems::CheckVisibility));
  return {};
}

}  // namespace brindlemar::client::rune_motion_review
