#pragma once
// The order of the simulation's fixed loop, written once: the five chained sets and, in each, its
// systems from first to last. The module files keep the systems; this list places them.
#include "engine/app/app.hpp"

namespace brindlemar::sim {

void add_step_systems(engine::app::App& app);

}  // namespace brindlemar::sim
