#pragma once
// What the client keeps of a received lobby event. Names and chat lines come from other players and
// the server, so their texts are bounded (see received_text.hpp): names to the name rules' 16 bytes,
// a player's chat line to what a client can type, the server's own texts to 256 bytes. An event the
// client cannot place is dropped: a snapshot that names no own row or holds a row with a team,
// class or level outside the game's, and a chat line from a player the lobby does not hold.
#include <optional>
#include <string>

#include "net/client_lobby.hpp"
#include "net/lobby_messages.hpp"

namespace brindlemar::net {

// Why the event is dropped, or none: it is kept, its texts bounded in place.
std::optional<std::string> take_in(LobbyEvent& event, const LobbyClient& lobby);

}  // namespace brindlemar::net
