/*
 * Turns the command line into a ready rune review, or into a startup error that names the first
 * thing wrong. Options, output folder and content are checked in turn while a local Review is
 * filled in. Only then is the chosen spell made available in the loaded content, the folder made,
 * and the resources, the InGame state and the review systems installed. Those systems then run
 * every frame around the Review resource, so it must be in the world before the app starts.
 */
#include "client/dev/runes/rune_review/configure.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "client/base/client_set.hpp"
#include "client/base/app_state.hpp"
#include "client/audio/rune_sounds.hpp"
#include "client/base/content.hpp"
#include "client/base/env.hpp"
#include "client/base/match_choices.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/runes/rune_pips/components.hpp"
#include "client/dev/runes/rune_review/admission.hpp"
#include "client/dev/runes/rune_review/driver.hpp"
#include "client/dev/runes/rune_review/fixture.hpp"
#include "client/dev/runes/rune_review/review.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/state.hpp"
#include "engine/base/fatal.hpp"
#include "engine/scene/transform.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::rune_review {

using namespace engine;

namespace {

constexpr std::array<std::string_view, 3> kCandidates = {"rune-fidelity-01", "rune-fidelity-02", "rune-fidelity-03"};
// The spells a trigger review accepts, by reference number.
constexpr std::array<std::uint16_t, 6> kTriggerSpells = {93, 94, 239, 277, 278, 291};

}  // namespace

// Returns nothing when the path is free, and otherwise the refusal, with the system's reason added
// when the question itself failed.
std::optional<std::string> freshness_refusal(const std::filesystem::path& path, const std::string& refusal) {
  // "new/.." does not exist, but once "new" is made it names the existing folder above: the path
  // is also judged as it will resolve.
  for (const std::filesystem::path& p : {path, path.lexically_normal()}) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link that points nowhere still counts as existing
    // and is refused.
    if (::lstat(p.c_str(), &st) == 0) return refusal;
    // Only "does not exist" means fresh. A path below a regular file fails with ENOTDIR, for
    // example, and is refused with that text.
    if (errno != ENOENT) return refusal + ": " + std::strerror(errno);
  }
  return std::nullopt;
}

Startup<> configure(app::App& app, const Args& args) {
  if (!args.rune_review) {
    // Without the main option, a stray output or spell option is an error, so a mistyped command
    // does not quietly start the normal game.
    if (args.rune_review_output || args.rune_review_spell)
      return StartupError("Rune review output/spell requires --rune-review");
    return {};
  }
  Review review;
  review.candidate = *args.rune_review;
  if (std::find(kCandidates.begin(), kCandidates.end(), review.candidate) == kCandidates.end())
    return StartupError("Rune review requires rune-fidelity-01, rune-fidelity-02 or rune-fidelity-03");

  // Missing layout and candidate options fall back to the source layout and the first pip
  // candidate, and any other unknown text is refused.
  const std::string layout = args.rune_pip_layout.value_or("source");
  if (layout == "separated") {
    if (review.candidate != "rune-fidelity-02")
      return StartupError(
          "Separated pips require intact rune-fidelity-02; glyph cutout candidates are a different experiment");
    review.pip_layout = true;
  } else if (layout != "source") {
    return StartupError("Unknown Rune pip layout");
  }
  const std::string pip_candidate = args.rune_pip_candidate.value_or("rune-pips-01");
  if (pip_candidate == "rune-pips-02") review.pip_candidate = true;
  else if (pip_candidate != "rune-pips-01") return StartupError("Unknown Rune pip candidate");

  // An app without an Env resource is treated as one with no knobs set.
  const Env none;
  const Env* env = app.world().resource_ptr<Env>();
  if (!env) env = &none;
  // Both knobs would compete with the review, which seeds its own scene and decides itself when to
  // exit.
  if (env->is_set(core::Knob::SpellLab) || env->is_set(core::Knob::ExitAfter))
    return StartupError("Rune review owns its isolated scene and bounded exit");

  if (!args.rune_review_output) return StartupError("Rune review requires a fresh --rune-review-output directory");
  // Asked before anything is changed or created, so a refused run leaves existing evidence as it
  // was.
  if (auto refused = freshness_refusal(*args.rune_review_output, "Rune review output must be fresh"))
    return StartupError(*refused);

  auto* loaded = app.world().resource_ptr<LoadedContent>();
  // Missing content here is a mistake in how the app was put together, not in the user's options,
  // so it stops the program instead of returning a startup error.
  if (!loaded) fatal_invariant("LoadedContent");
  data::ClassDef* eldritch = eldritch_class(loaded->content);
  if (!eldritch) return StartupError("Eldritch content missing");
  review.spell = args.rune_review_spell.value_or("curse");
  const auto found = std::find_if(eldritch->spells.begin(), eldritch->spells.end(),
                                  [&](const data::SpellDef& s) { return s.id == review.spell; });
  if (found == eldritch->spells.end()) return StartupError("Unknown Rune review spell " + review.spell);
  // The slot is the spell's position in the class list. Admission compares it with the row's slot,
  // so a reordered spell list is refused.
  const std::size_t slot = static_cast<std::size_t>(found - eldritch->spells.begin());
  data::SpellDef& spell = *found;
  // Must come before the reference spell is read below, because admission is what guarantees that
  // the optional holds a value.
  if (!review_admission(spell, slot))
    return StartupError("Only a supported Rune held for visual review may enter this review");
  review.reference_spell = *spell.reference_spell;
  review.slot = static_cast<std::uint8_t>(slot);
  review.effect = spell.rune_effect;
  review.damage_dice = spell.damage_dice;
  if (!rune_visuals::family_for_reference(review.reference_spell)) return StartupError("Glyph mapping missing");

  const std::string team = args.rune_review_team.value_or("red");
  if (team == "red") review.pip_team = sim::Team::Red;
  else if (team == "blue") review.pip_team = sim::Team::Blue;
  else if (team == "yellow") review.pip_team = sim::Team::Yellow;
  else return StartupError("Unknown Rune review team");

  review.trigger_review = args.rune_trigger_review;
  review.pip_review = args.rune_pip_review;
  // Admission covers fourteen runes but trigger playback only six, so halting_rune (267), for
  // example, can be reviewed only without the trigger option.
  if (review.trigger_review &&
      std::find(kTriggerSpells.begin(), kTriggerSpells.end(), review.reference_spell) == kTriggerSpells.end())
    return StartupError("Trigger review currently supports only Explosion Rune child 128");
  // The driver later compares the played clip with this sound, so a spell without one could not be
  // verified.
  if (!spell.hit_sound) return StartupError("Rune trigger sound missing");
  review.trigger_sound = *spell.hit_sound;

  // Lifts the hold on this one spell, in the loaded content only. It waits until the checks above
  // have passed, and making the folder is the one step after it that can still refuse.
  spell.availability = data::SpellAvailability{};
  if (auto err = review::make_dirs(*args.rune_review_output)) return StartupError(*err);
  review.output_dir = *args.rune_review_output;

  ecs::World& world = app.world();
  if (review.trigger_review) world.init_resource<rune_trigger_visuals::RuneTriggerVisualReview>();
  if (review.pip_review) {
    world.init_resource<rune_pips::RunePipReview>();
    // The layout and candidate become resources only for a pip review, although the Review itself
    // records them in either case.
    world.insert_resource(review.pip_layout ? rune_pips::RunePipLayout::Separated : rune_pips::RunePipLayout::Source);
    world.insert_resource(review.pip_candidate ? rune_pips::RunePipCandidate::RunePips02
                                               : rune_pips::RunePipCandidate::RunePips01);
  }
  // Copies the candidate out of the review, so it has to stay above the line that moves the review
  // into the world.
  world.insert_resource(rune_visuals::RuneGlyphReview{review.candidate});
  world.init_resource<audio::RuneAudioReview>();
  world.insert_resource(SoloMode{});
  world.insert_resource(ChosenClass{sim::ClassKind::Eldritch});
  world.insert_resource(ChosenLevel{25});
  world.insert_resource(ChosenMap{sim::MapId::DemoArena});
  world.insert_resource(std::move(review));
  app.insert_state(AppState::InGame);

  using rune_trigger_visuals::RuneTriggerVisualSystems;
  // Intents are written before the AI set, and the observer runs after the cleanup set, so it sees
  // the world as the simulation step left it.
  app.add_systems(app::FixedUpdate, app::system(write_review_intents)
                                        .in_set(ClientSet::DevTools)
                                        .before(sim::SimSet::Ai),
                  app::system(observe).after(sim::SimSet::Cleanup).in_set(ClientSet::DevTools));
  // The camera is placed before the billboards are turned, so they can face where it stands this
  // frame. The driver follows them, and both systems run before transform propagation so that
  // their moves reach the world transforms in the same frame.
  app.add_systems(app::PostUpdate,
                  app::system(hold_camera)
                      .in_set(ClientSet::DevTools)
                      .before(RuneTriggerVisualSystems::Billboard)
                      .before(scene::TransformSystems::Propagate),
                  app::system(drive)
                      .in_set(ClientSet::DevTools)
                      .after(RuneTriggerVisualSystems::Billboard)
                      .before(scene::TransformSystems::Propagate));
  return {};
}

}  // namespace brindlemar::client::rune_review
