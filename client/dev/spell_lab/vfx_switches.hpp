#pragma once
// The lab's switches of the visual effects (legacy opacity, the soft glow, the support fidelity), read
// once from the environment: each is allowed only in the lab captures that judge it.
#include "client/base/env.hpp"
#include "client/effects/vfx/assets.hpp"
#include "engine/base/result.hpp"

namespace brindlemar::client::vfx {

// `lab`: the spell lab runs; `support_matrix`: its support-matrix review runs. An invalid combination
// gives the message that stops start-up.
engine::Result<VfxSwitches> vfx_switches(const Env& env, bool lab, bool support_matrix);

}  // namespace brindlemar::client::vfx
