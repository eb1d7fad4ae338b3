#pragma once
// What the spell lab's captures change in the visual effects, as the hooks the effects ask at their
// places: the lab's switches and the candidate contexts, judged first at start-up (a refusal stops the
// program); each candidate as the art override of its spell's slot; the candidate markers on the
// scenes that show it; and the candidate pass in place of the effect materials.
#include <optional>

#include "client/base/env.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/effects/vfx/overrides.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client::vfx {

// The hooks of a run with this environment and lab (none: not a lab run).
VfxDeveloperHooks candidate_hooks(Env env, std::optional<SpellLabConfig> lab);

// The hooks, and the candidates' card facing when a candidate runs; right after the visual effects' plugin.
void install_candidate_art(engine::app::App& app, Env env, std::optional<SpellLabConfig> lab);

}  // namespace brindlemar::client::vfx
