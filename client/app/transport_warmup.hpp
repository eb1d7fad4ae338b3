#pragma once
// One network transport made and dropped on a thread of its own at start-up, so the networking
// layer's first use is paid before the first connection rather than during it.
#include <thread>

#include "engine/app/app.hpp"

namespace brindlemar::client {

// Resource owning the warm-up thread; it is joined when the app goes, never earlier.
struct TransportWarmup {
  std::jthread thread;
};

void start_transport_warmup(engine::app::App& app);

}  // namespace brindlemar::client
