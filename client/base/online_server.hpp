#pragma once
// The address of the lobby server, as typed: a host name or address, optionally with ":" and a port.
#include <optional>
#include <string>
#include <string_view>

#include "client/base/env.hpp"

namespace brindlemar::client {

// Used when neither the command line nor BRINDLEMAR_SERVER names a server.
inline constexpr std::string_view kDefaultServer = "localhost:10601";

struct OnlineServer {
  std::string address;

  // The override when given, else BRINDLEMAR_SERVER when set; trimmed, and the default endpoint
  // when there is none or it is blank. A blank override does not fall back to the variable.
  static OnlineServer from_sources(std::optional<std::string_view> override_text, const Env& env);
};

}  // namespace brindlemar::client
