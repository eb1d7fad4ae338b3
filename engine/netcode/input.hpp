#pragma once
// Per-tick input of one input type T, for entities driven by a player.
//
// Client: the entity with LocalInput<T> (the local player) gets InputState<T> and InputBuffer<T>.
// Every fixed step the app writes the tick's input into InputState<T> in the WriteClientInputs set;
// it is then stored in the buffer by tick. In frames in which a tick ran, one input message goes to
// the server with the inputs of the last few ticks (and of every tick since the previous message, if
// more), so a lost datagram costs nothing as long as a later one arrives; the input timeline leads by
// the most ticks a message carries, so that later one is still in time. How many ticks follows the
// link's measured packet loss (input_copies): on a clean link fewer copies go than on a lossy one,
// and until the link has a measure, the most. While
// re-simulating, WriteClientInputs does not run; the buffered input of each tick is put back instead.
//
// Server: an entity with InputState<T> gets InputBuffer<T>. Received inputs are stored by tick for
// the entities whose Replicate::owner is the sending client (anything else is refused), and every
// fixed step the tick's input becomes InputState<T>; on a gap the previous input stays.
//
// Wire form of the input message (LEB128 integers): an optional interpolation delay (tag byte, then
// u64); the end tick (u32); the target count, then per target its kind (0 entity, 1 pre-spawned), its
// value (the server's entity bits) and its per-tick states, oldest first and ending at the end tick,
// each 0 (no input), 1 (same as the tick before) or 2 followed by the app's encoding of T; then a
// rebroadcast byte.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/base/log.hpp"
#include "engine/netcode/plugin.hpp"

namespace engine::netcode {

// Marks the entity whose input this app produces.
template <typename T>
struct LocalInput {};

// The input of the tick being simulated.
template <typename T>
struct InputState {
  T value{};
};

// Inputs by tick over the last kCapacity ticks.
template <typename T>
class InputBuffer {
 public:
  static constexpr std::size_t kCapacity = 128;

  void set(NetTick tick, const T& value) {
    if (slots_.empty()) slots_.resize(kCapacity);
    slots_[tick % kCapacity] = Slot{tick, value};
  }
  const T* get(NetTick tick) const {
    if (slots_.empty()) return nullptr;
    const auto& s = slots_[tick % kCapacity];
    return s && s->tick == tick ? &s->value : nullptr;
  }
  // The input of `tick`, or else of the nearest earlier tick held: what the server uses on a gap.
  const T* at_or_before(NetTick tick) const {
    for (NetTick back = 0; back < kCapacity; ++back)
      if (const T* v = get(tick - back)) return v;
    return nullptr;
  }

 private:
  struct Slot {
    NetTick tick;
    T value;
  };
  std::vector<std::optional<Slot>> slots_;
};

template <typename T>
struct InputCodec {
  std::function<void(const T&, Writer&)> encode;
  std::function<std::optional<T>(Reader&)> decode;
};

template <typename T>
struct InputMessage {
  enum class TargetKind : std::uint8_t { Entity = 0, PreSpawned = 1 };
  struct Target {
    TargetKind kind = TargetKind::Entity;
    std::uint64_t value = 0;
    std::vector<std::optional<T>> states;  // oldest first; the last is the end tick's
  };
  std::optional<std::uint64_t> interpolation_delay;
  NetTick end_tick = 0;
  std::vector<Target> targets;
  bool rebroadcast = false;
};

namespace detail {
// An enumeration index (a 32-bit LEB128 value) of at most `max`; anything larger fails the reader.
inline std::uint32_t index_at_most(Reader& r, std::uint32_t max) {
  const auto v = static_cast<std::uint32_t>(r.leb128(VarWidth::U32));
  if (v > max) r.fail(DecodeError::InvalidValue);
  return v;
}
}  // namespace detail

template <typename T>
void encode_input_message(const InputMessage<T>& m, Writer& w, const InputCodec<T>& codec) {
  w.option_tag(m.interpolation_delay.has_value());
  if (m.interpolation_delay) w.leb128(*m.interpolation_delay);
  w.leb128(m.end_tick);
  w.leb128(m.targets.size());
  for (const auto& target : m.targets) {
    w.leb128(static_cast<std::uint8_t>(target.kind));
    w.leb128(target.value);
    w.leb128(target.states.size());
    const T* previous = nullptr;
    for (const auto& state : target.states) {
      if (!state) {
        w.leb128(0);
      } else if (previous && [&] {
                   if constexpr (std::equality_comparable<T>) return *previous == *state;
                   else return false;
                 }()) {
        w.leb128(1);
      } else {
        w.leb128(2);
        codec.encode(*state, w);
      }
      previous = state ? &*state : nullptr;
    }
  }
  w.boolean(m.rebroadcast);
}

template <typename T>
std::optional<InputMessage<T>> decode_input_message(Reader& r, const InputCodec<T>& codec) {
  InputMessage<T> m;
  if (r.option_tag()) m.interpolation_delay = r.leb128();
  m.end_tick = static_cast<NetTick>(r.leb128(VarWidth::U32));
  // kind, value and state count take a byte each at least
  const std::size_t targets = r.count_leb128(3);
  m.targets.reserve(targets);
  for (std::size_t i = 0; i < targets && r.ok(); ++i) {
    typename InputMessage<T>::Target target;
    target.kind = static_cast<typename InputMessage<T>::TargetKind>(detail::index_at_most(r, 1));
    target.value = r.leb128();
    if (target.kind == InputMessage<T>::TargetKind::Entity && (target.value & 0xFFFFFFFFull) == 0)
      r.fail(DecodeError::InvalidValue);
    const std::size_t states = r.count_leb128(1);
    target.states.reserve(states);
    for (std::size_t k = 0; k < states && r.ok(); ++k) {
      switch (detail::index_at_most(r, 2)) {
        case 0: target.states.emplace_back(); break;
        case 1: target.states.push_back(target.states.empty() ? std::nullopt : target.states.back()); break;
        default: {
          std::optional<T> value = codec.decode(r);
          if (!value) r.fail(DecodeError::InvalidValue);
          target.states.push_back(std::move(value));
        }
      }
    }
    m.targets.push_back(std::move(target));
  }
  m.rebroadcast = r.boolean();
  if (!r.ok()) return std::nullopt;
  return m;
}

struct InputSettings {
  // Ticks each message carries at most (without a loss measure, and on a lossy link) and at least.
  std::uint32_t redundancy = 5;
  std::uint32_t min_redundancy = 5;
  // How rarely every copy of a tick's input may be lost: the chance per tick.
  double tick_loss = 1e-5;
};

// Copies of each tick's input for a measured packet loss: the fewest whose chance of all being lost
// is at most settings.tick_loss, kept within the settings' bounds; the most without a measure.
inline std::uint32_t input_copies(std::optional<double> loss, const InputSettings& settings) {
  const std::uint32_t most = std::max<std::uint32_t>(settings.redundancy, 1);
  const std::uint32_t least = std::clamp<std::uint32_t>(settings.min_redundancy, 1, most);
  if (!loss || !(*loss < 1.0)) return most;
  if (!(*loss > 0.0)) return least;
  const double needed = std::ceil(std::log(settings.tick_loss) / std::log(*loss) - 1e-9);
  return static_cast<std::uint32_t>(std::clamp<double>(needed, least, most));
}

namespace detail {
template <typename T>
void restore_inputs(ecs::Res<LocalTimeline> timeline,
                    ecs::Query<InputState<T>&, const InputBuffer<T>&, ecs::With<LocalInput<T>>> q) {
  for (auto [state, buffer] : q)
    if (const T* v = buffer.at_or_before(timeline->tick)) state->value = *v;
}

template <typename T>
void buffer_inputs(ecs::Res<LocalTimeline> timeline,
                   ecs::Query<const InputState<T>&, InputBuffer<T>&, ecs::With<LocalInput<T>>> q) {
  for (auto [state, buffer] : q) buffer.bypass_change_detection().set(timeline->tick, state.value);
}

template <typename T>
void apply_inputs(ecs::Res<LocalTimeline> timeline,
                  ecs::Query<InputState<T>&, const InputBuffer<T>&, ecs::Without<LocalInput<T>>> q) {
  for (auto [state, buffer] : q)
    if (const T* v = buffer.get(timeline->tick)) state->value = *v;
}

template <typename T>
void send_inputs(ecs::World& w, const InputSettings& settings, std::optional<NetTick>& last_sent) {
  const NetTick tick = w.resource<LocalTimeline>().tick;
  const std::uint32_t since_last =
      last_sent && tick_before(*last_sent, tick) ? static_cast<std::uint32_t>(ticks_between(*last_sent, tick)) : 0;
  last_sent = tick;

  std::vector<ecs::Entity> links;
  for (auto e : ecs::query<ecs::Entity, ecs::With<ClientEndpoint>, ecs::With<Connected>>(w)) links.push_back(e);
  for (const ecs::Entity e : links) {
    Link* link = link_of(w, e);
    if (!link) continue;
    const std::uint32_t count = std::clamp<std::uint32_t>(
        std::max(input_copies(link->packet_loss(), settings), since_last), 1, InputBuffer<T>::kCapacity / 2);
    InputMessage<T> m;
    m.end_tick = tick;
    for (auto [entity, buffer] : ecs::query<ecs::Entity, const InputBuffer<T>&, ecs::With<LocalInput<T>>>(w)) {
      // Inputs name the server's entity; an entity the server never sent us has none.
      const auto remote = link->entity_map().find_remote(entity);
      if (!remote) continue;
      typename InputMessage<T>::Target target;
      target.value = remote->to_bits();
      target.states.reserve(count);
      for (std::uint32_t k = count; k-- > 0;) {
        const T* v = buffer.get(tick - k);
        target.states.push_back(v ? std::optional<T>(*v) : std::nullopt);
      }
      m.targets.push_back(std::move(target));
    }
    if (!m.targets.empty()) link->send<TickChannel>(m);
  }
}

template <typename T>
void receive_inputs(ecs::World& w, bool& warned) {
  auto* net = w.resource_ptr<NetServer>();
  if (!net || !net->server) return;
  const NetTick now = w.resource<LocalTimeline>().tick;
  constexpr std::int32_t kWindow = static_cast<std::int32_t>(InputBuffer<T>::kCapacity / 2);
  std::vector<std::pair<ecs::Entity, RemoteClient>> clients;
  for (auto [e, client] : ecs::query<ecs::Entity, const RemoteClient&, ecs::With<Connected>>(w))
    clients.emplace_back(e, client);
  for (const auto& [link_entity, remote] : clients) {
    Link* link = link_of(w, link_entity);
    if (!link) continue;
    const RemoteClient& client = remote;  // clang 14 lambdas cannot capture structured bindings
    link->drain<InputMessage<T>>([&](const InputMessage<T>& m) {
      for (const auto& target : m.targets) {
        const ecs::Entity e = ecs::Entity::from_bits(target.value);
        const auto* replicate = w.get<Replicate>(e);
        const bool owned = target.kind == InputMessage<T>::TargetKind::Entity && replicate && replicate->owner &&
                           *replicate->owner == client.id && w.has<InputBuffer<T>>(e);
        if (!owned) {
          if (!warned) ENGINE_WARN("net: client {} sent input for an entity it does not drive", client.id);
          warned = true;
          continue;
        }
        auto buffer = w.get_mut<InputBuffer<T>>(e);
        const std::size_t n = target.states.size();
        for (std::size_t i = 0; i < n; ++i) {
          if (!target.states[i]) continue;
          const NetTick tick = m.end_tick - static_cast<NetTick>(n - 1 - i);
          // Only ticks near ours: a far one would only push out inputs we still need.
          if (std::abs(ticks_between(now, tick)) > kWindow) continue;
          buffer.bypass_change_detection().set(tick, *target.states[i]);
        }
      }
    });
  }
}
}  // namespace detail

// Per-tick input of type T, with the app's encoding of one T. Add after NetClientPlugin or
// NetServerPlugin; the same on both ends, since it registers the input message.
template <typename T>
struct NetInputPlugin {
  InputCodec<T> codec;
  InputSettings settings;

  void build(app::App& app) const {
    auto& w = app.world();
    ENGINE_CHECK(w.contains_resource<NetSide>(), "net: add NetClientPlugin or NetServerPlugin before NetInputPlugin");
    ENGINE_CHECK(codec.encode && codec.decode, "net: input plugin without encoder or decoder");
    detail::protocol_of(app).template add_message<InputMessage<T>>(
        Direction::ClientToServer,
        MessageCodec<InputMessage<T>>{
            [c = codec](const InputMessage<T>& m, Writer& out) { encode_input_message(m, out, c); },
            [c = codec](Reader& in) { return decode_input_message(in, c); }},
        fmt::format("netcode/InputMessage<{}>", type_name<T>()));
    app.register_required_components<LocalInput<T>, InputState<T>>();
    app.register_required_components<InputState<T>, InputBuffer<T>>();

    if (w.resource<NetSide>().side == Side::Client) {
      // Every copy of a tick's input must be able to arrive in time.
      if (auto* timeline = w.resource_ptr<InputTimeline>())
        timeline->config.redundancy_ticks = std::max(
            timeline->config.redundancy_ticks, static_cast<double>(std::max<std::uint32_t>(settings.redundancy, 1) - 1));
      app.add_systems(app::FixedPreUpdate, app::system(&detail::restore_inputs<T>).in_set(InputSystems::Restore));
      app.add_systems(app::FixedPreUpdate, app::system(&detail::buffer_inputs<T>).in_set(InputSystems::Buffer));
      app.add_systems(app::PostUpdate,
                      app::system([settings = settings](ecs::World& world, ecs::Local<std::optional<NetTick>> last_sent) {
                        detail::send_inputs<T>(world, settings, *last_sent);
                      }).in_set(NetSet::PrepareInput));
    } else {
      app.add_systems(app::PreUpdate, app::system([](ecs::World& world, ecs::Local<bool> warned) {
                                        detail::receive_inputs<T>(world, *warned);
                                      }).in_set(NetSet::Replicate));
      app.add_systems(app::FixedPreUpdate, app::system(&detail::apply_inputs<T>).in_set(InputSystems::Apply));
    }
  }
};

}  // namespace engine::netcode
