#pragma once
// How the review reads the visual world: the visual-effect snapshot and the candidate observations,
// in their serialised forms. The plugin inserts the real readers; a test may insert its own.
#include <functional>
#include <optional>

#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_motion_review {

struct VisualReadout {
  std::function<core::json::Value(engine::ecs::World&)> vfx_snapshot;
  // The Firestreak (true) or Sunfires (false) candidate observation, when there is one.
  std::function<std::optional<core::json::Value>(engine::ecs::World&, bool firestreak)> candidate;
};

// The readers over the visual effects' own observation.
VisualReadout live_readout();

}  // namespace brindlemar::client::spell_motion_review
