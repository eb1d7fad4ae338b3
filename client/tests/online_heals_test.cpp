// Heals in an online match's results, played as a player plays: the assembled program (headless) in
// the local game server's lobby over UDP on the loopback address, with two more players built like
// the game's session. Ann joins through the entry card, picks the Healer at level 3 and the red team
// with the lobby's controls and readies; in the match she selects Heal with key 2 and casts it with
// a left click, then Transfer with key 5 onto Bob, her teammate, who stands where she stands. Both
// come hurt into it (the server takes the health a fight would have), and no bot plays, so nothing
// stops a cast but what she does. The results she is shown credit her with both heals.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/app/assembly.hpp"
#include "client/base/app_state.hpp"
#include "client/screens/lobby_ui/actions.hpp"
#include "client/testing/clicks.hpp"
#include "client/testing/support.hpp"
#include "core/file.hpp"
#include "data/content.hpp"
#include "engine/app/state.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"
#include "net/client_lobby.hpp"
#include "net/client_net_plugins.hpp"
#include "net/dial.hpp"
#include "net/session.hpp"
#include "sim/components.hpp"
#include "tools/testserver/game_server.hpp"
#include "tools/testserver/lobby_host.hpp"

namespace brindlemar::client {
namespace {

using engine::netcode::Address;
using engine::window::KeyCode;
using C = net::LobbyCommand;

data::GameContent shipped_content() {
  std::string error;
  const auto text = ::core::read_file(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron", error, data::kMaxContentBytes);
  if (!text) ADD_FAILURE() << error;
  return text ? data::GameContent::from_ron(*text) : data::GameContent{};
}

class OnlineHeals : public ::testing::Test {
 protected:
  void SetUp() override {
    using namespace engine::app;
    server.insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
    testserver::GameServerConfig game;
    game.content = shipped_content();
    testserver::LobbyHostConfig lobby_config;
    lobby_config.match_secs = 12;
    lobby_config.results_secs = 30;
    server.add_plugins(testserver::GameServerPlugin{game}, testserver::LobbyHostPlugin{lobby_config, game});
    server.insert_resource(engine::netcode::NetClock(clock));
    auto socket = engine::netcode::UdpTransport::open(Address::ipv4_loopback(0));
    ASSERT_TRUE(socket) << socket.error().text;
    address = socket.value()->local_address();
    engine::netcode::ServerConfig config;
    config.private_key = key;
    engine::netcode::start_server(server.world(), std::move(socket.value()), std::move(config));

    test_support::Vars env{{"BRINDLEMAR_PIPELINE_WARMUP", "0"},
                           {"BRINDLEMAR_COUNTDOWN", "0"},
                           {"BRINDLEMAR_SERVER", address.to_string()}};
    auto built = build_app(test_support::args_of({}), test_support::headless_defaults(), std::nullopt,
                           Env(std::move(env)), no_tools);
    ASSERT_TRUE(built) << built.error().message;
    ann = std::move(*built);
    ann->insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
    ann->insert_resource(engine::netcode::NetClock(clock));
    ann->insert_resource(net::DialSetup{key, {}});

    for (const char* name : {"Bob", "Cid"}) {
      auto& c = *others.emplace_back(std::make_unique<App>());
      c.insert_resource(TimeUpdateStrategy::manual(kFixedStepNs));
      c.add_plugins(net::ClientNetPlugins{}, net::ClientSessionPlugin{});
      c.insert_resource(engine::netcode::NetClock(clock));
      c.insert_resource(net::DialSetup{key, {}});
      c.insert_resource(net::LobbyJoin{name});
      c.insert_resource(net::ConnectRequest{address, 700 + others.size()});
    }
  }

  engine::ecs::World& w() { return ann->world(); }
  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock->advance(engine::netcode::Nanos{static_cast<std::int64_t>(engine::app::kFixedStepNs)});
      server.update();
      ann->update();
      for (auto& c : others) c->update();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  template <typename F>
  bool until(F done, int frames) {
    return test_support::frames_until(done, frames, [&] { frame(); });
  }
  static net::LobbyClient& lobby(engine::app::App& c) { return c.world().resource<net::LobbyClient>(); }
  // Clicks a shown control through the pointer, once it is shown.
  void click(engine::ecs::Entity button) {
    ASSERT_TRUE(test_support::click_button(w(), button, [&] { frame(); }));
    frame(3);
  }
  void click(const std::string& label) {
    const engine::ecs::Entity button = test_support::shown_button(w(), label, [&] { frame(); });
    ASSERT_FALSE(button.is_placeholder()) << "no button \"" << label << "\"";
    click(button);
  }
  // The lobby's control that carries the action.
  template <typename F>
  void click_action(F is_it) {
    engine::ecs::Entity control = engine::ecs::Entity::PLACEHOLDER;
    const auto shown = [&] {
      for (auto [e, action, seen] :
           engine::ecs::query<engine::ecs::Entity, const LobbyAction&, const engine::scene::InheritedVisibility&>(w()))
        if (is_it(action) && seen.visible) control = e;
      return !control.is_placeholder();
    };
    ASSERT_TRUE(until(shown, 120));
    click(control);
  }
  void press_key(KeyCode code, const char* text) {
    auto pressed = engine::window::KeyboardInput::press(code, engine::window::LogicalKey::chr(text), text);
    pressed.window = *engine::window::primary_window(w());
    w().write_message(pressed);
    frame();
    auto released = engine::window::KeyboardInput::release(code, engine::window::LogicalKey::chr(text));
    released.window = pressed.window;
    w().write_message(released);
    frame();
  }
  void left_click() {
    const auto window = *engine::window::primary_window(w());
    w().write_message(engine::window::MouseButtonInput{engine::window::MouseButton::Left,
                                                       engine::window::ButtonState::Pressed, window});
    frame();
    w().write_message(engine::window::MouseButtonInput{engine::window::MouseButton::Left,
                                                       engine::window::ButtonState::Released, window});
    frame();
  }
  // The results table's shown line of a player, as the screen writes it.
  std::optional<std::string> shown_line(const std::string& name) {
    for (const engine::ui::Text& t : engine::ecs::query<const engine::ui::Text&>(w()))
      if (t.value.starts_with(name + " ")) return t.value;
    return std::nullopt;
  }

  std::shared_ptr<engine::netcode::VirtualClock> clock = std::make_shared<engine::netcode::VirtualClock>();
  engine::netcode::Key key = engine::netcode::Key::random();
  Address address;
  engine::app::App server;
  DevTools no_tools;
  std::unique_ptr<engine::app::App> ann;
  std::vector<std::unique_ptr<engine::app::App>> others;
};

TEST_F(OnlineHeals, AHealOnHerselfAndATransferOntoATeammateAreCountedInTheResults) {
  auto& bob = *others[0];
  auto& cid = *others[1];
  click("Play Online");
  click("Join");
  ASSERT_TRUE(until([&] { return lobby(*ann).snapshot && lobby(bob).snapshot && lobby(cid).snapshot &&
                                 lobby(*ann).snapshot->players.size() == 3; },
                    600));
  const std::uint64_t ann_id = lobby(*ann).snapshot->you;
  const std::uint64_t bob_id = lobby(bob).snapshot->you;
  const std::string name = lobby(*ann).snapshot->me()->name;
  using Action = LobbyAction;
  click_action([](const Action& a) { return a.kind == Action::Kind::PickClass && a.class_kind == sim::ClassKind::Healer; });
  for (int i = 0; i < 2; ++i)
    click_action([](const Action& a) { return a.kind == Action::Kind::StepLevel && a.delta == 1; });
  click_action([](const Action& a) { return a.kind == Action::Kind::JoinTeam && a.team == sim::Team::Red; });
  bob.world().write_message(net::LobbyOutbox{C::SetTeam{std::uint8_t{0}}});
  cid.world().write_message(net::LobbyOutbox{C::SetTeam{std::uint8_t{1}}});
  frame(20);
  const auto* me = lobby(*ann).snapshot->me();
  ASSERT_TRUE(me);
  ASSERT_EQ(me->class_kind, static_cast<std::uint8_t>(sim::ClassKind::Healer));
  ASSERT_EQ(me->level, 3);
  ASSERT_EQ(me->team, std::optional<std::uint8_t>(0));
  click_action([](const Action& a) { return a.kind == Action::Kind::ToggleReady; });
  for (auto* c : {&bob, &cid}) c->world().write_message(net::LobbyOutbox{C::SetReady{true}});
  ASSERT_TRUE(until([&] { return lobby(bob).match_start && lobby(cid).match_start; }, 300));
  for (auto* c : {&bob, &cid}) c->world().write_message(net::LobbyOutbox{C::MapLoaded{}});

  // In the match, with her own player to drive.
  const auto seats = [&] { return server.world().resource<testserver::Seats>().by_client; };
  ASSERT_TRUE(until([&] {
    if (w().resource<engine::app::State<AppState>>().current != AppState::InGame) return false;
    std::size_t local = 0;
    for ([[maybe_unused]] auto e : engine::ecs::query<engine::ecs::Entity, engine::ecs::With<LocalPlayer>,
                                                      engine::ecs::With<sim::Player>>(w()))
      ++local;
    return local == 1 && seats().size() == 3;
  }, 60 * 30));
  frame(60);
  auto& sw = server.world();
  const engine::ecs::Entity a = seats().at(ann_id);
  const engine::ecs::Entity b = seats().at(bob_id);
  // Hurt as a hit leaves a player: its health down, and no regeneration for the seconds after.
  const auto hurt = [&](engine::ecs::Entity e, float damage) {
    sw.get_mut<sim::Health>(e)->current -= damage;
    sw.get_mut<sim::LastCombat>(e).set_if_neq(sim::LastCombat{0.0f});
  };
  const auto health = [&](engine::ecs::Entity e) { return sw.get<sim::Health>(e)->current; };
  hurt(a, 15.0f);
  frame(10);
  const float ann_hurt = health(a);
  press_key(KeyCode::Digit2, "2");  // Heal
  left_click();
  frame(60 * 3);  // the 2 s a newly selected spell takes to ready, and Heal's 0.8 s cast
  EXPECT_FLOAT_EQ(health(a) - ann_hurt, 12.0f) << "Heal lands on her";
  hurt(b, 18.0f);
  frame(10);
  const float bob_hurt = health(b);
  const float ann_before = health(a);
  press_key(KeyCode::Digit5, "5");  // Transfer, onto the teammate in her aim
  left_click();
  frame(60 * 3);
  EXPECT_FLOAT_EQ(health(b) - bob_hurt, 15.0f) << "Transfer lands on Bob";
  EXPECT_FLOAT_EQ(ann_before - health(a), 8.0f) << "and costs her its 8";

  ASSERT_TRUE(until([&] { return lobby(*ann).results.has_value(); }, 60 * 20));
  frame(30);
  // Heal's 12 on herself and Transfer's 15 on Bob; Bob healed nobody.
  std::map<std::uint64_t, std::uint32_t> heals;
  for (const net::ResultRow& row : lobby(*ann).results->rows) heals[row.id] = row.heals;
  EXPECT_EQ(heals, (std::map<std::uint64_t, std::uint32_t>{{ann_id, 27}, {bob_id, 0}, {lobby(cid).snapshot->you, 0}}));
  const auto line = shown_line(name);
  ASSERT_TRUE(line);
  EXPECT_TRUE(line->ends_with(" 27")) << *line;
}

}  // namespace
}  // namespace brindlemar::client
