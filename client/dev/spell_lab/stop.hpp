#pragma once
// A stop: a lab request the run cannot satisfy ends the process at once with its message and a
// failure status. Nothing after it runs; the logs are flushed first, and it never aborts.
#include <functional>
#include <string>
#include <string_view>

namespace brindlemar::client::spell_lab {

[[noreturn]] void stop(std::string_view message);

// Tests replace the ending (for instance by throwing); the handler must not return.
using StopHandler = std::function<void(std::string_view message)>;
void set_stop_handler(StopHandler handler);

}  // namespace brindlemar::client::spell_lab
