#pragma once
// A scripted client for the local game server's tests and benchmark: it adopts its own predicted
// player the way the game does and walks and turns in a fixed pattern, tick by tick.
#include "engine/app/app.hpp"

namespace brindlemar::testserver {

// Needs the client network plugins and the rules already added.
void add_walking_client(engine::app::App& client);

}  // namespace brindlemar::testserver
