// The game protocol's codecs: a full 3-against-3 state update (every replicated component of six
// players, the three nodes, four pools, two walls and two runes, framed as the replication library
// frames payloads: component number, payload length, payload) and one InputFrame; also the input
// plugin's message with five ticks of PlayerInput, the form the client sends every tick; and the
// server's cues of a busy tick (casts, hits, ends, bias rolls and projectile states) read, paired with
// the client's entities and turned into local messages.
#include <benchmark/benchmark.h>

#include <array>
#include <functional>
#include <tuple>
#include <utility>
#include <vector>

#include "net/component_payloads.hpp"
#include "net/player_input.hpp"
#include "net/projectile_state.hpp"
#include "net/spell_cue.hpp"

using namespace brindlemar;
using namespace brindlemar::net;
using SE = sim::StatusEffect;

namespace {

// One entity's payloads, each written as the library writes it.
class EntityWriter {
 public:
  // Keeps a reference to the caller's writer, which must outlive this object. Several
  // EntityWriters may append to the same writer one after another.
  explicit EntityWriter(Writer& out) : out_(out) {}

  // The length goes in front of the payload but is known only after encoding, so the value is
  // first encoded into scratch_ and then copied out behind its number and length. Returning *this
  // lets calls be chained.
  template <class C>
  EntityWriter& put(const C& value) {
    // The buffer is shared by successive calls; without the clear, a payload would also carry the
    // bytes of the one before it.
    scratch_.clear();
    Writer w(scratch_);
    codec<C>().encode(value, w);
    out_.leb128(component_number<C>());
    out_.leb128(scratch_.size());
    out_.bytes(scratch_);
    return *this;
  }

 private:
  template <class C>
  static const engine::netcode::MessageCodec<C>& codec() {
    // One codec per component type, built on the first call and reused afterwards, so its
    // construction does not recur in each timed encode.
    static const auto c = payload_codec<C>();
    return c;
  }

  Writer& out_;
  Bytes scratch_;
};

// Fills in the effect, damage dice and delivery as well as the plain numbers, so that a Casting
// payload carries nested values too.
sim::EquippedSpell fire_bolt() {
  sim::EquippedSpell s;
  s.reference_spell = 12;
  s.splash_radius = 1.5f;
  s.gravity = 2.0f;
  s.on_hit = sim::ProjectileEffect{SE::Dot{4.0f}, 3.0f};
  s.damage_dice = sim::DamageDice{6, 2, 4};
  s.delivery = sim::SpellDelivery::Projectile{30.0f, 2.0f};
  s.element = 1;
  s.cost = 12.0f;
  s.damage = 10.0f;
  s.cooldown = 1.0f;
  s.cast_time = 0.5f;
  return s;
}

// The whole state of a running 3-against-3 match, as one update.
Bytes state_update() {
  Bytes out;
  Writer w(out);
  const std::array<sim::Team, 2> teams{sim::Team::Red, sim::Team::Blue};
  for (int i = 0; i < 6; ++i) {
    const auto f = static_cast<float>(i);
    // Even indices are Red and odd ones Blue, which gives three players a side.
    const sim::Team team = teams[static_cast<std::size_t>(i % 2)];
    const engine::ecs::Entity caster{static_cast<std::uint32_t>(i + 1), 0};
    EntityWriter e(w);
    // NetPose holds the same position as the Transform in whole 1024ths of a unit. For i = 2, x is
    // 12 and becomes 12288, and z is -14 and becomes -14336. Keep the two in step when changing
    // either.
    e.put(engine::scene::Transform::from_xyz(10.0f + f, 0.5f, -20.0f + 3.0f * f))
        .put(NetPose{10240 + 1024 * i, 512, -20480 + 3072 * i, static_cast<std::uint16_t>(4000 * i), -300})
        .put(sim::Player{})
        .put(team)
        .put(sim::kClassKinds[static_cast<std::size_t>(i % 4)])
        .put(sim::Attributes{})
        .put(sim::Level{static_cast<std::uint8_t>(10 + i)})
        .put(sim::Xp{static_cast<std::uint32_t>(5000 * i)})
        .put(sim::Health{80.0f + f, 120.0f})
        .put(sim::Power{40.0f, 90.0f, 1.5f})
        .put(sim::PowerRegenCarry{123456, sim::PowerRegenSource{9000, sim::MapId::VezuviroKeep, sim::ClassKind::Wizard, team, 0}, 512})
        .put(sim::Fatigue{75.0f})
        .put(sim::Velocity{{1.0f, 0.0f, -2.5f}})
        .put(sim::ReadiedSpell{2})
        .put(sim::CastCooldown{0.25f})
        .put(sim::BiasChannel{sim::BiasTarget::Earthnode{3}, team, {12.0f, 0.0f, 8.0f}, 1'500'000'000})
        .put(sim::Posture{false})
        .put(sim::StatusEffects{{{SE::Slow{0.5f}, 2.0f, 0, 0, sim::EffectSource{std::nullopt, caster.to_bits(), 1, 2}},
                                 {SE::Shield{30.0f}, 8.0f, 0, 0, std::nullopt}}})
        .put(sim::RunemageCharge{2500.0, team})
        .put(BiasView{sim::BiasTarget::Earthnode{3}, team})
        .put(StatusView{{{SE::Slow{0.5f}, sim::EffectSource{std::nullopt, caster.to_bits(), 1, 2}, std::uint16_t{900}},
                         {SE::Shield{30.0f}, std::nullopt, std::uint16_t{1200}}}});
    // Only players 0 and 1, one from each team, are casting. They write 23 payloads each and the
    // other four write 21.
    if (i < 2) e.put(sim::Casting{fire_bolt(), 0.3f, 2}).put(CastStart{2, 12, 800});
  }
  // From here on each entity is a temporary writer that lasts for one statement. Nothing in the
  // bytes marks where an entity ends: the update is one flat run of payloads.
  for (std::uint8_t n = 0; n < 3; ++n) EntityWriter(w).put(sim::kTeams[n]).put(sim::BiasNode{sim::kTeams[n], n, 100});
  for (std::uint8_t p = 0; p < 4; ++p)
    EntityWriter(w).put(engine::scene::Transform::from_xyz(5.0f, 0.0f, 5.0f)).put(sim::Pool{-3, p, 40, sim::Team::Red});
  for (std::uint32_t k = 0; k < 2; ++k) {
    EntityWriter(w).put(engine::scene::Transform::from_xyz(1.0f, 0.0f, 1.0f))
        .put(sim::ConjuredWall{engine::ecs::Entity{k, 0}.to_bits(), 3, 2, 4.0f, 2.5f, 0.5f, false})
        .put(sim::Health{200.0f, 200.0f});
    EntityWriter(w).put(engine::scene::Transform::from_xyz(2.0f, 0.4f, 2.0f))
        .put(sim::PlacedRune{engine::ecs::Entity{k, 0}, 15.0f, sim::RuneEffect::Halt{1.0f}, 280, 5, 3});
  }
  return out;
}

using Decoder = bool (*)(Reader&);

// Every instantiation has the same signature whatever the component, so their addresses fit in one
// table. The decoded value is handed to DoNotOptimize so that the compiler cannot drop the work.
template <class C>
bool decode_one(Reader& r) {
  static const auto codec = payload_codec<C>();
  std::optional<C> value = codec.decode(r);
  benchmark::DoNotOptimize(value);
  return value.has_value();
}

template <std::size_t... I>
constexpr auto decoders(std::index_sequence<I...>) {
  return std::array<Decoder, sizeof...(I)>{&decode_one<std::tuple_element_t<I, ReplicatedComponents>>...};
}
constexpr auto kDecoders = decoders(std::make_index_sequence<kReplicatedComponentCount>{});

// Every payload of an update; false at the first that does not decode.
bool decode_update(const Bytes& update, std::size_t& payloads) {
  // The payload count is added to and never reset here, so a caller that passes the same counter
  // repeatedly gets a running sum.
  Reader r(update);
  while (!r.at_end()) {
    const auto index = r.leb128(engine::netcode::VarWidth::U16);
    const auto length = r.leb128();
    // All three checks come before the values are used: the reads must have succeeded, the number
    // must lie inside the table, and the length must fit in what is left.
    if (!r.ok() || index >= kDecoders.size() || length > r.remaining()) return false;
    // The decoder gets a reader over this payload alone, and the loop relies on sub moving r past
    // it to reach the next component number.
    Reader payload = r.sub(static_cast<std::size_t>(length));
    if (!kDecoders[index](payload)) return false;
    ++payloads;
  }
  return true;
}

// Each iteration builds the component values and fills a new buffer, so the time covers both as
// well as the encoding.
void BM_StateUpdateEncode(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Bytes update = state_update();
    bytes += update.size();
    benchmark::DoNotOptimize(update.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Encodes one more update after the timed loop, just to report its size.
  state.counters["update_bytes"] = static_cast<double>(state_update().size());
}
BENCHMARK(BM_StateUpdateEncode);

void BM_StateUpdateDecode(benchmark::State& state) {
  const Bytes update = state_update();
  std::size_t payloads = 0;
  for (auto _ : state) {
    if (!decode_update(update, payloads)) state.SkipWithError("an update did not decode");
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(update.size() * state.iterations()));
  // The counter summed over all iterations, so it is divided back to one update: 130 payloads from
  // players, 6 from nodes, 8 from pools, 6 from walls and 4 from runes make 154. The condition
  // avoids dividing by zero.
  state.counters["payloads_per_update"] =
      static_cast<double>(payloads) / static_cast<double>(state.iterations() == 0 ? 1 : state.iterations());
}
BENCHMARK(BM_StateUpdateDecode);

const InputFrame kFrame{123456, {0.7f, 0.0f, -0.7f}, {0.0f, 0.1f, -1.0f}, 1.25f, -0.1f, false, true, false, true, 3};

// The buffer lives outside the loop and is emptied each time, so unlike the state update this does
// not start from a new buffer per iteration.
void BM_InputFrameEncode(benchmark::State& state) {
  Bytes out;
  for (auto _ : state) {
    out.clear();
    Writer w(out);
    to_bytes(kFrame, w);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputFrameEncode);

void BM_InputFrameDecode(benchmark::State& state) {
  const Bytes bytes = message_bytes(kFrame);
  for (auto _ : state) {
    // Reading uses a reader up, so each iteration needs a new one at the start of the same bytes.
    Reader r(bytes);
    auto frame = from_bytes<InputFrame>(r);
    if (!frame.ok()) state.SkipWithError("the frame did not decode");
    benchmark::DoNotOptimize(frame);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InputFrameDecode);

// The yaw rises from 1.00 to 1.04 and fire is set only in the last state, so neighbouring states
// differ while the direction stays the same.
PlayerInputMessage five_ticks() {
  PlayerInputMessage m;
  m.end_tick = 123456;
  PlayerInputMessage::Target target{PlayerInputMessage::TargetKind::Entity, engine::ecs::Entity{3, 0}.to_bits(), {}};
  for (int i = 0; i < 5; ++i) {
    PlayerInput in;
    in.wish_dir = {0.7f, 0.0f, -0.7f};
    in.yaw = 1.0f + 0.01f * static_cast<float>(i);
    in.fire = i == 4;
    target.states.emplace_back(in);
  }
  m.targets.push_back(std::move(target));
  return m;
}

void BM_PlayerInputMessageEncode(benchmark::State& state) {
  const PlayerInputMessage m = five_ticks();
  const auto codec = player_input_codec();
  Bytes out;
  for (auto _ : state) {
    out.clear();
    Writer w(out);
    engine::netcode::encode_input_message(m, w, codec);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  // The buffer is cleared before each encode, so what is left after the loop is a single message.
  state.counters["message_bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_PlayerInputMessageEncode);

// The message is encoded once ahead of the loop, so only decoding is timed.
void BM_PlayerInputMessageDecode(benchmark::State& state) {
  const auto codec = player_input_codec();
  Bytes bytes;
  Writer w(bytes);
  engine::netcode::encode_input_message(five_ticks(), w, codec);
  for (auto _ : state) {
    Reader r(bytes);
    auto m = engine::netcode::decode_input_message(r, codec);
    if (!m) state.SkipWithError("the message did not decode");
    benchmark::DoNotOptimize(m);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayerInputMessageDecode);

// Six players' worth of one busy tick: a cast, a hit and an end each, two bias rolls, and the
// states of six projectiles in flight. Each message as the library frames it: kind, length, body.
struct CueBurst {
  // Cues and projectile states are kept in separate buffers because each is read by its own codec;
  // count covers both.
  Bytes cues;
  Bytes states;
  std::size_t count = 0;
};

CueBurst cue_burst() {
  CueBurst burst;
  Writer cues(burst.cues), states(burst.states);
  // The body is written to a buffer of its own first, because its length is placed ahead of it as
  // a QUIC variable-length integer.
  const auto frame = [](Writer& w, const auto& body) {
    Bytes b;
    Writer bw(b);
    body(bw);
    w.quic_varint(b.size());
    w.bytes(b);
  };
  for (std::uint32_t i = 0; i < 6; ++i) {
    // The target is three places on from the caster: caster 1 hits 4 and caster 5 hits 2. An odd
    // offset also puts the two on opposite teams, since teams alternate.
    const engine::ecs::Entity caster{i + 1, 0}, target{(i + 3) % 6 + 1, 0};
    const auto f = static_cast<float>(i);
    const sim::ProjectileCastIdentity identity{sim::kClassKinds[i % 4], sim::kTeams[i % 2]};
    const SpellCue each[] = {
        cue_of(sim::SpellCast{caster, {f, 1.5f, -f}, {0.0f, 0.0f, -1.0f}, 2}),
        cue_of(sim::SpellHit{caster, target, {f, 1.0f, 3.0f}, {0.0f, 0.0f, -1.0f}, identity, std::nullopt, 2}),
        cue_of(sim::SpellEnded{caster, target, {f, 1.0f, 3.0f}, {0.0f, 0.0f, -30.0f}, identity, 2, true}),
    };
    for (const SpellCue& cue : each) frame(cues, [&](Writer& w) { write_body(cue, w); });
    burst.count += 3;
    ProjectileState state;
    state.projectile = 1000 + i;
    state.position = {f, 1.5f, -f};
    state.velocity = {0.0f, 0.0f, -30.0f};
    state.component = sim::Projectile{caster, 10.0f, 30.0f, 1, 2};
    state.cast_identity = identity;
    state.damage = sim::DamageDice{6, 2, 4};
    state.effect = sim::ProjectileEffect{SE::Dot{4.0f}, 3.0f};
    frame(states, [&](Writer& w) { Compact<ProjectileState>::write(w, state); });
    ++burst.count;
  }
  // These two bring the total to 26: six players with three cues and one state each, plus two
  // outcomes. The 1u keeps the sum unsigned, since a signed int would be a narrowing conversion
  // inside the braces.
  for (std::uint8_t n = 0; n < 2; ++n) {
    frame(cues, [&](Writer& w) {
      write_body(cue_of(sim::BiasOutcome{engine::ecs::Entity{n + 1u, 0}, n, 4, 60, true, true}), w);
    });
    ++burst.count;
  }
  return burst;
}

void BM_CueBurstReceive(benchmark::State& state) {
  const CueBurst burst = cue_burst();
  static const auto cue_codec = message_codec<SpellCue>();
  static const auto state_codec = payload_codec<ProjectileState>();
  engine::netcode::EntityMap entities;
  // Maps entities 1 to 6 of the burst to 101 to 106. Every caster and target above falls in that
  // range, so a change to the burst's entities needs a matching change here.
  for (std::uint32_t i = 1; i <= 6; ++i) entities.insert(engine::ecs::Entity{i, 0}, engine::ecs::Entity{100 + i, 0});
  std::vector<CombatMessage> local;
  // Reserved once for the whole burst, and clear keeps the capacity, so pushing messages in the
  // loop does not allocate for the vector.
  local.reserve(burst.count);
  // Walks the length-prefixed messages of one buffer and stops with false at the first that read
  // rejects.
  const auto each = [](const Bytes& bytes, const auto& read) {
    Reader r(bytes);
    while (!r.at_end()) {
      const auto length = r.quic_varint();
      Reader body = r.sub(static_cast<std::size_t>(length));
      if (!read(body)) return false;
    }
    return true;
  };
  for (auto _ : state) {
    local.clear();
    const bool cues_read = each(burst.cues, [&](Reader& body) {
      std::optional<SpellCue> cue = cue_codec.decode(body);
      if (!cue) return false;
      // Entities are translated before the local message is made from the cue; the other way
      // round, it would carry the sender's entities.
      cue_codec.map_entities(*cue, entities);
      local.push_back(local_message(*cue));
      return true;
    });
    // States are decoded and mapped but not turned into local messages, so local ends up with the
    // 20 cues only.
    const bool states_read = each(burst.states, [&](Reader& body) {
      std::optional<ProjectileState> s = state_codec.decode(body);
      if (!s) return false;
      state_codec.map_entities(*s, entities);
      benchmark::DoNotOptimize(s);
      return true;
    });
    if (!cues_read || !states_read) state.SkipWithError("a cue or state did not decode");
    benchmark::DoNotOptimize(local.data());
  }
  // An item here is one message, not one burst, so the reported rate counts 26 per iteration.
  state.SetItemsProcessed(static_cast<std::int64_t>(burst.count) * state.iterations());
  state.counters["burst_bytes"] = static_cast<double>(burst.cues.size() + burst.states.size());
}
BENCHMARK(BM_CueBurstReceive);

}  // namespace

BENCHMARK_MAIN();
