#pragma once
// Which panel of the main menu is shown. It outlives the menu tree: the pause overlay shows its
// settings view on Controls, and leaving the lobby returns it to Main.
#include <cstdint>
#include <string_view>

namespace brindlemar::client {

// Resource; Main on every entry into the menu.
enum class MenuScreen : std::uint8_t {
  Main = 0,
  Controls = 1,
  DifficultyStep = 2,
  LevelStep = 3,
  ClassStep = 4,
  ArenaStep = 5,
  Duel = 6,
  Solo = 7,
  PlayOnline = 8,
};

constexpr std::string_view label_name(MenuScreen s) {
  switch (s) {
    case MenuScreen::Main: return "Main";
    case MenuScreen::Controls: return "Controls";
    case MenuScreen::DifficultyStep: return "DifficultyStep";
    case MenuScreen::LevelStep: return "LevelStep";
    case MenuScreen::ClassStep: return "ClassStep";
    case MenuScreen::ArenaStep: return "ArenaStep";
    case MenuScreen::Duel: return "Duel";
    case MenuScreen::Solo: return "Solo";
    case MenuScreen::PlayOnline: return "PlayOnline";
  }
  return "?";
}

}  // namespace brindlemar::client
