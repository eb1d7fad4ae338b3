#pragma once
// The rune motion review's options: checked, the held rune at slot 6 made available, the evidence
// folder made, and the review's resources and systems installed.
#include "client/base/options.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client::rune_motion_review {

Startup<> configure(engine::app::App& app, const Args& args);

}  // namespace brindlemar::client::rune_motion_review
