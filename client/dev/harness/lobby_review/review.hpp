#pragma once
// The lobby review run: the program joins the lobby of BRINDLEMAR_SERVER by name as a player would,
// through the controls of the screens: it opens the online entry card, types the name and joins,
// presses its team's column, types a chat line, steps the map once round (the leader), opens the
// other player's menu, gets ready, plays the match the server starts and comes back through the
// results to the lobby, capturing each screen on the way into BRINDLEMAR_LOBBY_REVIEW (a fresh
// folder). BRINDLEMAR_LOBBY_REVIEW_NAME names the player, BRINDLEMAR_LOBBY_REVIEW_TEAM ("red" or
// "blue") its team.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "client/base/env.hpp"
#include "client/screens/lobby_ui/actions.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client::lobby_review {

enum class Step : std::uint8_t { Entry, EntryShot, Gather, MenuShot, LobbyShot, Match, ResultsShot, BackShot, Done };

// A control to press the way a click does, once it is on screen.
using Press = std::variant<OnlineAction, LobbyAction>;

// Resource: the run's settings and where it stands.
struct Review {
  std::filesystem::path dir;
  std::string name;
  std::uint8_t team = 0;  // a Team tag
  Step step = Step::Entry;
  std::uint32_t frames = 0;  // in the current step
  std::optional<Press> press;
  unsigned map_steps = 0;  // presses of the leader's "Next map"
  std::uint8_t map_pressed_on = 0;  // the map shown when "Next map" was last pressed
  bool chatted = false;
  bool loading_shot = false;
  bool played = false;  // the own match ran
  unsigned shots = 0;
};

// Installs the run when BRINDLEMAR_LOBBY_REVIEW is set; a folder that exists or whose parent does
// not ends start-up.
Startup<> configure(engine::app::App& app, const Env& env);

}  // namespace brindlemar::client::lobby_review
