#pragma once
// The global stacking order of every interface root the client draws, lowest first. Which layer covers
// which is one list here rather than numbers spread over the areas that spawn them: a layer is placed
// by the layers it must cover and those that must cover it.
#include <cstdint>

namespace brindlemar::client::stacking {

// The damage flash tints the view beneath the whole interface.
inline constexpr std::int32_t kDamageFlash = -2;
// The healer's bars over allies' heads: over the flash, under the interface.
inline constexpr std::int32_t kHealerBars = -1;
// The HUD's canvas and the duel banner line, with every root that names no order.
inline constexpr std::int32_t kHud = 0;
inline constexpr std::int32_t kTacticalMap = 5;
// The chat log and the end of the match, over the HUD's readouts and the map.
inline constexpr std::int32_t kHudOverlays = 20;
// The start countdown's digit: over the HUD, under the pause, which a player may open during it.
inline constexpr std::int32_t kStartCountdown = 25;
inline constexpr std::int32_t kPause = 30;
inline constexpr std::int32_t kLobby = 40;
inline constexpr std::int32_t kLobbyDialog = 41;
// The inactivity warning and the time-out notice: over the pause, so an idle player still sees them.
inline constexpr std::int32_t kInactivity = 45;
// The connection's lines, the server's duel banner before the HUD takes it, and the hint to leave;
// each steps aside while the pause is open.
inline constexpr std::int32_t kNetLines = 100;
// The warm-up's loading screen, over everything while the arena loads.
inline constexpr std::int32_t kLoading = 1000;

}  // namespace brindlemar::client::stacking
