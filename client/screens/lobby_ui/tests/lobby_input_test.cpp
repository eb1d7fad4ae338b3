// The lobby's input: every control's action, the settings edits, the focus ring, typing limits and the
// precedence of Enter and Escape.
#include <gtest/gtest.h>

#include "client/screens/lobby_ui/actions.hpp"
#include "sim/map/map_def.hpp"

using namespace brindlemar;
using namespace brindlemar::client;
using namespace brindlemar::client::lobby_ui;
using Kind = LobbyAction::Kind;
using EditKind = SettingEdit::Kind;
using engine::window::KeyboardInput;
using engine::window::KeyCode;
using engine::window::LogicalKey;
using engine::window::NamedKey;

namespace {

// Ann is the local player, on team 0 with class 0, level 5 and not ready; Bob is already ready.
// With `with_me` false, `you` still says 1 but no row has that id, which gives the cases without
// an own row.
net::LobbyClient lobby(net::LevelRule::Kind rule = net::LevelRule::Kind::UpTo, bool with_me = true) {
  net::LobbyClient l;
  net::LobbySnapshot s;
  s.you = 1;
  if (with_me) s.players.push_back({1, "Ann", std::uint8_t{0}, 0, 5, false, true, false, false});
  s.players.push_back({2, "Bob", std::uint8_t{1}, 1, 1, true, false, false, false});
  s.settings.level_rule = {rule, 10};
  s.settings.team_size = 4;
  l.snapshot = s;
  return l;
}

// The physical key is KeyA whatever the text, so the logical key and the text are what tell typed
// input apart.
KeyboardInput typed(std::string text) {
  return KeyboardInput::press(KeyCode::KeyA, LogicalKey::chr(text), text);
}
KeyboardInput named(NamedKey k) { return KeyboardInput::press(KeyCode::Unidentified, LogicalKey::name(k)); }

// The state after one key press, next to what the press sent and returned.
struct Pressed {
  LobbyUi ui;
  LobbyFocus focus;
  std::vector<net::LobbyCommand> sent;
  KeyOutcome out;
};

// Takes the interface state by value, so the caller's copy stays as it was and can be used for
// another press. By default nothing has the focus and no control exists. The lobby is always the
// default fixture, with Ann present and not ready.
Pressed press(const KeyboardInput& key, LobbyUi ui, LobbyFocus focus = {}, std::size_t ring = 0,
              std::map<std::size_t, LobbyAction> controls = {}, bool shift = false) {
  Pressed p{std::move(ui), focus, {}, {}};
  p.out = press_key(key, shift, lobby(), ring, controls, p.ui, p.focus, p.sent);
  return p;
}

}  // namespace

TEST(LobbyInput, ApplyPerAction) {
  struct Case {
    const char* what;
    LobbyAction action;
    net::LobbyClient lobby;
    std::vector<net::LobbyCommand> sent;
    bool leave = false;
  };
  const auto up_to = net::LevelRule::Kind::UpTo;
  const auto fixed = net::LevelRule::Kind::Fixed;
  // Choosing the team or class Ann already has must send nothing. Her level 5 stepped by 1 gives
  // 6. Without an own row there is no ready state to flip, and the expected command is ready.
  // Without a snapshot even a confirmed leave is ignored.
  const Case cases[] = {
      {"join own team", LobbyAction::join_team(sim::Team::Red), lobby(), {}},
      {"join blue", LobbyAction::join_team(sim::Team::Blue), lobby(), {net::LobbyCommand::SetTeam{std::uint8_t{1}}}},
      {"join no team", LobbyAction::join_team(std::nullopt), lobby(), {net::LobbyCommand::SetTeam{std::nullopt}}},
      {"join without an own row", LobbyAction::join_team(sim::Team::Blue), lobby(up_to, false), {}},
      {"same class", LobbyAction::pick_class(sim::ClassKind::Wizard), lobby(), {}},
      {"other class", LobbyAction::pick_class(sim::ClassKind::Healer), lobby(), {net::LobbyCommand::SetClass{3}}},
      {"level up", LobbyAction::step_level(1), lobby(), {net::LobbyCommand::SetLevel{6}}},
      {"level under the fixed rule", LobbyAction::step_level(1), lobby(fixed), {}},
      {"ready", LobbyAction::of(Kind::ToggleReady), lobby(), {net::LobbyCommand::SetReady{true}}},
      {"ready without an own row", LobbyAction::of(Kind::ToggleReady), lobby(up_to, false),
       {net::LobbyCommand::SetReady{true}}},
      {"kick", LobbyAction::on_player(Kind::KickPlayer, 2), lobby(), {net::LobbyCommand::Kick{2}}},
      {"hand over", LobbyAction::on_player(Kind::PassLeadership, 2), lobby(), {net::LobbyCommand::HandOverLeader{2}}},
      {"balance", LobbyAction::of(Kind::BalanceTeams), lobby(), {net::LobbyCommand::AutoBalance{}}},
      {"shuffle", LobbyAction::of(Kind::ShuffleTeams), lobby(), {net::LobbyCommand::Shuffle{}}},
      {"confirm leave", LobbyAction::of(Kind::ConfirmLeave), lobby(), {}, true},
      {"no snapshot", LobbyAction::of(Kind::ConfirmLeave), net::LobbyClient{}, {}, false},
  };
  // Interface state, focus and sent commands are new for each row, so no row depends on the one
  // before.
  for (const Case& c : cases) {
    LobbyUi ui;
    LobbyFocus focus;
    std::vector<net::LobbyCommand> sent;
    // The return value of `apply` is the request to leave; the commands go out through `sent`.
    EXPECT_EQ(apply(c.action, c.lobby, ui, focus, sent), c.leave) << c.what;
    EXPECT_EQ(sent, c.sent) << c.what;
  }
}

// Steps are clamped to the range from 1 to the rule's level, and a step that ends on the current
// level sends nothing.
TEST(LobbyInput, LevelStepsStayWithinTheCap) {
  auto at = [](std::uint8_t level, std::int8_t delta, std::uint8_t cap = 10) {
    net::LobbyClient l = lobby();
    // Row 0 is Ann, the player whose level is stepped.
    l.snapshot->players[0].level = level;
    l.snapshot->settings.level_rule.level = cap;
    LobbyUi ui;
    LobbyFocus focus;
    std::vector<net::LobbyCommand> sent;
    apply(LobbyAction::step_level(delta), l, ui, focus, sent);
    return sent;
  };
  EXPECT_TRUE(at(10, 1).empty());  // at the settings' level
  // 1 - 1 = 0 is clamped back to 1, the level she already has.
  EXPECT_TRUE(at(1, -1).empty());
  // A level above the cap is pulled down even by a step up: 40 + 1 = 41 becomes 10.
  EXPECT_EQ(at(40, 1), std::vector<net::LobbyCommand>{net::LobbyCommand::SetLevel{10}});
  // A server rule of level 0 leaves the range 1 to 1, never an empty one.
  EXPECT_TRUE(at(1, 1, 0).empty());
  // 5 - 1 = 4 lies above the range 1 to 1, so level 1 is sent.
  EXPECT_EQ(at(5, -1, 0), std::vector<net::LobbyCommand>{net::LobbyCommand::SetLevel{1}});
}

// One interface state runs through the whole sequence, so each step starts from what the previous
// one left and their order matters.
TEST(LobbyInput, LocalStateActions) {
  const net::LobbyClient l = lobby();
  LobbyUi ui;
  // Starts with a focus so that its clearing by the rename can be seen.
  LobbyFocus focus{3};
  std::vector<net::LobbyCommand> sent;
  apply(LobbyAction::on_player(Kind::OpenPlayerMenu, 2), l, ui, focus, sent);
  EXPECT_EQ(ui.player_menu, 2u);
  // Muting also closes the player menu it was chosen from.
  apply(LobbyAction::on_player(Kind::ToggleMute, 2), l, ui, focus, sent);
  EXPECT_EQ(ui.player_menu, std::nullopt);
  EXPECT_TRUE(ui.muted.contains(2));
  apply(LobbyAction::on_player(Kind::ToggleMute, 2), l, ui, focus, sent);
  EXPECT_FALSE(ui.muted.contains(2));
  apply(LobbyAction::of(Kind::AskLeave), l, ui, focus, sent);
  EXPECT_TRUE(ui.confirm_leave);
  apply(LobbyAction::of(Kind::StayInLobby), l, ui, focus, sent);
  EXPECT_FALSE(ui.confirm_leave);
  apply(LobbyAction::of(Kind::StartRename), l, ui, focus, sent);
  // The rename field starts with the player's current name.
  EXPECT_EQ(ui.rename, "Ann");
  EXPECT_EQ(focus.index, std::nullopt);
  // The rename has already cleared the focus, so it is set again to show that opening the chat
  // clears it too.
  focus.index = 1;
  apply(LobbyAction::of(Kind::OpenChat), l, ui, focus, sent);
  EXPECT_TRUE(ui.typing);
  EXPECT_EQ(focus.index, std::nullopt);
  // All of these actions stay on this client, so no command may have been sent.
  EXPECT_TRUE(sent.empty());
}

// `edited` returns changed settings and leaves its input alone, which lets `team` serve as the
// starting point again and again.
TEST(LobbyInput, SettingEdits) {
  net::LobbySettings team;
  team.mode = 0;
  team.team_size = 4;
  team.teams = 7;
  team.map = static_cast<std::uint8_t>(sim::MapId::DuelArena);
  team.level_rule = {net::LevelRule::Kind::Fixed, 30};

  // Changing the mode also changes fields that depend on it: the team size goes from 4 to 1 and
  // `teams` from 7 to 3.
  const auto duel = edited(team, {EditKind::Mode});
  EXPECT_EQ(duel.mode, 1);
  EXPECT_EQ(duel.team_size, 1);
  EXPECT_EQ(duel.teams, 3);
  // Going back restores `teams` to 7, but the team size stays 1: the earlier 4 is not remembered.
  const auto back = edited(duel, {EditKind::Mode});
  EXPECT_EQ(back.mode, 0);
  EXPECT_EQ(back.teams, 7);
  EXPECT_EQ(back.team_size, 1);

  // With mode 0, both DuelArena and VezuviroKeep step to DemoArena, and DemoArena steps to
  // VezuviroKeepLab.
  EXPECT_EQ(edited(team, {EditKind::Map}).map, static_cast<std::uint8_t>(sim::MapId::DemoArena));
  net::LobbySettings keep = team;
  keep.map = static_cast<std::uint8_t>(sim::MapId::VezuviroKeep);
  EXPECT_EQ(edited(keep, {EditKind::Map}).map, static_cast<std::uint8_t>(sim::MapId::DemoArena));
  keep.map = static_cast<std::uint8_t>(sim::MapId::DemoArena);
  EXPECT_EQ(edited(keep, {EditKind::Map}).map, static_cast<std::uint8_t>(sim::MapId::VezuviroKeepLab));

  // Level 30 is the upper end here, so a step up leaves it at 30.
  EXPECT_EQ(edited(team, {EditKind::Levels, 1}).level_rule.level, 30);
  EXPECT_EQ(edited(team, {EditKind::Rule}).level_rule.kind, net::LevelRule::Kind::UpTo);
  // Changing the kind of rule keeps its level.
  EXPECT_EQ(edited(team, {EditKind::Rule}).level_rule.level, 30);
  EXPECT_EQ(edited(team, {EditKind::TeamSize, 1}).team_size, 5);
  // A team size of 8 is the upper end; from 4 the same step gives 5.
  net::LobbySettings full = team;
  full.team_size = 8;
  EXPECT_EQ(edited(full, {EditKind::TeamSize, 1}).team_size, 8);
  EXPECT_TRUE(edited(team, {EditKind::BotsFill}).bots_fill);

  // Written even when nothing changes.
  net::LobbyClient l = lobby();
  // The fixture's own settings are replaced, so the expected command can be compared with `team`
  // as a whole.
  l.snapshot->settings = team;
  LobbyUi ui;
  LobbyFocus focus;
  std::vector<net::LobbyCommand> sent;
  apply(LobbyAction::edit_setting({EditKind::Levels, 1}), l, ui, focus, sent);
  // The command carries the complete settings, not just the edited field.
  EXPECT_EQ(sent, std::vector<net::LobbyCommand>{net::LobbyCommand::SetSettings{team}});
}

// No focus is itself a stop in the ring, so five controls make six stops. Tab from 4 goes to none
// and from there to 0; Shift+Tab from 0 goes to none and from there to 4. With no controls the
// focus stays empty in both directions.
TEST(LobbyInput, TabRing) {
  struct Case {
    std::optional<std::size_t> focus;
    std::size_t count;
    bool shift;
    std::optional<std::size_t> want;
  };
  const Case cases[] = {
      {std::nullopt, 0, false, std::nullopt}, {std::nullopt, 0, true, std::nullopt},
      {std::nullopt, 5, false, 0},            {std::nullopt, 5, true, 4},
      {4, 5, false, std::nullopt},            {0, 5, true, std::nullopt},
      {2, 5, false, 3},                       {2, 5, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tab_focus(c.focus, c.count, c.shift), c.want) << c.count << " " << c.shift;
}

TEST(LobbyInput, TypingLimitsAndControlCharacters) {
  struct Case {
    std::string before;
    std::string text;
    std::size_t limit;
    std::string want;
  };
  // Text that would pass the limit is cut, not refused as a whole: 99 characters plus "bc" takes
  // the "b". The last row ends at 16 characters but 17 bytes, because é takes two bytes in UTF-8;
  // a limit on bytes would have refused it.
  const Case cases[] = {
      {std::string(100, 'a'), "b", 100, std::string(100, 'a')},
      {std::string(99, 'a'), "bc", 100, std::string(99, 'a') + "b"},
      {"", "a\tb\nc\x7f", 100, "abc"},
      {"", "\xc2\x85x", 100, "x"},             // C1 control
      {"", "\xff" "ok", 100, "ok"},             // invalid UTF-8
      {std::string(15, 'a'), "\xc3\xa9\xc3\xa9", 16, std::string(15, 'a') + "\xc3\xa9"},  // characters, not bytes
  };
  for (const Case& c : cases) {
    std::string target = c.before;
    append_typed(target, c.text, c.limit);
    EXPECT_EQ(target, c.want) << c.text;
  }
  LobbyUi renaming;
  // 16 characters is the limit for a name, so the typed x is dropped.
  renaming.rename = std::string(16, 'n');
  EXPECT_EQ(press(typed("x"), renaming).ui.rename, std::string(16, 'n'));
  LobbyUi idle;
  EXPECT_EQ(press(typed("x"), idle).ui, idle);  // nothing takes typing
}

// Enter is tried in a fixed order: the leave confirmation, then a focused control, then the open
// text field, and last opening the chat. Each block sets up a state in which more than one could
// answer, or checks one of the fields.
TEST(LobbyInput, EnterPrecedence) {
  {  // the confirmation leaves whatever has the focus
    LobbyUi ui;
    ui.confirm_leave = true;
    ui.typing = true;
    // The focused control would send a ready command, so an empty `sent` shows that the
    // confirmation came first.
    const auto p = press(named(NamedKey::Enter), ui, LobbyFocus{0}, 1, {{0, LobbyAction::of(Kind::ToggleReady)}});
    EXPECT_TRUE(p.out.leave);
    EXPECT_TRUE(p.sent.empty());
  }
  {  // a focused control acts and the chat line stays as typed
    LobbyUi ui;
    ui.typing = true;
    ui.chat_input = "hi";
    const auto p = press(named(NamedKey::Enter), ui, LobbyFocus{0}, 1, {{0, LobbyAction::of(Kind::ToggleReady)}});
    EXPECT_TRUE(p.out.touched);
    EXPECT_EQ(p.sent, std::vector<net::LobbyCommand>{net::LobbyCommand::SetReady{true}});
    EXPECT_TRUE(p.ui.typing);
    EXPECT_EQ(p.ui.chat_input, "hi");
  }
  {  // a focus index no control carries counts as no focus: the line is sent, trimmed
    LobbyUi ui;
    ui.typing = true;
    ui.chat_input = "  hello  ";
    // The only control has index 0, so focus 7 finds nothing and Enter reaches the chat line.
    const auto p = press(named(NamedKey::Enter), ui, LobbyFocus{7}, 1, {{0, LobbyAction::of(Kind::ToggleReady)}});
    // The parentheses keep the comma inside `Chat{...}` from splitting the macro's arguments.
    EXPECT_EQ(p.sent, std::vector<net::LobbyCommand>{(net::LobbyCommand::Chat{net::ChatChannel::Lobby, "hello"})});
    EXPECT_FALSE(p.ui.typing);
    EXPECT_EQ(p.ui.chat_input, "");
  }
  {  // a blank line closes without sending
    LobbyUi ui;
    ui.typing = true;
    ui.chat_input = "   ";
    const auto p = press(named(NamedKey::Enter), ui);
    EXPECT_TRUE(p.sent.empty());
    EXPECT_FALSE(p.ui.typing);
  }
  {  // renaming: sanitised, and an invalid name dropped
    LobbyUi ui;
    // Both the outer spaces and the exclamation mark are expected to go, leaving "Zed".
    ui.rename = "  Zed!  ";
    EXPECT_EQ(press(named(NamedKey::Enter), ui).sent, std::vector<net::LobbyCommand>{net::LobbyCommand::Rename{"Zed"}});
    // A refused name still closes the rename field, so the player is not held in it.
    ui.rename = "admin";
    const auto p = press(named(NamedKey::Enter), ui);
    EXPECT_TRUE(p.sent.empty());
    EXPECT_EQ(p.ui.rename, std::nullopt);
  }
  EXPECT_TRUE(press(named(NamedKey::Enter), LobbyUi{}).ui.typing);  // Enter opens the chat line
}

// Each press of Escape closes one layer: the player menu goes first and the chat line under it
// stays open until another press.
TEST(LobbyInput, EscapePrecedence) {
  LobbyUi ui;
  ui.player_menu = 2;
  ui.typing = true;
  auto p = press(named(NamedKey::Escape), ui, LobbyFocus{1});
  EXPECT_EQ(p.ui.player_menu, std::nullopt);
  EXPECT_TRUE(p.ui.typing);
  // The focus is dropped along with the menu.
  EXPECT_EQ(p.focus.index, std::nullopt);
  ui = LobbyUi{};
  ui.typing = true;
  ui.chat_input = "keep";
  p = press(named(NamedKey::Escape), ui);
  EXPECT_FALSE(p.ui.typing);
  // Escape keeps the unsent text, whereas Enter empties the line.
  EXPECT_EQ(p.ui.chat_input, "keep");
  p = press(named(NamedKey::Escape), LobbyUi{});
  EXPECT_TRUE(p.ui.confirm_leave);
  // The state from the last press is passed back in, so this second Escape answers the open
  // confirmation and takes it back.
  p = press(named(NamedKey::Escape), p.ui);
  EXPECT_FALSE(p.ui.confirm_leave);
}

// The é is the two bytes C3 A9. Removing one byte would leave C3 behind, which is not valid UTF-8.
// On an empty line Backspace must do nothing.
TEST(LobbyInput, BackspaceRemovesAWholeCharacter) {
  LobbyUi ui;
  ui.typing = true;
  ui.chat_input = "a\xc3\xa9";
  EXPECT_EQ(press(named(NamedKey::Backspace), ui).ui.chat_input, "a");
  ui.chat_input = "";
  EXPECT_EQ(press(named(NamedKey::Backspace), ui).ui.chat_input, "");
}

// While a lobby screen is shown, typing or renaming blocks the voice key in any app state, and the
// menu page does not matter. While it is hidden, the key is blocked on the PlayOnline page of the
// Menu state, and an absent app state does not block it.
TEST(LobbyInput, VoiceKeyBlock) {
  LobbyScreen shown{LobbyScreen::kLobby}, hidden{};
  LobbyUi typing;
  typing.typing = true;
  LobbyUi renaming;
  renaming.rename = "x";
  EXPECT_TRUE(voice_key_blocked(shown, typing, AppState::Menu, MenuScreen::Main));
  EXPECT_TRUE(voice_key_blocked(shown, renaming, AppState::InGame, MenuScreen::Main));
  EXPECT_FALSE(voice_key_blocked(shown, LobbyUi{}, AppState::Menu, MenuScreen::PlayOnline));
  EXPECT_TRUE(voice_key_blocked(hidden, LobbyUi{}, AppState::Menu, MenuScreen::PlayOnline));
  EXPECT_FALSE(voice_key_blocked(hidden, LobbyUi{}, AppState::Menu, MenuScreen::Main));
  EXPECT_FALSE(voice_key_blocked(hidden, LobbyUi{}, std::nullopt, MenuScreen::PlayOnline));
}

// Attaches the observer to a bare entity that carries only an action, so no lobby tree has to be
// built. The menu opens when both the button is secondary and the action is OpenPlayerMenu; the
// other two rows each break one of these conditions.
TEST(LobbyInput, ASecondaryClickOnAPlayerRowOpensItsMenu) {
  struct Case {
    engine::ui::PointerButton button;
    LobbyAction action;
    std::optional<std::uint64_t> menu;
  };
  const Case cases[] = {
      {engine::ui::PointerButton::Secondary, LobbyAction::on_player(LobbyAction::Kind::OpenPlayerMenu, 2), 2},
      {engine::ui::PointerButton::Primary, LobbyAction::on_player(LobbyAction::Kind::OpenPlayerMenu, 2), std::nullopt},
      {engine::ui::PointerButton::Secondary, LobbyAction::join_team(sim::Team::Red), std::nullopt},
  };
  for (const Case& c : cases) {
    engine::ecs::World world;
    world.init_resource<LobbyUi>();
    const auto row = world.spawn(c.action);
    engine::ecs::observe(world, row, lobby_ui::right_click_name);
    // The click is aimed at the row because the observer was registered on that entity.
    world.trigger_targets(engine::ui::PointerClick{c.button, row, {}}, row);
    // Flushed before the check so that changes queued by the observer have been applied.
    world.flush();
    EXPECT_EQ(world.resource<LobbyUi>().player_menu, c.menu);
  }
}
