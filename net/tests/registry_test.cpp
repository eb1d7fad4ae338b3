// The game's channels and messages as both ends register them: a snapshot in registration order.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "engine/netcode/plugin.hpp"
#include "net/lobby_registry.hpp"
#include "net/registry.hpp"

using namespace brindlemar::net;
using engine::netcode::ChannelMode;
using engine::netcode::Direction;
using engine::netcode::Protocol;

namespace {

// Both tests print directions through this, so their expected rows share one wording. The switch
// has no default, which lets a compiler warn when an enumerator is added without a case.
std::string_view direction_name(Direction d) {
  switch (d) {
    case Direction::ClientToServer: return "client to server";
    case Direction::ServerToClient: return "server to client";
    case Direction::Bidirectional: return "both ways";
  }
  // Reached by a value that is none of the enumerators; it shows up as "?" in a row instead of
  // running off the end of the function.
  return "?";
}

}  // namespace

TEST(GameProtocol, MessagesInRegistrationOrder) {
  std::vector<std::string> rows;
  // The last two placeholders become empty strings when their flags are false, so a plain message
  // is a name, a direction and a format, while RuneTriggerCue gains both suffixes.
  for (const GameMessage& m : kGameMessages)
    rows.push_back(fmt::format("{}, {}, {}{}{}", m.name, direction_name(m.direction),
                               m.format == BodyFormat::Compact ? "compact" : "length-prefixed",
                               m.entity_mapped ? ", entities mapped" : "", m.local_message ? ", local message" : ""));
  // ProjectileState is the one compact row, which is why its tests decode a body with no length in
  // front. A new, moved or reflagged message must be changed here too.
  const std::vector<std::string> expected{
      "InputFrame, client to server, length-prefixed",
      "ClientHello, client to server, length-prefixed",
      "MatchStateMsg, server to client, length-prefixed",
      "JoinRefused, server to client, length-prefixed",
      "RuneTriggerCue, server to client, length-prefixed, entities mapped, local message",
      "SpellCue, server to client, length-prefixed, entities mapped",
      "ProjectileState, server to client, compact, entities mapped",
      "ProjectileEnd, server to client, length-prefixed",
      "PlayerDeathCue, server to client, length-prefixed, entities mapped, local message",
      "RuneCapNotice, server to client, length-prefixed, local message",
      "DuelPhaseMsg, server to client, length-prefixed",
  };
  // Compares length and order as well as text. Order matters because a message's kind follows from
  // its place in the registration.
  EXPECT_EQ(rows, expected);
}

TEST(GameProtocol, RegistersItsChannelsAndMessagesAfterTheLibrarysOwn) {
  engine::app::App app;
  // Goes first, because the Protocol resource read below has to exist and already hold the
  // library's own channels and messages.
  app.add_plugins(engine::netcode::NetClientPlugin{});
  // A reference, so the same object shows the new entries once register_channels has run.
  const Protocol& protocol = app.world().resource<Protocol>();
  // Both counts must be taken before register_channels; they mark where the game's entries begin
  // in the loops below.
  const std::size_t channels_before = protocol.channel_count();
  const std::size_t messages_before = protocol.message_count();
  // Adds the messages along with the channels, the lobby's and the voice frames included.
  register_channels(app);

  std::vector<std::string> channels;
  for (std::size_t i = channels_before; i < protocol.channel_count(); ++i) {
    const auto& c = protocol.channel(static_cast<engine::netcode::ChannelId>(i));
    // A mode other than OrderedReliable is printed as "unreliable", so the row does not tell two
    // such modes apart.
    channels.push_back(fmt::format("{}: {}, {}, priority {}, resent after {} round trips", c.name,
                                   c.settings.mode == ChannelMode::OrderedReliable ? "ordered and reliable" : "unreliable",
                                   direction_name(c.settings.direction), c.settings.priority,
                                   c.settings.resend_rtt_factor));
  }
  // Neighbouring string literals join into one, so these eight literals are four rows, in the
  // order of the channels' ids.
  EXPECT_EQ(channels, (std::vector<std::string>{
                          "brindlemar::net::InputChannel: ordered and reliable, client to server, priority 10, "
                          "resent after 1.5 round trips",
                          "brindlemar::net::StateChannel: ordered and reliable, server to client, priority 5, "
                          "resent after 1.5 round trips",
                          "brindlemar::net::LobbyChannel: ordered and reliable, both ways, priority 3, "
                          "resent after 1.5 round trips",
                          "brindlemar::net::VoiceChannel: unreliable, both ways, priority 2, "
                          "resent after 1.5 round trips",
                      }));

  // The game messages in the table's order; the kinds follow the library's own.
  std::vector<std::string> messages;
  // Numbers start at the first message of the game, so the expected rows do not depend on how many
  // the library registers.
  for (std::size_t k = messages_before; k < protocol.message_count(); ++k) {
    const auto& m = protocol.message(static_cast<engine::netcode::MessageKind>(k));
    messages.push_back(fmt::format("{} {}, {}", k - messages_before, m.name, direction_name(m.direction)));
  }
  // The eleven game messages take 0 to 10, and the lobby's three follow at 11 to 13.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "0 brindlemar::net::InputFrame, client to server",
                          "1 brindlemar::net::ClientHello, client to server",
                          "2 brindlemar::net::MatchStateMsg, server to client",
                          "3 brindlemar::net::JoinRefused, server to client",
                          "4 brindlemar::net::RuneTriggerCue, server to client",
                          "5 brindlemar::net::SpellCue, server to client",
                          "6 brindlemar::net::ProjectileState, server to client",
                          "7 brindlemar::net::ProjectileEnd, server to client",
                          "8 brindlemar::net::PlayerDeathCue, server to client",
                          "9 brindlemar::net::RuneCapNotice, server to client",
                          "10 brindlemar::net::DuelPhaseMsg, server to client",
                          "11 brindlemar::net::LobbyCommand, client to server",
                          "12 brindlemar::net::LobbyEvent, server to client",
                          "13 brindlemar::net::VoiceFrame, both ways",
                      }));
  // Each row names the type it registers.
  std::size_t kind = messages_before;
  // Joins the two tables in the order they are registered, game first and then lobby, so one
  // running kind can walk both.
  std::vector<GameMessage> rows(kGameMessages.begin(), kGameMessages.end());
  rows.insert(rows.end(), kLobbyMessages.begin(), kLobbyMessages.end());
  for (const GameMessage& m : rows) {
    // Stops before the lookup if the tables list more messages than were registered.
    ASSERT_LT(kind, protocol.message_count());
    // The leading "::" makes the whole last part of the type's name match, not just its ending.
    // The increment inside the call moves on to the next row's kind.
    EXPECT_TRUE(protocol.message(static_cast<engine::netcode::MessageKind>(kind++)).name.ends_with(
        fmt::format("::{}", m.name)));
  }
}
