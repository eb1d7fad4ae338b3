#pragma once
// The duel banner line: its text comes from the duel's status (the server's online, the local duel's
// offline); the HUD places and styles it.

namespace brindlemar::client {

// Marker of the duel banner's text entity.
struct DuelBannerText {};

}  // namespace brindlemar::client
