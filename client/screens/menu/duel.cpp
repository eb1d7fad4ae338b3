/*
 * Takes a Connect press from the typed address to a running game. One system starts the resolve
 * and leaves its future in PendingConnect; the next polls that future and, once it is ready,
 * either puts the error in the hint or queues the match's resources and the switch to InGame.
 * PendingConnect is what marks, from frame to frame, that an answer is awaited. DuelAddress links
 * the key editing to the text on screen.
 */
#include "client/screens/menu/duel.hpp"

#include <spdlog/spdlog.h>
#include <unistd.h>

#include <chrono>

#include "client/screens/menu/levels.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::menu {

using namespace engine;
namespace eui = engine::ui;

ServerResolver ServerResolver::threaded() {
  // The task owns its copy of the text. A future from std::async blocks in its destructor until
  // the task ends, so dropping PendingConnect early would stall the frame.
  return {[](std::string text) { return std::async(std::launch::async, [t = std::move(text)] { return parse_server_addr(t); }); }};
}

void handle_duel_actions(ecs::Query<const eui::Interaction&, const DuelAction&, ecs::Changed<eui::Interaction>> buttons,
                         ecs::Res<DuelAddress> address, ecs::ResMut<ChosenLevel> level, ecs::ResMut<MenuScreen> screen,
                         std::optional<ecs::Res<PendingConnect>> pending, ecs::Res<ServerResolver> resolver,
                         ecs::Commands commands) {
  // `pending` is looked up once per run, so this flag is what stops a second Connect press in the
  // same loop.
  bool asked = pending.has_value();
  for (auto [interaction, action] : buttons) {
    if (interaction != eui::Interaction::Pressed) continue;
    switch (action) {
      case DuelAction::OpenDuel: screen = MenuScreen::Duel; break;
      case DuelAction::LevelDown: level->value = level_down(level.read().value); break;
      case DuelAction::LevelUp: level->value = level_up(level.read().value); break;
      case DuelAction::Connect:
        if (asked) break;
        asked = true;
        commands.insert_resource(PendingConnect{resolver->start(address->text)});
        break;
    }
  }
}

void finish_duel_connect(std::optional<ecs::ResMut<PendingConnect>> pending, ecs::Res<ChosenClass> chosen_class,
                         ecs::Res<ChosenLevel> level, ecs::ResMut<app::NextState<AppState>> next,
                         ecs::Query<eui::Text&, ecs::With<DuelHintText>> hints, ecs::Commands commands) {
  if (!pending) return;
  auto& answer = (*pending)->answer;
  // The zero wait makes this a poll. A deferred future would never report ready, so `start` has to
  // begin its work at once. wait_for needs a valid future, hence the first test.
  if (answer.valid() && answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  const ResolveResult resolved = answer.valid() ? answer.get() : ResolveResult(engine::fail(std::string("no answer")));
  // Removed on failure as well, so Connect can be pressed again.
  commands.remove_resource<PendingConnect>();
  if (!resolved) {
    ENGINE_WARN("menu: duel (online): {}", resolved.error());
    for (auto hint : hints) hint.set_if_neq(eui::Text{resolved.error()});
    return;
  }
  spdlog::info("menu: duel (online) — connecting to {}", *resolved);
  commands.insert_resource(
      ConnectRequest{*resolved, client_id(std::chrono::system_clock::now(), static_cast<std::uint64_t>(::getpid()))});
  commands.insert_resource(ClientProfile{chosen_class->value, std::nullopt, level->value});
  commands.insert_resource(ChosenMap{sim::MapId::DuelArena});
  next->set(AppState::InGame);
}

void edit_duel_address(ecs::MessageReader<window::KeyboardInput> keys, ecs::Res<MenuScreen> screen,
                       ecs::ResMut<DuelAddress> address) {
  if (*screen != MenuScreen::Duel) {
    // Drops what was typed on other screens, so it does not turn up in the address when Duel
    // opens.
    keys.clear();
    return;
  }
  for (const auto& key : keys.read()) {
    if (key.state != window::ButtonState::Pressed) continue;
    if (key.logical_key.is_named(window::NamedKey::Backspace)) {
      if (!address.read().text.empty()) address->text.pop_back();
      continue;
    }
    if (!key.text) continue;
    // The limit is tested per character: with one place left, a key text of two accepted
    // characters adds just the first.
    for (const char c : *key.text)
      if (duel_address_char(c) && address.read().text.size() < kDuelAddressMax) address->text.push_back(c);
  }
}

void sync_duel_address(ecs::Res<DuelAddress> address, ecs::Query<eui::Text&, ecs::With<DuelAddressText>> texts) {
  const eui::Text want{address->text + "_"};
  for (auto text : texts) text.set_if_neq(want);
}

}  // namespace brindlemar::client::menu
