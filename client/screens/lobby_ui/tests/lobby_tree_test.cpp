// The lobby, loading and results trees built from the lobby state in a headless app: what each screen
// shows, the focus ring with and without a card, the keyboard and clicks driving them, the results
// table's columns and the canvas fit.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/screens/lobby_ui/plugin.hpp"
#include "client/testing/menu_app.hpp"
#include "engine/ui/text.hpp"

using namespace brindlemar;
using namespace brindlemar::client;
using namespace brindlemar::client::lobby_ui;
using namespace brindlemar::client::test_support;
namespace phase = net::lobby_phase;
using Kind = LobbyAction::Kind;

namespace {

net::LobbySnapshot two_teams(net::LobbyPhase p = phase::Lobby{}) {
  net::LobbySnapshot s;
  s.you = 1;
  s.players = {{1, "Ann", std::uint8_t{0}, 0, 1, false, true, false, false},
               {2, "Bob", std::uint8_t{1}, 1, 1, true, false, false, true},
               {3, "Cy", std::nullopt, 2, 1, false, false, false, false}};
  s.settings.teams = 3;
  s.settings.team_size = 3;
  s.phase = std::move(p);
  s.max_players = 16;
  s.server_version = "1";
  return s;
}

struct LobbyApp {
  MenuApp menu;
  LobbyApp() {
    menu.app.add(LobbyUiPlugin{});
    menu.app.w().insert_resource(OnlineSession{"127.0.0.1", 0.0, false});
    menu.app.w().init_resource<voice::VoiceKeyBlocked>();
    frame(2);  // the root and canvas, fitted, before any screen
  }
  // Frames, keeping every command the lobby wrote.
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      menu.app.frame();
      const auto& messages = w().resource<engine::ecs::Messages<net::LobbyOutbox>>();
      for (const auto& m : messages.since(seen)) outbox.push_back(m.command);
      seen = messages.next_seq();
    }
  }
  std::uint64_t seen = 0;
  std::vector<net::LobbyCommand> outbox;
  engine::ecs::World& w() { return menu.app.w(); }
  void show(net::LobbySnapshot s) {
    w().resource_mut<net::LobbyClient>()->snapshot = std::move(s);
    frame(2);
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const engine::ui::Text& text : engine::ecs::query<const engine::ui::Text&>(w())) out.push_back(text.value);
    return out;
  }
  bool shows(const std::string& s) {
    const auto all = texts();
    return std::find(all.begin(), all.end(), s) != all.end();
  }
  std::vector<std::pair<std::size_t, LobbyAction>> ring() {
    std::vector<std::pair<std::size_t, LobbyAction>> out;
    for (auto [f, a] : engine::ecs::query<const Focusable&, const LobbyAction&>(w()))
      if (f.index < kParkedFocus / 2) out.emplace_back(f.index, a);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first < b.first; });
    return out;
  }
  std::size_t ring_count() { return w().resource<FocusRing>().count; }
  void key(engine::window::NamedKey k) {
    auto m = engine::window::KeyboardInput::press(engine::window::KeyCode::Unidentified,
                                                  engine::window::LogicalKey::name(k));
    m.window = menu.app.window();
    w().write_message(m);
    frame(2);
  }
  // Presses controls as a primary press over them does (every control under the pointer), for one frame.
  void press(std::initializer_list<engine::ecs::Entity> controls) {
    for (engine::ecs::Entity e : controls) *w().get_mut<engine::ui::Interaction>(e) = engine::ui::Interaction::Pressed;
    frame();
    engine::ui::release_buttons(w());
    frame();
  }
  std::vector<net::LobbyCommand> sent() { return std::exchange(outbox, {}); }
};

}  // namespace

TEST(LobbyTree, NoSnapshotYetBuildsAHiddenEmptyRoot) {
  LobbyApp app;
  app.frame(2);
  auto roots = engine::ecs::query<const engine::scene::Visibility&, engine::ecs::With<LobbyRoot>>(app.w());
  ASSERT_EQ(roots.count(), 1u);
  EXPECT_EQ(*roots.single(), engine::scene::Visibility::Hidden);
  EXPECT_EQ(app.ring_count(), 0u);
  EXPECT_TRUE(app.ring().empty());
}

TEST(LobbyTree, LobbyScreenShowsTeamsSettingsAndTheFocusOrder) {
  LobbyApp app;
  app.show(two_teams());
  auto root = engine::ecs::query<const engine::scene::Visibility&, engine::ecs::With<LobbyRoot>>(app.w()).single();
  ASSERT_TRUE(root);
  EXPECT_EQ(*root, engine::scene::Visibility::Inherited);
  for (const char* s : {"BRINDLEMAR - THE LOBBY", "3 players / 16 max  |  server v1", "RED 1/3", "BLUE 1/3",
                        "NO TEAM 1", "MATCH SETTINGS (you lead)", "Team match", "Ready", "[Leader]", "<))",
                        "Tab: move | Enter: select / chat | Hold V: talk | Esc: leave", "> Press Enter to chat",
                        "Name: Ann", "Level 1"})
    EXPECT_TRUE(app.shows(s)) << s;
  EXPECT_FALSE(app.shows("YELLOW 0/3"));
  // Leave, three columns with the other players' rows, eight settings buttons, two team buttons, four
  // classes, Rename, the chat line, Ready (no level steps under the fixed level rule).
  const auto ring = app.ring();
  ASSERT_EQ(app.ring_count(), ring.size());
  ASSERT_EQ(ring.size(), 1u + 5u + 8u + 2u + 4u + 1u + 1u + 1u);
  EXPECT_EQ(ring[0].second, LobbyAction::of(Kind::AskLeave));
  EXPECT_EQ(ring[1].second, LobbyAction::join_team(sim::Team::Red));
  EXPECT_EQ(ring[2].second, LobbyAction::join_team(sim::Team::Blue));
  EXPECT_EQ(ring[3].second, LobbyAction::on_player(Kind::OpenPlayerMenu, 2));
  EXPECT_EQ(ring[4].second, LobbyAction::join_team(std::nullopt));
  EXPECT_EQ(ring[5].second, LobbyAction::on_player(Kind::OpenPlayerMenu, 3));
  EXPECT_EQ(ring.back().second, LobbyAction::of(Kind::ToggleReady));
  EXPECT_EQ(ring[ring.size() - 2].second, LobbyAction::of(Kind::OpenChat));
}

TEST(LobbyTree, CardsTakeTheRingAlone) {
  LobbyApp app;
  app.show(two_teams());
  app.key(engine::window::NamedKey::Escape);  // opens the leave confirmation
  EXPECT_TRUE(app.shows("Leave the lobby?"));
  EXPECT_EQ(app.ring_count(), 2u);
  app.key(engine::window::NamedKey::Escape);
  EXPECT_FALSE(app.shows("Leave the lobby?"));

  app.w().resource_mut<LobbyUi>()->player_menu = 2;
  app.frame(2);
  for (const char* s : {"Hand over leader", "Kick", "Mute chat", "Close"}) EXPECT_TRUE(app.shows(s)) << s;
  EXPECT_EQ(app.ring_count(), 4u);
  app.w().resource_mut<LobbyUi>()->player_menu = 99;  // left the lobby: no card, nothing focusable
  app.frame(2);
  EXPECT_FALSE(app.shows("Close"));
  EXPECT_EQ(app.ring_count(), 0u);
}

TEST(LobbyTree, KeyboardAndClicksDriveTheLobby) {
  LobbyApp app;
  app.show(two_teams());
  app.key(engine::window::NamedKey::Tab);
  EXPECT_EQ(app.w().resource<LobbyFocus>().index, 0u);
  app.frame();
  for (auto [f, outline] : engine::ecs::query<const Focusable&, const engine::ui::Outline&>(app.w()))
    EXPECT_EQ(outline.color, f.index == 0 ? palette::kGold : engine::render::Color::none()) << f.index;

  // Pressing Ready sends SetReady.
  engine::ecs::Entity ready = engine::ecs::Entity::PLACEHOLDER;
  for (auto [e, text, action] : engine::ecs::query<engine::ecs::Entity, const engine::ui::Text&, const LobbyAction&>(app.w()))
    if (text.value == "Ready") ready = e;
  ASSERT_FALSE(ready.is_placeholder());
  app.press({ready});
  EXPECT_EQ(app.sent(), std::vector<net::LobbyCommand>{net::LobbyCommand::SetReady{true}});

  // Enter opens the chat line, typing shows in it, and the voice key is blocked meanwhile.
  app.key(engine::window::NamedKey::Escape);  // drop the focus
  app.key(engine::window::NamedKey::Escape);  // close the confirmation it opened
  app.key(engine::window::NamedKey::Enter);
  EXPECT_TRUE(app.shows(">  _   (Enter to send, Esc to close)") || app.shows("> _   (Enter to send, Esc to close)"));
  EXPECT_TRUE(app.w().resource<voice::VoiceKeyBlocked>().value);
}

TEST(LobbyTree, ClickingAPlayerOfAnotherTeamOnlyOpensTheirMenu) {
  LobbyApp app;
  app.show(two_teams());
  engine::ecs::Entity bob = engine::ecs::Entity::PLACEHOLDER, blue = engine::ecs::Entity::PLACEHOLDER;
  for (auto [e, action] : engine::ecs::query<engine::ecs::Entity, const LobbyAction&>(app.w())) {
    if (action == LobbyAction::on_player(Kind::OpenPlayerMenu, 2)) bob = e;
    if (action == LobbyAction::join_team(sim::Team::Blue)) blue = e;
  }
  ASSERT_FALSE(bob.is_placeholder());
  ASSERT_FALSE(blue.is_placeholder());
  app.press({bob, blue});  // the row and the column it stands in
  EXPECT_TRUE(app.sent().empty()) << "the column under the row acted too";
  EXPECT_EQ(app.w().resource<LobbyUi>().player_menu, 2u);
  app.frame();
  EXPECT_TRUE(app.shows("Mute chat"));
}

TEST(LobbyTree, LoadingAndResultsScreens) {
  LobbyApp app;
  app.show(two_teams(phase::Loading{{2}, 30}));
  EXPECT_TRUE(app.shows("LOADING"));
  EXPECT_TRUE(app.shows("Loading Demo Arena"));
  EXPECT_TRUE(app.shows("Waiting for players (1/2 loaded: Ann ..., Bob OK)"));
  EXPECT_EQ(app.ring_count(), 2u);  // Leave and the chat line

  net::MatchResults results;
  results.winner = 1;
  results.length_secs = 125;
  results.team_bytes = {2, 3, 0};
  results.rows = {{1, "Ann", 0, 0, false, 3, 1, 250, 0}, {9, "Grum", 1, 7, true, 0, 2, 40, 12}};
  app.w().resource_mut<net::LobbyClient>()->results = results;
  app.show(two_teams(phase::Results{8}));
  for (const char* s : {"RESULTS", "BLUE WINS", "Match length 2:05", "RED  -  nodes held: 2", "BLUE  -  nodes held: 3"})
    EXPECT_TRUE(app.shows(s)) << s;
  EXPECT_FALSE(app.shows("YELLOW  -  nodes held: 0"));
  EXPECT_TRUE(app.shows("Back to Lobby in 8 s"));
}

TEST(LobbyTree, ResultsColumns) {
  EXPECT_EQ(results_header(), "Name              Class      Kills Deaths  Damage  Heals");
  LoadedContent content;
  content.content.classes.push_back({sim::ClassKind::Psionic, "Mindbreaker Supreme", 1.0f, {}});
  EXPECT_EQ(results_row({1, "Bo", 0, 1, true, 3, 10, 1234, 5}, &content),
            "Bo (bot)          Mindbreak      3     10    1234      5");
  EXPECT_EQ(results_row({1, "Bo", 0, 4, false, 0, 0, 0, 0}, nullptr).substr(18, 10), "?         ");
  EXPECT_EQ(class_name(nullptr, 2), "Eldritch");
}

// Every class byte a row can carry, the last class and the first byte past it included: the content's
// name cut to nine bytes where it names the class, the class's own name where it does not, "?" past
// the classes.
TEST(LobbyTree, TheResultsClassColumnForEveryClassByte) {
  LoadedContent content;
  content.content.classes = {{sim::ClassKind::Wizard, "Stormcaller", 1.0f, {}},
                             {sim::ClassKind::Psionic, "Seer", 1.0f, {}},
                             {sim::ClassKind::Healer, "Lightbringer", 1.0f, {}}};
  struct Case {
    std::uint8_t class_kind;
    const char* with_content;
    const char* without;
  };
  const Case cases[] = {
      {0, "Stormcall ", "Wizard    "}, {1, "Seer      ", "Psionic   "}, {2, "Eldritch  ", "Eldritch  "},
      {3, "Lightbrin ", "Healer    "}, {4, "?         ", "?         "}, {255, "?         ", "?         "},
  };
  for (const Case& c : cases) {
    const net::ResultRow row{1, "Bo", 0, c.class_kind, false, 0, 0, 0, 0};
    EXPECT_EQ(results_row(row, &content).substr(18, 10), c.with_content) << int{c.class_kind};
    EXPECT_EQ(results_row(row, nullptr).substr(18, 10), c.without) << int{c.class_kind} << " without content";
  }
}

// Padded with spaces, the columns line up only if every line of the table is as wide as the next:
// a human's row, a bot's and the header alike.
TEST(LobbyTree, TheResultsTableLinesUpWhateverTheNames) {
  LobbyApp app;
  net::MatchResults results;
  results.winner = 0;
  results.rows = {{1, "Ann", 0, 0, false, 3, 1, 250, 0},
                  {8, "Wizard", 0, 0, true, 12, 0, 1999, 0},
                  {9, "Mmmmmmmmmm", 1, 1, true, 0, 2, 40, 12}};
  app.w().resource_mut<net::LobbyClient>()->results = results;
  app.show(two_teams(phase::Results{8}));
  std::vector<float> widths;
  for (auto [text, node] : engine::ecs::query<const engine::ui::Text&, const engine::ui::ComputedNode&>(app.w()))
    if (text.value == results_header() || text.value.find("(bot)") != std::string::npos || text.value.starts_with("Ann "))
      widths.push_back(node.content_size.x);
  ASSERT_EQ(widths.size(), 5u);  // two headers, three rows
  for (float w : widths) EXPECT_FLOAT_EQ(w, widths[0]);
  EXPECT_GT(widths[0], 0.0f);
}

TEST(LobbyTree, CanvasFitShrinksButNeverEnlarges) {
  struct Case {
    engine::UVec2 window;
    float scale;
  };
  for (const Case c : {Case{{1280, 720}, 1.0f}, Case{{320, 480}, 0.5f}}) {
    LobbyApp app;
    engine::ecs::query<engine::window::Window&>(app.w()).single()->resolution =
        engine::window::WindowResolution(c.window.x, c.window.y);
    app.frame(2);
    auto canvas = engine::ecs::query<const engine::ui::UiTransform&, engine::ecs::With<LobbyCanvas>>(app.w()).single();
    ASSERT_TRUE(canvas);
    EXPECT_FLOAT_EQ(canvas->scale.x, c.scale) << c.window.x;
  }
}
