#pragma once
// The nodes of one ally's bar: the health track and fill, the health text, and the two badge rows.
#include "client/hud/healer_sight/sight.hpp"

namespace brindlemar::client::healer_sight {

// Spawns the bar of `shown`, its root at the rectangle moved by `origin` (the viewport's corner in
// interface pixels). Every node carries `BarPart` and takes no part in picking.
void spawn_bar(engine::ecs::Commands& commands, const Display& shown, engine::Vec2 origin);

}  // namespace brindlemar::client::healer_sight
