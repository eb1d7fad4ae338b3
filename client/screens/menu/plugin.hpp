#pragma once
// The main menu: its tree on every entry into the menu, and the systems of its screens and of the
// settings panel (which also runs in a match, inside the pause overlay).
#include "engine/app/app.hpp"

namespace brindlemar::client {

struct MenuPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
