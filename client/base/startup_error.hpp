#pragma once
// Start-up failures travel as values up to the entry point, which reports them and ends the process.
#include <string>
#include <utility>
#include <vector>

#include "engine/base/result.hpp"

namespace brindlemar::client {

struct StartupError {
  std::string message;
  std::vector<std::string> causes;  // below the message, outermost first

  StartupError() = default;
  StartupError(std::string m, std::vector<std::string> c = {}) : message(std::move(m)), causes(std::move(c)) {}  // NOLINT

  // The message and its causes joined by ": ", as the fatal report carries them.
  std::string joined() const {
    std::string out = message;
    for (const auto& c : causes) out += ": " + c;
    return out;
  }
  friend bool operator==(const StartupError&, const StartupError&) = default;
};

template <typename T = void>
using Startup = engine::Result<T, StartupError>;

}  // namespace brindlemar::client
