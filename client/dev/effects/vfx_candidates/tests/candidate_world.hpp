#pragma once
// The visual effects' headless test app with a candidate run's part added, as the developer tools add
// it: the hooks of this environment and lab, and the candidates' card facing.
#include <optional>

#include "client/dev/effects/vfx_candidates/hooks.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {

inline testing::VfxWorld candidate_world(data::GameContent content, Env env, std::optional<SpellLabConfig> lab) {
  return testing::VfxWorld(std::move(content),
                           [&](engine::app::App& app) { install_candidate_art(app, std::move(env), lab); });
}

}  // namespace brindlemar::client::vfx
