/*
 * Turns clicks and key presses in the lobby into changes of the local LobbyUi and LobbyFocus and
 * into commands for the server. Both paths run a control's action through apply, which appends
 * commands to `sent` and reports a confirmed leave; press_key adds typing, focus moves and
 * closing. The click and keyboard systems then move `sent` to the outbox and leave if told to. The
 * lobby snapshot is only read: a new team, level or setting goes out as a command. A separate
 * system keeps the voice key's block in step with typing.
 */
#include "client/screens/lobby_ui/actions.hpp"

#include <algorithm>

#include "client/screens/lobby_ui/session.hpp"
#include "client/screens/menu/choices.hpp"
#include "core/utf8.hpp"
#include "net/names.hpp"

namespace brindlemar::client::lobby_ui {

using namespace engine;
namespace eui = engine::ui;
using window::NamedKey;
using Kind = LobbyAction::Kind;

namespace {

constexpr std::uint8_t kRedBlue = 1 | 2;
constexpr std::uint8_t kAllTeams = 1 | 2 | 4;

// The sum is taken as int, so 0 with delta -1 gives -1, then 0, then `lo`, instead of wrapping to
// 255.
std::uint8_t stepped(std::uint8_t value, std::int8_t delta, std::uint8_t lo, std::uint8_t hi) {
  const int v = std::clamp(int(value) + int(delta), 0, 255);
  return static_cast<std::uint8_t>(std::clamp(v, int(lo), int(hi)));
}

std::uint8_t next_map(std::uint8_t map) {
  const auto at = std::find_if(ARENA_CHOICES.begin(), ARENA_CHOICES.end(),
                               [&](const auto& c) { return static_cast<std::uint8_t>(c.value) == map; });
  // The last map wraps to the first, and a map not in the list also goes to the first.
  // ARENA_CHOICES must not be empty.
  if (at == ARENA_CHOICES.end() || std::next(at) == ARENA_CHOICES.end())
    return static_cast<std::uint8_t>(ARENA_CHOICES.front().value);
  return static_cast<std::uint8_t>(std::next(at)->value);
}

// Counts characters, not bytes, and skips invalid sequences. The loop ends only because
// decode_utf8 moves `pos` on, even when it yields nothing.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();)
    if (core::decode_utf8(text, pos)) ++n;
  return n;
}

void pop_char(std::string& text) {
  while (!text.empty()) {
    const unsigned char last = static_cast<unsigned char>(text.back());
    text.pop_back();
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so removal goes on until its first
    // byte is gone. For "é" (C3 A9), A9 is dropped and the loop goes on; C3 is dropped and ends
    // it.
    if ((last & 0xC0) != 0x80) return;
  }
}

bool control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

}  // namespace

net::LobbySettings edited(const net::LobbySettings& settings, SettingEdit edit) {
  net::LobbySettings s = settings;
  switch (edit.kind) {
    case SettingEdit::Kind::Mode:
      // Mode 1 brings its own team size and team mask. Going back to 0 restores the mask for all
      // teams but leaves the team size as it is.
      if (s.mode != 1) {
        s.mode = 1;
        s.team_size = 1;
        s.teams = kRedBlue;
      } else {
        s.mode = 0;
        s.teams = kAllTeams;
      }
      break;
    case SettingEdit::Kind::Map: s.map = next_map(s.map); break;
    case SettingEdit::Kind::Rule:
      s.level_rule.kind =
          s.level_rule.kind == net::LevelRule::Kind::Fixed ? net::LevelRule::Kind::UpTo : net::LevelRule::Kind::Fixed;
      break;
    case SettingEdit::Kind::Levels: s.level_rule.level = stepped(s.level_rule.level, edit.delta, 1, 30); break;
    case SettingEdit::Kind::BotsFill: s.bots_fill = !s.bots_fill; break;
    case SettingEdit::Kind::TeamSize: s.team_size = stepped(s.team_size, edit.delta, 1, 8); break;
  }
  return s;
}

bool apply(const LobbyAction& action, const net::LobbyClient& lobby, LobbyUi& ui, LobbyFocus& focus,
           std::vector<net::LobbyCommand>& sent) {
  // Without a snapshot no action has any effect, not even a purely local one such as closing a
  // menu.
  if (!lobby.snapshot) return false;
  const net::LobbySnapshot& snap = *lobby.snapshot;
  const net::LobbyPlayer* me = snap.me();
  switch (action.kind) {
    case Kind::AskLeave: ui.confirm_leave = true; break;
    case Kind::ConfirmLeave: ui.confirm_leave = false; return true;
    case Kind::StayInLobby: ui.confirm_leave = false; break;
    case Kind::JoinTeam: {
      const std::optional<std::uint8_t> team =
          action.team ? std::optional(static_cast<std::uint8_t>(*action.team)) : std::nullopt;
      // Both sides are optionals, so asking for no team while in none sends nothing, just like
      // asking for the current team.
      if (me && me->team != team) sent.push_back(net::LobbyCommand::SetTeam{team});
      break;
    }
    case Kind::OpenPlayerMenu: ui.player_menu = action.player; break;
    case Kind::PassLeadership:
      ui.player_menu.reset();
      sent.push_back(net::LobbyCommand::HandOverLeader{action.player});
      break;
    case Kind::KickPlayer:
      ui.player_menu.reset();
      sent.push_back(net::LobbyCommand::Kick{action.player});
      break;
    case Kind::ToggleMute:
      ui.player_menu.reset();
      // erase returns how many entries it removed: 0 means the player was not muted and is added
      // now. Muting stays local; no command is sent.
      if (!ui.muted.erase(action.player)) ui.muted.insert(action.player);
      break;
    case Kind::ClosePlayerMenu: ui.player_menu.reset(); break;
    // The command carries the complete settings: the snapshot's values with this one edit applied.
    case Kind::EditSetting: sent.push_back(net::LobbyCommand::SetSettings{edited(snap.settings, action.edit)}); break;
    case Kind::BalanceTeams: sent.push_back(net::LobbyCommand::AutoBalance{}); break;
    case Kind::ShuffleTeams: sent.push_back(net::LobbyCommand::Shuffle{}); break;
    case Kind::PickClass: {
      const auto c = static_cast<std::uint8_t>(action.class_kind);
      if (me && me->class_kind != c) sent.push_back(net::LobbyCommand::SetClass{c});
      break;
    }
    case Kind::StepLevel: {
      if (!me || snap.settings.level_rule.kind != net::LevelRule::Kind::UpTo) break;
      // A cap of 0 from the server leaves no level to pick; keep at least 1.
      const std::uint8_t cap = std::max<std::uint8_t>(snap.settings.level_rule.level, 1);
      const std::uint8_t level = stepped(me->level, action.delta, 1, cap);
      // At a cap of 5, level 5 with delta +1 stays 5 and sends nothing, while a level of 9 left
      // above the cap is brought down to 5 and sent.
      if (level != me->level) sent.push_back(net::LobbyCommand::SetLevel{level});
      break;
    }
    case Kind::StartRename:
      ui.rename = me ? me->name : std::string();
      // Enter acts on a focused control before it looks at the text line. With the focus left
      // here, Enter would start the rename again instead of submitting the name; the same holds
      // for opening the chat.
      focus.index.reset();
      break;
    case Kind::OpenChat:
      focus.index.reset();
      ui.typing = true;
      break;
    case Kind::ToggleReady: sent.push_back(net::LobbyCommand::SetReady{me ? !me->ready : true}); break;
  }
  return false;
}

std::optional<std::size_t> tab_focus(std::optional<std::size_t> focus, std::size_t count, bool shift) {
  // The early return also keeps `count - 1` from wrapping. With 3 controls, Tab goes from none to
  // 0, 1, 2 and back to none; with Shift it goes none, 2, 1, 0, none.
  if (count == 0) return std::nullopt;
  if (!focus) return shift ? count - 1 : 0;
  if (shift) return *focus >= 1 ? std::optional(*focus - 1) : std::nullopt;
  return *focus + 1 < count ? std::optional(*focus + 1) : std::nullopt;
}

void append_typed(std::string& target, std::string_view text, std::size_t limit) {
  std::size_t count = char_count(target);
  // The limit counts characters already in `target` too: with 15 of 16 used, "ab" adds only "a".
  // Dropped characters don't count.
  for (std::size_t pos = 0; pos < text.size() && count < limit;) {
    const auto c = core::decode_utf8(text, pos);
    if (!c || control_char(*c)) continue;
    core::append_utf8(target, *c);
    ++count;
  }
}

KeyOutcome press_key(const window::KeyboardInput& key, bool shift, const net::LobbyClient& lobby, std::size_t ring,
                     const std::map<std::size_t, LobbyAction>& controls, LobbyUi& ui, LobbyFocus& focus,
                     std::vector<net::LobbyCommand>& sent) {
  KeyOutcome out;
  if (key.state != window::ButtonState::Pressed) return out;
  const bool renaming = ui.rename.has_value();
  // A rename takes the typing before the chat does. The pointer reaches into `ui`, so it must not
  // be used once ui.rename is reset.
  std::string* target = renaming ? &*ui.rename : ui.typing ? &ui.chat_input : nullptr;
  const std::size_t limit = renaming ? kRenameMax : kChatInputMax;
  const window::LogicalKey& k = key.logical_key;
  if (k.kind == window::LogicalKey::Kind::Character) {
    if (target && key.text) append_typed(*target, *key.text, limit);
  } else if (k.is_named(NamedKey::Space)) {
    if (target) append_typed(*target, " ", limit);
  } else if (k.is_named(NamedKey::Backspace)) {
    if (target) pop_char(*target);
  } else if (k.is_named(NamedKey::Tab)) {
    focus.index = tab_focus(focus.index, ring, shift);
  } else if (k.is_named(NamedKey::Enter)) {
    // Enter serves the leave question first, then the focused control, the rename, the chat line,
    // and last opens the chat. A focus index with no control in the map counts as no focus.
    const auto focused = focus.index ? controls.find(*focus.index) : controls.end();
    if (ui.confirm_leave) {
      out.leave = apply(LobbyAction::of(Kind::ConfirmLeave), lobby, ui, focus, sent);
    } else if (focused != controls.end()) {
      out.touched = true;
      out.leave = apply(focused->second, lobby, ui, focus, sent);
    } else if (renaming) {
      const std::string name = net::sanitize_name(*ui.rename);
      // The rename line closes whether or not the name is valid; an invalid one is dropped without
      // a command.
      ui.rename.reset();
      if (net::name_is_valid(name)) sent.push_back(net::LobbyCommand::Rename{name});
    } else if (ui.typing) {
      ui.typing = false;
      // Enter empties the chat line even if only blanks were typed, and then sends nothing. Escape
      // only stops the typing, so the draft is still there when the chat is opened again.
      const std::string text = trimmed(std::exchange(ui.chat_input, std::string()));
      if (!text.empty()) sent.push_back(net::LobbyCommand::Chat{net::ChatChannel::Lobby, text});
    } else {
      ui.typing = true;
    }
  } else if (k.is_named(NamedKey::Escape)) {
    // Each Escape closes just one thing, the player menu first. With nothing open it shows or
    // hides the leave question.
    if (ui.player_menu)
      ui.player_menu.reset();
    else if (renaming)
      ui.rename.reset();
    else if (ui.typing)
      ui.typing = false;
    else
      ui.confirm_leave = !ui.confirm_leave;
    focus.index.reset();
  }
  return out;
}

void Leaving::leave() {
  // Takes the place of the menu screen when that resource is absent, so leave_now can still be
  // called.
  MenuScreen ignored = MenuScreen::Main;
  lobby_ui::leave_now(commands, link ? std::optional((*link)->link) : std::nullopt, menu ? **menu : ignored,
                      current ? &**current : nullptr, next ? &**next : nullptr);
}

namespace {

void send(ecs::MessageWriter<net::LobbyOutbox>& outbox, std::vector<net::LobbyCommand>& sent) {
  for (auto& command : sent) outbox.write(net::LobbyOutbox{std::move(command)});
  // Callers reuse the vector for the next press; without the clear, its moved-from commands would
  // be written again.
  sent.clear();
}

}  // namespace

void handle_lobby_clicks(ecs::Query<LobbyControl, ecs::With<eui::Button>, ecs::Changed<eui::Interaction>> controls,
                         ecs::Query<const ecs::ChildOf&> parents, ecs::Res<net::LobbyClient> lobby,
                         ecs::ResMut<LobbyUi> ui, ecs::ResMut<LobbyFocus> focus,
                         ecs::MessageWriter<net::LobbyOutbox> outbox, Leaving leaving) {
  // Works in passes: the ancestors of all pressed controls must be known before the first action
  // runs, because a column may come up in the query before the row inside it.
  std::vector<std::pair<ecs::Entity, LobbyAction>> pressed;
  for (const LobbyControl control : controls)
    if (control.interaction == eui::Interaction::Pressed) pressed.emplace_back(control.entity, control.action);
  std::vector<ecs::Entity> covered;  // ancestors of a pressed control
  for (const auto& [entity, action] : pressed)
    for (const ecs::ChildOf* up = parents.get(entity); up; up = parents.get(up->parent)) covered.push_back(up->parent);
  std::vector<net::LobbyCommand> sent;
  for (const auto& [entity, action] : pressed) {
    // Pressed controls that don't contain one another all act.
    if (std::find(covered.begin(), covered.end(), entity) != covered.end()) continue;
    const bool leave = apply(action, *lobby, *ui, *focus, sent);
    send(outbox, sent);
    if (leave) leaving.leave();
  }
}

void lobby_keyboard(ecs::Res<LobbyScreen> screen, ecs::MessageReader<window::KeyboardInput> keys,
                    std::optional<ecs::Res<window::ButtonInput<window::KeyCode>>> held, ecs::Res<net::LobbyClient> lobby,
                    ecs::Res<FocusRing> ring, ecs::Query<FocusableControl> controls, ecs::ResMut<LobbyUi> ui,
                    ecs::ResMut<LobbyFocus> focus, ecs::MessageWriter<net::LobbyOutbox> outbox, Leaving leaving) {
  if (screen->value == LobbyScreen::kHidden) return;
  const bool shift = held && (*held)->any_pressed(window::KeyCode::ShiftLeft, window::KeyCode::ShiftRight);
  std::map<std::size_t, LobbyAction> by_index;
  bool listed = false;
  std::vector<net::LobbyCommand> sent;
  for (const auto& key : keys.read()) {
    // The index map is built on the first key of a run and reused for the rest. If two controls
    // share an index, emplace keeps the first.
    if (!listed) {
      for (const FocusableControl control : controls) by_index.emplace(control.focusable.index, control.action);
      listed = true;
    }
    // The key works on copies that are written back only if they differ, so a key without effect
    // doesn't mark the state as changed. Writing back inside the loop lets the next key see this
    // one's result.
    LobbyUi now = ui.read();
    LobbyFocus focused = focus.read();
    const KeyOutcome out = press_key(key, shift, *lobby, ring->count, by_index, now, focused, sent);
    if (out.touched || now != ui.read()) *ui = std::move(now);
    if (out.touched) focus.set_changed();
    focus.set_if_neq(focused);
    send(outbox, sent);
    if (out.leave) leaving.leave();
  }
}

void right_click_name(ecs::Trigger<eui::PointerClick> click, ecs::Query<const LobbyAction&> actions,
                      ecs::ResMut<LobbyUi> ui) {
  if (click->button != eui::PointerButton::Secondary) return;
  const auto action = actions.get(click.entity());
  // Only controls whose left-click action opens a player menu respond, and the player is taken
  // from that action.
  if (!action || action->kind != Kind::OpenPlayerMenu) return;
  ui->player_menu = action->player;
}

bool voice_key_blocked(const LobbyScreen& screen, const LobbyUi& ui, std::optional<AppState> state, MenuScreen menu) {
  // With a lobby screen shown, only an open text line blocks the key. With none shown, the
  // PlayOnline menu blocks it the whole time.
  if (screen.value != LobbyScreen::kHidden) return ui.typing || ui.rename.has_value();
  return state == AppState::Menu && menu == MenuScreen::PlayOnline;
}

void block_voice_key(ecs::Res<LobbyScreen> screen, ecs::Res<LobbyUi> ui, std::optional<ecs::Res<MenuScreen>> menu,
                     std::optional<ecs::Res<app::State<AppState>>> current,
                     std::optional<ecs::ResMut<voice::VoiceKeyBlocked>> blocked) {
  if (!blocked) return;
  // A missing app state matches no state and a missing menu counts as Main, so either leaves the
  // key free when no lobby screen is shown.
  const bool value = voice_key_blocked(*screen, *ui, current ? std::optional((*current)->current) : std::nullopt,
                                       menu ? **menu : MenuScreen::Main);
  // Written only when the value differs, so the resource isn't marked as changed on each run.
  if (blocked->read().value != value) (*blocked)->value = value;
}

}  // namespace brindlemar::client::lobby_ui
