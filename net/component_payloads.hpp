/*
 * Fixes the byte layout of each replicated component at compile time. A WireFields specialisation
 * lists members in wire order, and the generic Compact<T> walks that one list to write, to read
 * and to add up kMinSize, so the three cannot drift apart. NetPose and MapId have Compact
 * specialisations of their own instead. After decoding, EntityRefs translates references to other
 * entities. Reordering, adding or removing a listed member changes the format, so both ends must
 * be built from the same lists.
 */
#pragma once
// The payload of each replicated component: the bytes of one component of one entity inside the
// replication library's messages. Every component but NetPose is its fields in wire order in the
// compact encoding; NetPose packs its coordinates into 24 bits each. ReplicatedComponents lists the
// 27 components in registration order, which both ends share.
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>

#include "engine/netcode/entity_map.hpp"
#include "engine/netcode/protocol.hpp"
#include "engine/scene/transform.hpp"
#include "net/compact.hpp"
#include "net/entity_refs.hpp"
#include "net/model_codecs.hpp"
#include "net/spell_payloads.hpp"
#include "net/views.hpp"
#include "sim/bias.hpp"
#include "sim/components.hpp"
#include "sim/map/map_def.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"
#include "sim/runes.hpp"
#include "sim/status.hpp"

namespace brindlemar::net {

using ReplicatedComponents =
    std::tuple<engine::scene::Transform, NetPose, sim::Player, sim::Team, sim::ClassKind, sim::Attributes,
               sim::Level, sim::Xp, sim::Health, sim::Power, sim::PowerRegenCarry, sim::Fatigue, sim::Velocity,
               sim::ReadiedSpell, sim::CastCooldown, sim::Casting, sim::BiasChannel, sim::Posture,
               sim::ConjuredWall, sim::PlacedRune, sim::StatusEffects, sim::RunemageCharge, CastStart, BiasView,
               StatusView, sim::BiasNode, sim::Pool>;
inline constexpr std::size_t kReplicatedComponentCount = std::tuple_size_v<ReplicatedComponents>;

// C's place in ReplicatedComponents: its number on the wire.
template <class C, std::size_t I = 0>
constexpr std::size_t component_number() {
  // Ends the search with a readable message when the type is in no entry of the tuple.
  static_assert(I < kReplicatedComponentCount, "not a replicated component");
  if constexpr (std::is_same_v<std::tuple_element_t<I, ReplicatedComponents>, C>) {
    // Counting starts at 0: Transform is 0, NetPose 1 and sim::Player 2. Inserting or moving an
    // entry renumbers those after it, so both ends must change together.
    return I;
  } else {
    return component_number<C, I + 1>();
  }
}

// x, y, z: the low 24 bits each, least significant byte first (sign-extended when read); then yaw
// and pitch, two bytes each, least significant first.
template <>
struct Compact<NetPose> {
  // Three coordinates of 3 bytes and two angles of 2 bytes; every pose takes exactly this many.
  static constexpr std::size_t kMinSize = 13;
  static void write(Writer& w, const NetPose& p) {
    for (const std::int32_t c : {p.x, p.y, p.z}) {
      // Unsigned, so the shifts below work on the plain bit pattern: -2 is 0xFFFFFFFE and goes out
      // as FE FF FF. The top byte is lost, so a coordinate must lie from -8388608 to 8388607;
      // 8388608 would come back as -8388608.
      const auto u = static_cast<std::uint32_t>(c);
      w.u8(static_cast<std::uint8_t>(u));
      w.u8(static_cast<std::uint8_t>(u >> 8));
      w.u8(static_cast<std::uint8_t>(u >> 16));
    }
    w.u16_le(p.yaw);
    // The cast keeps the bits, so a pitch of -1 travels as FF FF and the cast in read restores it.
    w.u16_le(static_cast<std::uint16_t>(p.pitch));
  }
  static void read(Reader& r, NetPose& p) {
    for (std::int32_t* c : {&p.x, &p.y, &p.z}) {
      // Each byte is read in a statement of its own, because the operands of one | expression have
      // no set order of evaluation. FE FF FF gives 0x00FFFFFE; shifting left by 8 puts bit 23 in
      // the sign position, and the signed shift back copies it down, giving -2.
      std::uint32_t u = r.u8();
      u |= std::uint32_t{r.u8()} << 8;
      u |= std::uint32_t{r.u8()} << 16;
      *c = static_cast<std::int32_t>(u << 8) >> 8;
    }
    p.yaw = r.u16_le();
    p.pitch = static_cast<std::int16_t>(r.u16_le());
  }
};

// One byte; a byte above 6 names no arena.
template <>
struct Compact<sim::MapId> {
  static constexpr std::size_t kMinSize = 1;
  static void write(Writer& w, sim::MapId v) { w.u8(static_cast<std::uint8_t>(v)); }
  static void read(Reader& r, sim::MapId& v) {
    const std::uint8_t b = r.u8();
    // The bound follows the length of kMapIds, which works only while the MapId values run from 0
    // without gaps.
    if (b >= std::size(sim::kMapIds)) r.fail(DecodeError::InvalidValue);
    // Covers a failed read as well as a refused byte: no out-of-range enumerator is ever formed,
    // and the caller must look at the reader, not at this value, to see the failure.
    v = r.ok() ? static_cast<sim::MapId>(b) : sim::MapId::DemoArena;
  }
};

template <>
struct WireFields<engine::scene::Transform> {
  using T = engine::scene::Transform;
  // Ten floats in all, 3 + 4 + 3, so 40 bytes against the 13 of a NetPose.
  static constexpr std::tuple members{&T::translation, &T::rotation, &T::scale};
};
template <>
struct WireFields<sim::Player> {
  // No members means no bytes: kMinSize adds up to 0, and the component's presence is all that is
  // sent.
  static constexpr std::tuple<> members{};
};
template <>
struct WireFields<sim::Attributes> {
  static constexpr std::tuple members{&sim::Attributes::scores};
};
template <>
struct WireFields<sim::Level> {
  // A record adds no framing of its own, so one with a single member costs just that member's
  // bytes.
  static constexpr std::tuple members{&sim::Level::value};
};
template <>
struct WireFields<sim::Xp> {
  static constexpr std::tuple members{&sim::Xp::value};
};
template <>
struct WireFields<sim::Health> {
  static constexpr std::tuple members{&sim::Health::current, &sim::Health::max};
};
template <>
struct WireFields<sim::Power> {
  static constexpr std::tuple members{&sim::Power::current, &sim::Power::max, &sim::Power::regen};
};
// The local modifier stays behind.
template <>
struct WireFields<sim::PowerRegenSource> {
  using T = sim::PowerRegenSource;
  // A member left out of the list is not touched by reading; in a value made by read_compact it
  // keeps what T{} gave it.
  static constexpr std::tuple members{&T::map, &T::class_kind, &T::team, &T::max};
};
template <>
struct WireFields<sim::PowerRegenCarry> {
  using T = sim::PowerRegenCarry;
  static constexpr std::tuple members{&T::nanos, &T::source, &T::thousandths};
};
template <>
struct WireFields<sim::Fatigue> {
  static constexpr std::tuple members{&sim::Fatigue::value};
};
template <>
struct WireFields<sim::Velocity> {
  static constexpr std::tuple members{&sim::Velocity::value};
};
template <>
struct WireFields<sim::ReadiedSpell> {
  static constexpr std::tuple members{&sim::ReadiedSpell::slot};
};
template <>
struct WireFields<sim::CastCooldown> {
  static constexpr std::tuple members{&sim::CastCooldown::seconds};
};
template <>
struct WireFields<sim::Casting> {
  static constexpr std::tuple members{&sim::Casting::remaining, &sim::Casting::slot, &sim::Casting::spell};
};
template <>
struct WireFields<sim::BiasTarget::Nexus> {
  // Compact is applied to the type of each member in turn, so a record nested in another needs a
  // member list too.
  static constexpr std::tuple members{&sim::BiasTarget::Nexus::id, &sim::BiasTarget::Nexus::team};
};
template <>
struct WireFields<sim::BiasTarget::Earthnode> {
  static constexpr std::tuple members{&sim::BiasTarget::Earthnode::id};
};
// A capture site: Nexus (id, team) or Earthnode (id).
template <>
struct WireFields<sim::BiasTarget> {
  static constexpr std::tuple members{&sim::BiasTarget::value};
};
template <>
struct WireFields<sim::BiasChannel> {
  using T = sim::BiasChannel;
  static constexpr std::tuple members{&T::target, &T::team, &T::anchor, &T::remaining_ns};
};
template <>
struct WireFields<sim::Posture> {
  static constexpr std::tuple members{&sim::Posture::crouched};
};
template <>
struct WireFields<sim::ConjuredWall> {
  using T = sim::ConjuredWall;
  // The owner is sent as the sender's own entity bits and means nothing locally until EntityRefs
  // has mapped it.
  static constexpr std::tuple members{&T::owner,  &T::spell,     &T::element, &T::length,
                                      &T::height, &T::thickness, &T::weakened};
};
template <>
struct WireFields<sim::PlacedRune> {
  using T = sim::PlacedRune;
  static constexpr std::tuple members{&T::reference_spell, &T::effect, &T::owner, &T::spell, &T::element, &T::damage};
};
template <>
struct WireFields<sim::ActiveEffect> {
  using T = sim::ActiveEffect;
  static constexpr std::tuple members{&T::effect, &T::remaining, &T::pulse_elapsed, &T::pulse_remaining, &T::source};
  // Checked once all fields have been read. A refused duration fails the reader, and as that
  // failure sticks, one bad effect refuses the whole StatusEffects holding it.
  static bool valid(const T& v) { return duration_sound(v.remaining); }
};
template <>
struct WireFields<sim::StatusEffects> {
  static constexpr std::tuple members{&sim::StatusEffects::active};
};
template <>
struct WireFields<sim::RunemageCharge> {
  static constexpr std::tuple members{&sim::RunemageCharge::current, &sim::RunemageCharge::team};
};
template <>
struct WireFields<CastStart> {
  static constexpr std::tuple members{&CastStart::slot, &CastStart::spell, &CastStart::tick};
};
template <>
struct WireFields<BiasView> {
  // The anchor and remaining_ns of a BiasChannel are not sent here; bias_channel fills them with
  // zeros on the client.
  static constexpr std::tuple members{&BiasView::target, &BiasView::team};
};
template <>
struct WireFields<StatusViewEntry> {
  // An absent source or expiry costs one tag byte; an expiry at tick 300 costs the tag and two
  // LEB128 bytes, AC 02.
  static constexpr std::tuple members{&StatusViewEntry::effect, &StatusViewEntry::source, &StatusViewEntry::expires};
};
template <>
struct WireFields<StatusView> {
  static constexpr std::tuple members{&StatusView::entries};
};
template <>
struct WireFields<sim::BiasNode> {
  static constexpr std::tuple members{&sim::BiasNode::team, &sim::BiasNode::id, &sim::BiasNode::bias};
};
template <>
struct WireFields<sim::Pool> {
  static constexpr std::tuple members{&sim::Pool::strength, &sim::Pool::id, &sim::Pool::bias, &sim::Pool::owner};
};

// The four payloads that refer to other entities.
template <>
struct EntityRefs<sim::ConjuredWall> {
  // payload_codec sets map_entities only for types that satisfy MapsEntities. A component that
  // gains an entity reference needs a specialisation like this one, or it keeps the sender's bits.
  static void map(sim::ConjuredWall& wall, engine::netcode::EntityMap& entities);
};
template <>
struct EntityRefs<sim::PlacedRune> {
  static void map(sim::PlacedRune& rune, engine::netcode::EntityMap& entities);
};
template <>
struct EntityRefs<sim::StatusEffects> {
  // Reaches into every active effect, since the references sit in the optional sources and not in
  // the component itself.
  static void map(sim::StatusEffects& effects, engine::netcode::EntityMap& entities);
};
template <>
struct EntityRefs<StatusView> {
  static void map(StatusView& view, engine::netcode::EntityMap& entities);
};

}  // namespace brindlemar::net
