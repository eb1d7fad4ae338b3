#pragma once
// The frame's one list: `configure_frame` chains the client's phases (`ClientSet`, client/base) per
// schedule, so each schedule reads top to bottom in one place (frame.cpp). Only the program's
// assembly calls it; the areas name the phases they join and never this file.
#include "client/base/client_set.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

// Chains the client's sets in every schedule the client uses; once, before the first frame.
void configure_frame(engine::app::App& app);

}  // namespace brindlemar::client
