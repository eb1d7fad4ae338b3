#pragma once
// A request to play online: the server to dial (the session's own types) and who we are.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/base/result.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"

namespace brindlemar::client {

using net::ConnectRequest;
using net::kDefaultGamePort;
using net::parse_server_addr;

using net::ClientLink;
using net::ClientProfile;

// Nanoseconds since the epoch (1 before it), wrapping, exclusive-or the process id.
std::uint64_t client_id(std::chrono::system_clock::time_point now, std::uint64_t pid);

}  // namespace brindlemar::client
