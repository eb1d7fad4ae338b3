#pragma once
// The main menu: its tree on every entry into the menu, and the systems of its screens and of the
// settings panel (which also runs in a match, inside the pause overlay).
#include <filesystem>
#include <optional>

#include "engine/app/app.hpp"

namespace brindlemar::client {

struct MenuPlugin {
  // The fresh evidence folder of an admitted duel-menu review run.
  std::optional<std::filesystem::path> duel_menu_review;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
