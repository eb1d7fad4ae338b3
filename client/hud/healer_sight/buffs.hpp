#pragma once
// Which badges an ally's effects earn.
#include "client/hud/healer_sight/components.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::healer_sight {

// Per badge kind, the largest amount among the effects whose remaining time and amount are finite
// and above zero. A resistance to an element without a badge (tag 0, or above 3) counts for none.
BuffValues buff_values(const sim::StatusEffects* effects);

}  // namespace brindlemar::client::healer_sight
