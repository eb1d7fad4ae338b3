#pragma once
// What the lobby screens show, derived from the lobby state: which screen, the chat lines, the
// countdown line and the sound cues of lobby changes.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "net/client_lobby.hpp"

namespace brindlemar::client {

// The lobby screen shown; the game audio plays the lobby and results music by it.
struct LobbyScreen {
  static constexpr std::uint8_t kHidden = 0, kLobby = 1, kLoading = 2, kResults = 3;
  std::uint8_t value = kHidden;
  friend bool operator==(const LobbyScreen&, const LobbyScreen&) = default;
};

// A lobby sound cue; the game audio maps each kind to a clip.
struct LobbyCue {
  static constexpr std::uint8_t kPlayerJoined = 0, kChatMessage = 1, kPlayerReady = 2, kMatchStarting = 3;
  std::uint8_t kind = 0;
  friend bool operator==(const LobbyCue&, const LobbyCue&) = default;
};

// The lobby's local interface state.
struct LobbyUi {
  std::optional<std::uint64_t> player_menu;
  std::string chat_input;
  std::optional<std::string> rename;
  std::set<std::uint64_t> muted;
  bool typing = false;
  bool confirm_leave = false;
  friend bool operator==(const LobbyUi&, const LobbyUi&) = default;
};

// A lobby control's place in the keyboard's focus ring; handed out in build order.
struct Focusable {
  std::size_t index = 0;
};

// How many controls of the current lobby tree take keyboard focus.
struct FocusRing {
  std::size_t count = 0;
  friend bool operator==(const FocusRing&, const FocusRing&) = default;
};

// The focused lobby control, if any.
struct LobbyFocus {
  std::optional<std::size_t> index;
  friend bool operator==(const LobbyFocus&, const LobbyFocus&) = default;
};

// When the server's current countdown value was first seen (real seconds).
struct PhaseClock {
  double since = 0.0;
  std::optional<std::pair<bool, std::uint16_t>> countdown;  // (in match, seconds)
  friend bool operator==(const PhaseClock&, const PhaseClock&) = default;
};

namespace lobby_ui {

// A text into which the countdown line is written. Its own name in this namespace: the match's big
// countdown text is client::CountdownText, and one name for both would make them one component.
struct CountdownText {};

inline constexpr std::size_t kShownChatLines = 8;

// Hidden without a session, after a removal or notice, without a snapshot, and while the own match runs.
LobbyScreen screen_for(const net::LobbyClient& lobby, bool session);

// The countdown key of a phase: (true, seconds) in a match, (false, seconds) on results, else none.
std::optional<std::pair<bool, std::uint16_t>> countdown_key(const net::LobbyPhase& phase);

// The countdown line for a phase, `elapsed` real seconds after its value was first seen.
std::string countdown_text(const net::LobbyPhase& phase, double elapsed);

// The last eight lines not from a muted sender, as shown.
struct ShownLine {
  std::string text;
  bool notice = false;  // from the server itself
};
std::vector<ShownLine> shown_chat(const std::deque<net::ChatLine>& chat, const std::set<std::uint64_t>& muted);

// What lobby_cues remembers between evaluations.
struct CueMemory {
  std::optional<net::LobbySnapshot> snapshot;
  std::optional<net::ChatLine> newest;
  std::size_t lines = 0;
  bool pending_start = false;
};
// The cues of one change of the lobby state, in the order joined, ready, chat, start; updates memory.
std::vector<LobbyCue> lobby_cues_of(const net::LobbyClient& lobby, const std::set<std::uint64_t>& muted,
                                    CueMemory& memory);

}  // namespace lobby_ui

}  // namespace brindlemar::client
