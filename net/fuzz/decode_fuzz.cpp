// libFuzzer target: every decoder of the game protocol. The first byte picks what the rest is read
// as: one of the replicated component payloads, the projectile state, a stream of one kind of
// length-prefixed message (the lobby's commands, events and voice frames among them), or the input
// plugin's message of player inputs, or the hello as a server reads it. Whatever a decoder
// accepts is encoded again; that encoding must decode, and encode to the same bytes. Entity
// references mapped with an empty map must all name no entity. A decoded spell cue always gives
// one local message, and no accepted cue or state holds a number that is not finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <variant>

#include "net/component_payloads.hpp"
#include "net/hello.hpp"
#include "net/lobby_messages.hpp"
#include "net/player_input.hpp"
#include "net/projectile_state.hpp"
#include "net/session_messages.hpp"
#include "net/spell_cue.hpp"

using namespace brindlemar;
using namespace brindlemar::net;

namespace {

void require(bool ok) {
  if (!ok) __builtin_trap();
}

bool no_owner(std::uint64_t bits) { return (bits & 0xFFFFFFFFu) == 0; }

template <class C>
void check_mapped(const C& value) {
  if constexpr (std::is_same_v<C, sim::ConjuredWall>) {
    require(no_owner(value.owner));
  } else if constexpr (std::is_same_v<C, sim::PlacedRune>) {
    require(value.owner.is_placeholder());
  } else if constexpr (std::is_same_v<C, sim::StatusEffects>) {
    for (const auto& e : value.active) require(!e.source || no_owner(e.source->owner));
  } else if constexpr (std::is_same_v<C, StatusView>) {
    for (const auto& e : value.entries) require(!e.source || no_owner(e.source->owner));
  } else if constexpr (std::is_same_v<C, ProjectileState>) {
    require(!value.component.owner);
    if (value.piercing)
      for (const auto& hit : value.piercing->hits) require(hit.is_placeholder());
  } else if constexpr (std::is_same_v<C, SpellCue>) {
    std::visit([](const auto& cue) {
      for_each_field(cue, [](const auto& field) {
        using F = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<F, engine::ecs::Entity>) require(field.is_placeholder());
        if constexpr (std::is_same_v<F, std::optional<engine::ecs::Entity>>) require(!field || field->is_placeholder());
      });
    }, value.value);
  } else if constexpr (std::is_same_v<C, RuneTriggerCue>) {
    require(value.first_actor.is_placeholder() && value.second_actor.is_placeholder());
  } else if constexpr (std::is_same_v<C, PlayerDeathCue>) {
    require(value.victim.is_placeholder() && (!value.killer || value.killer->is_placeholder()));
  }
}

// What the receivers do next with what a decoder accepted.
template <class M>
void check_accepted(const M& message) {
  if constexpr (std::is_same_v<M, SpellCue>) {
    require(all_finite(message.value));
    const CombatMessage local = local_message(message);
    require(local.index() == message.value.index());
  } else if constexpr (std::is_same_v<M, ProjectileState>) {
    require(all_finite(message) && std::isfinite(message.component.damage) && std::isfinite(message.component.speed));
  } else if constexpr (std::is_same_v<M, MatchStateMsg>) {
    require(std::isfinite(message.countdown) && std::isfinite(message.elapsed));
    (void)message.active_teams();
  } else if constexpr (std::is_same_v<M, RuneTriggerCue>) {
    (void)message.is_valid();
  }
}

template <class C>
void component(ByteSpan data) {
  static const auto codec = payload_codec<C>();
  Reader in(data);
  std::optional<C> value = codec.decode(in);
  if (!value) return;
  check_accepted(*value);
  Bytes first;
  Writer w1(first);
  codec.encode(*value, w1);
  Reader again(first);
  const std::optional<C> back = codec.decode(again);
  require(back.has_value());
  Bytes second;
  Writer w2(second);
  codec.encode(*back, w2);
  require(first == second);
  if (codec.map_entities) {
    engine::netcode::EntityMap empty;
    codec.map_entities(*value, empty);
    check_mapped(*value);
  }
}

template <class M>
void messages(ByteSpan data) {
  Reader in(data);
  while (!in.at_end()) {
    const auto message = from_bytes<M>(in);
    if (!message.ok()) return;
    check_accepted(*message);
    const Bytes first = message_bytes(*message);
    Reader again(first);
    const auto back = from_bytes<M>(again);
    require(back.ok() && again.at_end());
    require(message_bytes(*back) == first);
    if constexpr (MapsEntities<M>) {
      M mapped = *message;
      engine::netcode::EntityMap empty;
      EntityRefs<M>::map(mapped, empty);
      check_mapped(mapped);
    }
  }
}

void input_message(ByteSpan data) {
  static const auto codec = player_input_codec();
  Reader in(data);
  const auto message = engine::netcode::decode_input_message(in, codec);
  if (!message) return;
  Bytes first;
  Writer w1(first);
  engine::netcode::encode_input_message(*message, w1, codec);
  Reader again(first);
  const auto back = engine::netcode::decode_input_message(again, codec);
  require(back.has_value() && again.at_end());
  Bytes second;
  Writer w2(second);
  engine::netcode::encode_input_message(*back, w2, codec);
  require(first == second);
}

// The hello as a server reads it: what it accepts is text; a hello of this version reads as the
// message encoding reads it, and one of another version no further than its version text.
void server_hello(ByteSpan data) {
  Reader as_a_server(data);
  const std::optional<ClientHello> hello = read_client_hello(as_a_server);
  Reader strictly(data);
  const std::optional<ClientHello> strict = read_body<ClientHello>(strictly);
  if (strict) require(hello.has_value());
  if (!hello) return;
  const auto& v = hello->client_version;
  require(engine::netcode::is_valid_utf8({reinterpret_cast<const std::uint8_t*>(v.data()), v.size()}));
  if (!is_other_version(*hello)) {
    require(strict && *hello == *strict);
    return;
  }
  ClientHello versions_only;
  versions_only.protocol_version = hello->protocol_version;
  versions_only.client_version = hello->client_version;
  versions_only.version_is_text = hello->version_is_text;
  require(*hello == versions_only);
  if (strict) require(strict->protocol_version == hello->protocol_version && strict->client_version == v);
}

using Decoder = void (*)(ByteSpan);

template <std::size_t... I>
constexpr auto component_decoders(std::index_sequence<I...>) {
  return std::array<Decoder, sizeof...(I)>{&component<std::tuple_element_t<I, ReplicatedComponents>>...};
}

constexpr auto kComponents = component_decoders(std::make_index_sequence<kReplicatedComponentCount>{});
// New decoders go at the end: a seed's first byte is its decoder's index.
constexpr std::array<Decoder, 16> kMessages{
    &messages<InputFrame>,     &messages<ClientHello>,    &messages<MatchStateMsg>,  &messages<JoinRefused>,
    &messages<RuneTriggerCue>, &messages<SpellCue>,       &component<ProjectileState>, &messages<ProjectileEnd>,
    &messages<PlayerDeathCue>, &messages<RuneCapNotice>,  &messages<DuelPhaseMsg>,   &input_message,
    &messages<LobbyCommand>,   &messages<LobbyEvent>,     &messages<VoiceFrame>,     &server_hello};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t kind = data[0] % (kComponents.size() + kMessages.size());
  const ByteSpan rest(data + 1, size - 1);
  if (kind < kComponents.size()) {
    kComponents[kind](rest);
  } else {
    kMessages[kind - kComponents.size()](rest);
  }
  return 0;
}
