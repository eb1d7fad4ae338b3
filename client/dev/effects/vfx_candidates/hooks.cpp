/*
 * Connects the candidates to the visual effects through four hooks that share one state. The art
 * hook loads the candidates and fills that state; the mark and dress hooks read it to tell which
 * candidate a shown scene belongs to, so art has to run before them. The contexts are worked out
 * anew from the same environment copy wherever they're needed, and a bad one stops the program in
 * the switches or art hook. Installing also adds the facing systems when a candidate is active.
 */
#include "client/dev/effects/vfx_candidates/hooks.hpp"

#include <memory>

#include "client/dev/effects/vfx_candidates/candidate_context.hpp"
#include "client/dev/effects/vfx_candidates/candidate_materials.hpp"
#include "client/dev/effects/vfx_candidates/candidates.hpp"
#include "client/dev/effects/vfx_candidates/facing.hpp"
#include "client/dev/spell_lab/support_context.hpp"
#include "client/dev/spell_lab/vfx_switches.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client::vfx {

namespace {

// What the hooks share: the loaded candidates and which override each one is.
struct CandidateState {
  CandidateResources loaded;
};

}  // namespace

VfxDeveloperHooks candidate_hooks(Env env, std::optional<SpellLabConfig> lab) {
  // Held by shared pointer so that copies of the hooks still see the one state that the art hook
  // fills.
  auto state = std::make_shared<CandidateState>();
  auto run = std::make_shared<const std::pair<Env, std::optional<SpellLabConfig>>>(std::move(env), lab);
  VfxDeveloperHooks hooks;
  hooks.switches = [run] {
    const auto& [vars, config] = *run;
    // The candidate reviews first, then the switches; the healer matrix is one of the runs that may
    // carry a support profile.
    const auto contexts = candidate_contexts(vars, config ? &*config : nullptr);
    if (!contexts) engine::fatal_invariant(contexts.error().text);
    // Without a lab configuration this is false and the support check isn't called.
    const bool matrix = config && spell_lab::support_matrix_review_context(*config, vars);
    auto switches = vfx_switches(vars, config.has_value(), matrix);
    if (!switches) engine::fatal_invariant(switches.error().text);
    return *switches;
  };
  hooks.art = [run, state](const data::GameContent& content, const SceneLoad& load, engine::ecs::Commands& commands) {
    const auto& [vars, config] = *run;
    const auto contexts = candidate_contexts(vars, config ? &*config : nullptr);
    if (!contexts) engine::fatal_invariant(contexts.error().text);
    state->loaded = load_candidates(*contexts, content, load);
    // These resources are what the candidate observations look for; without them no record is
    // written.
    if (state->loaded.sunfires) commands.insert_resource(*state->loaded.sunfires);
    if (state->loaded.firestreak) commands.insert_resource(*state->loaded.firestreak);
    return state->loaded.art;
  };
  hooks.mark = [state](engine::ecs::World& w, engine::ecs::Entity scene, const OverrideScene& shown) {
    const CandidateResources& c = state->loaded;
    // An index that was never set equals no scene's index, so scenes of ordinary art pass through
    // unmarked.
    if (c.sunfires && shown.index == c.sunfires_art) w.insert(scene, SunfiresCandidateScene{*c.sunfires});
    // The marker carries the gain to draw with: an explicit 2 stays 2, while an unset gain, stored
    // as 0, becomes 1.
    if (c.firestreak && shown.index == c.firestreak_art)
      w.insert(scene, FirestreakCandidateScene{*c.firestreak, shown.projectile,
                                               c.firestreak->gain_explicit ? c.firestreak->material_gain
                                                                           : std::uint8_t{1}});
  };
  // Builds the marker afresh from the shared state instead of reading the one on the scene entity,
  // so its gain rule must stay the same as in the mark hook. apply_firestreak_candidate refuses a
  // gain of 0.
  hooks.dress = [state](const OverrideScene& shown, const OverridePass& pass) {
    const CandidateResources& c = state->loaded;
    if (c.sunfires && shown.index == c.sunfires_art) apply_sunfires_candidate(SunfiresCandidateScene{*c.sunfires}, pass);
    if (c.firestreak && shown.index == c.firestreak_art)
      apply_firestreak_candidate(
          FirestreakCandidateScene{*c.firestreak, shown.projectile,
                                   c.firestreak->gain_explicit ? c.firestreak->material_gain : std::uint8_t{1}},
          pass);
  };
  return hooks;
}

void install_candidate_art(engine::app::App& app, Env env, std::optional<SpellLabConfig> lab) {
  // The cards face the camera only in a candidate's run; start-up has refused a bad candidate already.
  const auto contexts = candidate_contexts(env, lab ? &*lab : nullptr);
  // An error counts as no candidate here; the switches hook is where its message stops the
  // program.
  const bool candidate = contexts && (contexts->sunfires || contexts->firestreak);
  // `env` is moved from here, so the contexts have to be worked out before this line.
  app.insert_resource(candidate_hooks(std::move(env), lab));
  if (candidate) add_candidate_facing(app);
}

}  // namespace brindlemar::client::vfx
