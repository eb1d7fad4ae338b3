#pragma once
// The client's top-level state and the marker of the locally controlled player.
#include <cstdint>
#include <string_view>

namespace brindlemar::client {

// Intro, then the menus, then a match, and back to the menus.
enum class AppState : std::uint8_t { Intro = 0, Menu = 1, InGame = 2 };

// For schedule names: OnEnter(AppState::InGame).
constexpr std::string_view label_name(AppState s) {
  switch (s) {
    case AppState::Intro: return "Intro";
    case AppState::Menu: return "Menu";
    case AppState::InGame: return "InGame";
  }
  return "?";
}

// The player this client controls: put on it by match set-up offline and by the session online.
struct LocalPlayer {};

}  // namespace brindlemar::client
