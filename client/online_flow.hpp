#pragma once
// Where an online session stands, from no session through the lobby and a match to its results.
// The flow that drives it is registered with the session; until then the state does not exist, and
// run conditions on it are false.
#include <cstdint>
#include <string_view>

namespace brindlemar::client {

enum class OnlineFlow : std::uint8_t { Offline, Lobby, Loading, Countdown, InMatch, Results };

constexpr std::string_view label_name(OnlineFlow s) {
  switch (s) {
    case OnlineFlow::Offline: return "Offline";
    case OnlineFlow::Lobby: return "Lobby";
    case OnlineFlow::Loading: return "Loading";
    case OnlineFlow::Countdown: return "Countdown";
    case OnlineFlow::InMatch: return "InMatch";
    case OnlineFlow::Results: return "Results";
  }
  return "?";
}

}  // namespace brindlemar::client
