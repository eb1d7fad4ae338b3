/*
 * Fits the developer reviews and labs into the game's own start-up, in two halves: one decides
 * what was asked for and refuses bad requests, the other adds the plugins and systems. Both halves
 * work on one Tools object, whose members carry the settings from the checks to the installation.
 * The duel cover request must be settled before the first check, which makes its evidence folder.
 * That first check must in turn precede the others and the installation, because it stores the
 * arguments and environment they read.
 */
#include "client/dev/install.hpp"

#include <fmt/format.h>

#include "client/dev/avatar_lab/avatar_lab.hpp"
#include "client/dev/effects/nif_morph_review/configure.hpp"
#include "client/dev/effects/nif_particle_review/configure.hpp"
#include "client/dev/effects/spell_motion_review/plugin.hpp"
#include "client/dev/effects/vfx_candidates/hooks.hpp"
#include "client/dev/harness/arcane_team_review.hpp"
#include "client/dev/harness/avatar_review/review.hpp"
#include "client/dev/harness/controls_menu_review/duel_menu_review.hpp"
#include "client/dev/harness/diagnostics_reviews/plugin.hpp"
#include "client/dev/harness/controls_menu_review/review.hpp"
#include "client/dev/harness/fidelity_review/driver.hpp"
#include "client/dev/harness/ghost_review.hpp"
#include "client/dev/harness/lobby_review/review.hpp"
#include "client/dev/harness/play_script/driver.hpp"
#include "client/dev/harness/support_check/check.hpp"
#include "client/dev/runes/rune_motion_review/configure.hpp"
#include "client/dev/runes/rune_pips/plugin.hpp"
#include "client/dev/runes/rune_review/configure.hpp"
#include "client/dev/runes/rune_trigger_visuals/plugin.hpp"
#include "client/dev/runes/rune_visuals/plugin.hpp"
#include "client/dev/spell_lab/gate.hpp"
#include "client/effects/nif_effect/library.hpp"
#include "client/dev/terrain/t_floor53_mip_review/review.hpp"
#include "client/dev/terrain/t_map_capture/driver.hpp"
#include "client/dev/harness/damage_flash_review/review.hpp"
#include "client/dev/effects/vfx_candidates/candidate_context.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/base/client_set.hpp"

namespace brindlemar::client {

// The caller owns the tools and must keep this same object from the checks to the installation,
// since the settings live in it.
std::unique_ptr<DevTools> developer_tools() { return std::make_unique<dev::Tools>(); }

namespace dev {

// For the environment knobs, being set is enough; their values are not looked at here. Either rune
// argument counts by itself.
bool is_review_window(const Args& args, const Env& env) {
  return args.rune_review || args.rune_motion_review || env.is_set(core::Knob::LabMotionShotDir) ||
         env.is_set(core::Knob::NifMorphShotDir) || env.is_set(core::Knob::NifParticleShotDir);
}

// The gate can succeed with no request at all, which leaves duel_cover empty and turns off every
// duel cover branch below. On an error the member is not touched.
Startup<> Tools::start(const Args& args, const Env& env, const std::filesystem::path& asset_root) {
  auto request = duel_cover_gate(args, env, asset_root);
  if (!request) return request.error();
  duel_cover = std::move(*request);
  return {};
}

std::optional<std::string> Tools::unchecked_model(std::string_view path) const {
  // Only paths under the duel arena's folder are excused, and only in a duel cover run. The text
  // returned is the reason to report; no value means that the model gets its usual check.
  if (duel_cover && path.starts_with("models/maps/duel/"))
    return fmt::format("duel cover review: {} is not checked (the review lays out its own duel arena)", path);
  return std::nullopt;
}

std::optional<sim::MapId> Tools::arena() const {
  // The cover review lays out the duel arena, so it settles the map. In other runs the empty
  // answer expresses no preference.
  if (duel_cover) return sim::MapId::DuelArena;
  return std::nullopt;
}

// The refusals, each at its place among the game's own.
Startup<> Tools::check(DevCheck at, const DevCheckInput& input) {
  switch (at) {
    case DevCheck::First:
      // Copies are kept because the later checks and the installation read these members and not
      // the input they are given.
      args_ = input.args;
      env_ = input.env;
      // Wherever it is set, before any evidence folder exists: a run no review of which reads it too.
      if (auto step = review::requested_capture_step(env_); !step) return StartupError(step.error().text);
      // The folder is made only after the capture step has been accepted, so a run refused for its
      // step leaves nothing on disk.
      if (duel_cover)
        if (auto made = make_duel_cover_evidence(*duel_cover); !made) return made.error();
      if (const auto dir = env_.raw(core::Knob::DuelMenuReviewDir)) {
        duel_menu_review_ = std::filesystem::path(*dir);
        if (auto made = duel_menu_review::make_evidence_dir(*duel_menu_review_); !made) return made.error();
      }
      // Fills the same settings object as the Diagnostics check does later; the installation hands
      // the combined result to its plugin.
      return diagnostics::read_first_review_knobs(env_, diagnostics_);
    case DevCheck::Diagnostics:
      return diagnostics::read_review_knobs(env_, diagnostics_);
    case DevCheck::Screenshots: {
      // Success may still hold no review, when the variable is absent. A bad height or a folder
      // that cannot be made stops the start here.
      auto overhead = overhead_review::configure(env_);
      if (!overhead) return overhead.error();
      overhead_ = std::move(*overhead);
      return {};
    }
    case DevCheck::Choices: {
      auto lab = spell_lab_gate(args_, env_);
      if (!lab) return lab.error();
      // Stored before the candidates are examined, because that check is given the lab, or null
      // when none was requested.
      lab_ = *lab;
      // A refused candidate run ends here, before a window opens; the effect assets decide the same again.
      if (auto candidates = vfx::candidate_contexts(env_, lab_ ? &*lab_ : nullptr); !candidates)
        return StartupError(candidates.error().text);
      return {};
    }
    case DevCheck::Connection: {
      // Without a chosen map the gates judge the demo arena. They are also handed the terrain
      // members for the loader and the site pins.
      auto terrain = terrain_gates(args_, env_, input.chosen_map.value_or(sim::MapId::DemoArena), input.dev_root,
                                   terrain_.load, terrain_.site_pins);
      if (!terrain) return terrain.error();
      // Kept until the Reviews step, which moves it out.
      terrain_plan_ = std::move(*terrain);
      return {};
    }
  }
  return {};
}

bool Tools::set_up_match(engine::app::App& app) {
  // False means that nothing in the app was touched. True means that the cover review has set up
  // its own match.
  if (!duel_cover) return false;
  setup_duel_cover_review(app, *duel_cover);
  return true;
}

// What each place of the game's order gets, in the order the game reaches them.
Startup<> Tools::install(DevStep at, engine::app::App& app) {
  // Each place depends on what the checks stored, so installing without them would find empty
  // settings. Only the Reviews place can return an error.
  switch (at) {
    case DevStep::Effects:
      // Takes the lab found by the Choices check, so that the art and the earlier refusal rest on
      // the same request.
      vfx::install_candidate_art(app, env_, lab_);
      // The morph and particle reviews judge the candidate overlays beside the shipped ones.
      if (env_.switch_on(core::Knob::NifMorphReview)) app.init_resource<nif_effect::CandidateOverlays>();
      return {};
    case DevStep::Diagnostics:
      app.add_plugins(DiagnosticsReviewPlugin{diagnostics_});
      return {};
    case DevStep::Menu:
      // Before the menu's own resources, so its stand-ins are the ones the menu keeps.
      if (duel_menu_review_) duel_menu_review::install(app, *duel_menu_review_);
      return {};
    case DevStep::Visuals:
      avatar_review::install(app);
      // What the rune reviews show under placed runes: only in their runs, so a default frame holds none of it.
      if (args_.rune_review || args_.rune_motion_review)
        app.add_plugins(RuneGlyphPlugin{}, RunePipPlugin{}, RuneTriggerVisualPlugin{});
      app.add_plugins(SpellMotionReviewPlugin{}, FidelityReviewPlugin{env_}, TMapCapturePlugin{env_});
      return {};
    case DevStep::Matches:
      // Both are added in every run and decide for themselves: the ghost review does nothing
      // without its variable, and the overhead review receives an empty setting when it was not
      // asked for.
      app.add_plugins(GhostReviewPlugin{env_}, OverheadReviewPlugin{overhead_});
      return {};
    case DevStep::Modes:
      // The two labs are separate requests: one follows an argument, the other the gate's stored
      // result. A run with neither adds nothing here.
      if (args_.avatar_lab) avatar_lab::install(app);
      if (lab_) install_spell_lab(app, *lab_, args_, env_);
      return {};
    case DevStep::Reviews:
      // The plan is moved out, so this place can be installed only once for each Tools object.
      install_terrain_review(app, std::move(terrain_plan_));
      // From here the first refusal ends the step, and the reviews after it are not configured.
      // The morph and particle reviews return nothing to test.
      if (auto r = t_floor53_mip_review::configure(app, args_.quickstart); !r) return r.error();
      if (auto r = rune_review::configure(app, args_); !r) return r.error();
      if (auto r = rune_motion_review::configure(app, args_); !r) return r.error();
      nif_morph_review::configure(app);
      nif_particle_review::configure(app);
      if (auto r = arcane_team_review::configure(app, env_); !r) return r.error();
      if (auto r = support_check::configure(app); !r) return r.error();
      if (auto r = lobby_review::configure(app, env_); !r) return r.error();
      if (auto r = play_script::configure(app, env_); !r) return r.error();
      if (auto r = controls_menu_review::configure(app, env_); !r) return r.error();
      if (auto r = damage_feedback::configure_damage_review(app, env_); !r) return r.error();
      // After every review's set-up has had its chance to ask for the clock.
      if (const auto step = env_.text(core::Knob::CaptureStep))
        app.add_systems(engine::app::PostStartup,
                        engine::app::system([step = std::string(*step)](engine::ecs::World& world) {
                          // Runs after start-up, when the reviews' own start-up systems have had
                          // their turn too. The system holds its own copy of the text, as it runs
                          // after this function has returned.
                          review::warn_if_no_review_asks(world, step);
                        }).in_set(ClientSet::DevTools));
      return {};
  }
  return {};
}

}  // namespace dev

}  // namespace brindlemar::client
