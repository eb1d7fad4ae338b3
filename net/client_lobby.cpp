/*
 * Folds the server's lobby events into the one LobbyClient resource and carries commands and voice
 * frames between local messages and the client links. receive_lobby passes an event through
 * take_in, then apply_lobby_event, and requests a disconnect after a removal. clear_on_disconnect
 * later resets the same resource. The four systems have no fixed order, so none may count on
 * another having run earlier in the frame.
 */
#include "net/client_lobby.hpp"

#include <spdlog/spdlog.h>

#include "engine/base/log.hpp"
#include "net/lobby_intake.hpp"
#include "net/lobby_registry.hpp"

namespace brindlemar::net {

namespace {

using engine::ecs::Entity;

// Appends first and trims after: with 50 lines held, the 51st is added and the oldest leaves from
// the front.
void add_chat(LobbyClient& lobby, ChatLine line) {
  lobby.chat.push_back(std::move(line));
  while (lobby.chat.size() > kLobbyChatLines) lobby.chat.pop_front();
}

}  // namespace

void apply_lobby_event(LobbyClient& lobby, LobbyEvent event) {
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, LobbySnapshot>) {
          lobby.snapshot = std::move(e);
        } else if constexpr (std::is_same_v<E, ChatLine>) {
          add_chat(lobby, std::move(e));
        } else if constexpr (std::is_same_v<E, LobbyEvent::MatchStarting>) {
          // A new announcement drops the previous match's tick and results, so a StartTick counts
          // only if it is applied after its MatchStarting.
          lobby.match_start = std::pair{e.settings, e.extra};
          lobby.start_tick.reset();
          lobby.results.reset();
        } else if constexpr (std::is_same_v<E, LobbyEvent::StartTick>) {
          lobby.start_tick = e.tick;
        } else if constexpr (std::is_same_v<E, MatchResults>) {
          lobby.results = std::move(e);
        } else if constexpr (std::is_same_v<E, LobbyEvent::MatchReset>) {
          lobby.results.reset();
          lobby.match_start.reset();
          lobby.start_tick.reset();
        } else {
          // An event kind without a branch above lands here and fails to compile instead of being
          // taken for a removal.
          static_assert(std::is_same_v<E, LobbyEvent::Removed>);
          lobby.removed = true;
          lobby.notice = std::string(kRemovedNotice);
        }
      },
      std::move(event.value));
}

void receive_lobby(engine::ecs::Query<LobbyEventLink, engine::ecs::With<engine::netcode::ClientMarker>> links,
                   engine::ecs::ResMut<LobbyClient> lobby, engine::ecs::Local<DroppedLobbyEvents> dropped,
                   engine::ecs::Commands commands) {
  for (auto row : links) {
    const Entity link = row.link;
    row.receiver->drain([&](LobbyEvent& event) {
      if (const auto why = take_in(event, *lobby)) {
        // The 1st, 2nd, 4th, 8th... drop is logged, so a server that floods them cannot flood the log.
        const std::uint64_t n = ++dropped->count;
        // A power of two has a single bit set: 4 & 3 is 0 and logs, 6 & 5 is 4 and stays silent.
        if ((n & (n - 1)) == 0) ENGINE_WARN("net: lobby event dropped: {} ({} dropped so far)", *why, n);
        return;
      }
      // Asked before the event is moved from, since its value cannot be relied on afterwards.
      const bool removed = event.is<LobbyEvent::Removed>();
      apply_lobby_event(*lobby, std::move(event));
      // Comes after the event is applied, so the notice is already stored when the disconnection
      // resets the lobby.
      if (removed) commands.entity(link).insert(engine::netcode::Disconnect{});
    });
  }
}

void receive_voice(
    engine::ecs::Query<engine::netcode::MessageReceiver<VoiceFrame>&, engine::ecs::With<engine::netcode::ClientMarker>>
        links,
    engine::ecs::MessageWriter<VoiceIn> out) {
  for (auto receiver : links)
    receiver->drain([&](VoiceFrame& f) { out.write(VoiceIn{f.talker, f.seq, std::move(f.packet)}); });
}

void send_outbox(engine::ecs::MessageReader<LobbyOutbox> outbox, engine::netcode::MessageSender<LobbyCommand> sender,
                 ClientLinks links) {
  for (const LobbyOutbox& out : outbox.read())
    for (const Entity link : links) sender.send<LobbyChannel>(link, out.command, 1.0f);
}

void send_voice(engine::ecs::MessageReader<VoiceOut> voice, engine::netcode::MessageSender<VoiceFrame> sender,
                ClientLinks links) {
  // The packet is copied for each link, because out is const and may go to several links.
  for (const VoiceOut& out : voice.read())
    for (const Entity link : links) sender.send<VoiceChannel>(link, VoiceFrame{out.talker, out.seq, out.packet}, 1.0f);
}

void clear_on_disconnect(engine::ecs::Trigger<engine::ecs::OnAdd, engine::netcode::Disconnected> trigger,
                         engine::ecs::Query<Entity, engine::ecs::With<engine::netcode::ClientMarker>> links,
                         engine::ecs::ResMut<LobbyClient> lobby) {
  // The trigger can fire for an entity that is not a client link, and that must not wipe the
  // lobby.
  if (!links.contains(trigger.entity())) return;
  // Saved before the assignment below, which would erase both values.
  std::optional<std::string> notice = std::move(lobby->notice);
  const bool removed = lobby->removed;
  *lobby = LobbyClient{};
  lobby->notice = std::move(notice);
  lobby->removed = removed;
}

void ClientLobbyPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  app.insert_resource(LobbyClient{});
  app.add_message<LobbyOutbox>().add_message<VoiceOut>().add_message<VoiceIn>();
  // One group, in no order among its members.
  app.add_systems(Update, receive_lobby);
  app.add_systems(Update, receive_voice);
  app.add_systems(Update, send_outbox);
  app.add_systems(Update, send_voice);
  app.add_observer(clear_on_disconnect);
}

}  // namespace brindlemar::net
