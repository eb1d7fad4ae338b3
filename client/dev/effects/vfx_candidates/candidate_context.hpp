#pragma once
// Whether a Sunfires or Firestreak candidate review runs, decided once at start-up from the
// environment: a candidate run is an isolated current-motion capture of its spell and nothing else.
#include "client/base/env.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/effects/vfx_candidates/candidates.hpp"
#include "engine/base/result.hpp"

namespace brindlemar::client::vfx {

// `lab` is the spell lab's configuration when the lab runs. Every variable whose name begins
// "BRINDLEMAR" takes part; an error's text is the message that stops start-up.
engine::Result<CandidateContexts> candidate_contexts(const Env& env, const SpellLabConfig* lab);

}  // namespace brindlemar::client::vfx
