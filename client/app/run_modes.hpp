#pragma once
// The run modes besides normal play that the options switch on: quick-start, the avatar gallery (its
// scene is the developer tools'), the lab aliases and solo, each dropping straight into a match. Their
// refusals are the parser's.
#include "client/base/options.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client {

// Their markers and the first state.
void apply_run_modes(engine::app::App& app, const Args& args);

}  // namespace brindlemar::client
