#pragma once
// What the lobby controls do, whether clicked or chosen with the keyboard: changes of the local lobby
// state, commands for the server and leaving. Also the keys of the lobby screens and the voice key's
// block while a text line takes typing.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/screens/lobby_ui/screen.hpp"
#include "client/screens/menu/screen.hpp"
#include "client/voice/state.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/window/input.hpp"
#include "net/client_lobby.hpp"
#include "net/dial.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

// One edit of the match settings; `delta` is used by Levels and TeamSize.
struct SettingEdit {
  enum class Kind : std::uint8_t { Mode = 0, Map = 1, Rule = 2, Levels = 3, BotsFill = 4, TeamSize = 5 };
  Kind kind = Kind::Mode;
  std::int8_t delta = 0;
  friend bool operator==(const SettingEdit&, const SettingEdit&) = default;
};

// Component: what a lobby control does when pressed. The payload fields used depend on the kind.
struct LobbyAction {
  enum class Kind : std::uint8_t {
    AskLeave = 0,
    ConfirmLeave = 1,
    StayInLobby = 2,
    JoinTeam = 3,
    OpenPlayerMenu = 4,
    PassLeadership = 5,
    KickPlayer = 6,
    ToggleMute = 7,
    ClosePlayerMenu = 8,
    EditSetting = 9,
    BalanceTeams = 10,
    ShuffleTeams = 11,
    PickClass = 12,
    StepLevel = 13,
    StartRename = 14,
    OpenChat = 15,
    ToggleReady = 16,
  };
  Kind kind = Kind::AskLeave;
  std::optional<sim::Team> team;  // JoinTeam
  std::uint64_t player = 0;       // OpenPlayerMenu, PassLeadership, KickPlayer, ToggleMute
  SettingEdit edit;               // EditSetting
  sim::ClassKind class_kind = sim::ClassKind::Wizard;  // PickClass
  std::int8_t delta = 0;                               // StepLevel

  static LobbyAction of(Kind k) { return {k}; }
  static LobbyAction join_team(std::optional<sim::Team> t) { return {Kind::JoinTeam, t}; }
  static LobbyAction on_player(Kind k, std::uint64_t id) { return {k, std::nullopt, id}; }
  static LobbyAction edit_setting(SettingEdit e) { return {Kind::EditSetting, std::nullopt, 0, e}; }
  static LobbyAction pick_class(sim::ClassKind c) { return {Kind::PickClass, std::nullopt, 0, {}, c}; }
  static LobbyAction step_level(std::int8_t d) { return {Kind::StepLevel, std::nullopt, 0, {}, {}, d}; }
  friend bool operator==(const LobbyAction&, const LobbyAction&) = default;
};

inline constexpr std::size_t kChatInputMax = 100;  // characters
inline constexpr std::size_t kRenameMax = 16;      // characters

namespace lobby_ui {

// The settings after one edit.
net::LobbySettings edited(const net::LobbySettings& settings, SettingEdit edit);

// Performs one action; the commands for the server go to `sent`. True only when the player confirmed
// leaving (the caller then leaves).
bool apply(const LobbyAction& action, const net::LobbyClient& lobby, LobbyUi& ui, LobbyFocus& focus,
           std::vector<net::LobbyCommand>& sent);

// The focus after Tab (or Shift and Tab) in a ring of `count` controls; no focus sits between the
// last and the first.
std::optional<std::size_t> tab_focus(std::optional<std::size_t> focus, std::size_t count, bool shift);

// Appends the characters of a key's text to `target` up to `limit` characters, dropping control
// characters. Invalid UTF-8 is dropped too.
void append_typed(std::string& target, std::string_view text, std::size_t limit);

// One key press on a shown lobby screen. `controls` maps the focus indices of the tree to their
// actions. `touched` says LobbyUi must count as changed even when its value is the same.
struct KeyOutcome {
  bool leave = false;
  bool touched = false;
};
KeyOutcome press_key(const engine::window::KeyboardInput& key, bool shift, const net::LobbyClient& lobby,
                     std::size_t ring, const std::map<std::size_t, LobbyAction>& controls, LobbyUi& ui,
                     LobbyFocus& focus, std::vector<net::LobbyCommand>& sent);

// What leaving needs: the link to hang up, the menu to return to and the app state.
struct Leaving {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<net::ClientLink>>,
                                     std::optional<engine::ecs::ResMut<MenuScreen>>,
                                     std::optional<engine::ecs::Res<engine::app::State<AppState>>>,
                                     std::optional<engine::ecs::ResMut<engine::app::NextState<AppState>>>,
                                     engine::ecs::Commands>;
  std::optional<engine::ecs::Res<net::ClientLink>> link;
  std::optional<engine::ecs::ResMut<MenuScreen>> menu;
  std::optional<engine::ecs::Res<engine::app::State<AppState>>> current;
  std::optional<engine::ecs::ResMut<engine::app::NextState<AppState>>> next;
  engine::ecs::Commands commands;

  void leave();
};

struct LobbyControl {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::ui::Interaction&, const LobbyAction&>;
  engine::ecs::Entity entity;
  const engine::ui::Interaction& interaction;
  const LobbyAction& action;
};

// A press reaches every control under the pointer, the player rows' columns too; only the innermost
// pressed control acts, so clicking a player of another team does not also move the own player there.
void handle_lobby_clicks(
    engine::ecs::Query<LobbyControl, engine::ecs::With<engine::ui::Button>, engine::ecs::Changed<engine::ui::Interaction>>
        controls,
    engine::ecs::Query<const engine::ecs::ChildOf&> parents,
    engine::ecs::Res<net::LobbyClient> lobby, engine::ecs::ResMut<LobbyUi> ui, engine::ecs::ResMut<LobbyFocus> focus,
    engine::ecs::MessageWriter<net::LobbyOutbox> outbox, Leaving leaving);

struct FocusableControl {
  using Fields = engine::ecs::Fields<const Focusable&, const LobbyAction&>;
  const Focusable& focusable;
  const LobbyAction& action;
};

void lobby_keyboard(engine::ecs::Res<LobbyScreen> screen, engine::ecs::MessageReader<engine::window::KeyboardInput> keys,
                    std::optional<engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>>> held,
                    engine::ecs::Res<net::LobbyClient> lobby, engine::ecs::Res<FocusRing> ring,
                    engine::ecs::Query<FocusableControl> controls, engine::ecs::ResMut<LobbyUi> ui,
                    engine::ecs::ResMut<LobbyFocus> focus, engine::ecs::MessageWriter<net::LobbyOutbox> outbox,
                    Leaving leaving);

// Observer on player rows: a right click opens that player's menu.
void right_click_name(engine::ecs::Trigger<engine::ui::PointerClick> click,
                      engine::ecs::Query<const LobbyAction&> actions, engine::ecs::ResMut<LobbyUi> ui);

// Whether a text line takes typing, so the push-to-talk key must not transmit.
bool voice_key_blocked(const LobbyScreen& screen, const LobbyUi& ui, std::optional<AppState> state, MenuScreen menu);
void block_voice_key(engine::ecs::Res<LobbyScreen> screen, engine::ecs::Res<LobbyUi> ui,
                     std::optional<engine::ecs::Res<MenuScreen>> menu,
                     std::optional<engine::ecs::Res<engine::app::State<AppState>>> current,
                     std::optional<engine::ecs::ResMut<voice::VoiceKeyBlocked>> blocked);

}  // namespace lobby_ui

}  // namespace brindlemar::client
