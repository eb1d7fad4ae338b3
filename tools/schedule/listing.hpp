#pragma once
// The resolved order of every schedule of an assembled app, as text: the frame's schedules in the
// order a frame runs them, then every other schedule (state transitions, the renderer's) by name, so
// the listing of the same assembly is the same from run to run and from build to build. A system
// whose function has no symbol name prints as "system@?" rather than by its address.
#include <string>

#include "engine/app/app.hpp"

namespace brindlemar::schedule {

std::string list_schedules(engine::app::App& app);

}  // namespace brindlemar::schedule
