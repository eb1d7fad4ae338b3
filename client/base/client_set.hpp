#pragma once
// The client's frame as named phases: every system a client plugin (game or developer tool) adds to
// Startup, to a per-frame schedule or to a state's OnEnter or OnExit sits in one of these sets. The
// names live on the ground floor so every area can join a phase without including the top of the
// program; the one list that chains them per schedule is app/frame.cpp (`configure_frame`). The rules'
// fixed step has its own list (sim/step_order.cpp); the engine's plugins keep their own sets.
#include <cstdint>
#include <string_view>

#include "engine/app/label.hpp"

namespace brindlemar::client {

// One phase of the frame; a schedule uses the phases it needs, in the order frame.cpp gives.
enum class ClientSet : std::uint8_t {
  Desktop,      // the desktop around the game: the gesture utility's guard
  RunModes,     // what a run mode sets up before the frame reads the world (the avatar gallery)
  Camera,       // the local player's view and input: look, intents, cursor, the eye
  Effects,      // what spells look like: visual effects, the effect library, morphs
  Audio,        // game sounds and music
  Hud,          // the in-match HUD: bars, labels, tactical map, chat log
  Diagnostics,  // the F3 overlay, the net graph, scheduled screenshots
  Screens,      // the screens outside a match and over it: intro, menus, lobby, pause
  Match,        // the match as it runs on the client: warm-up, countdown, arena, offline duel
  Avatars,      // the players seen from outside: facing, crouch, corpses, animation
  Flow,         // the way out of a match and the program: inactivity, a run's deadline, the timed exit
  Telemetry,    // telemetry and path recording
  Voice,        // push-to-talk voice chat
  HitFeedback,  // hit feedback on avatars, once remote players' views are applied
  Online,       // online play: the lobby flow and the session glue, after the network's receive
  Overlays,     // HUD overlays (flash, chat, notices), laid out before the interface is
  Facing,       // what faces the final camera: billboards, the healer's sight
  DevTools,     // the developer tools' own work, where the game leaves room for it
  DevCaptures,  // the developer tools' captures of the finished frame
};

constexpr std::string_view label_name(ClientSet s) {
  constexpr std::string_view names[] = {"Desktop", "RunModes", "Camera", "Effects", "Audio", "Hud", "Diagnostics",
                                        "Screens", "Match", "Avatars", "Flow", "Telemetry", "Voice",
                                        "HitFeedback", "Online", "Overlays", "Facing", "DevTools", "DevCaptures"};
  return names[static_cast<std::uint8_t>(s)];
}

}  // namespace brindlemar::client
