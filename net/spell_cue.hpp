#pragma once
// SpellCue: one combat or capture event of the server's simulation, in the message encoding, one
// variant per local message the client writes for it (the same message its own rules write
// offline). cue_of() builds the cue a server sends for a local message; local_message() gives
// back the local message a client writes for a received cue.
//
// The caster's class and team travel as plain bytes and are checked on receipt: a class above 3 or
// a team above 2 makes the whole identity absent. Entity references are paired with the receiver's
// entities as the cue arrives; an unpaired one becomes the placeholder. A cue holding a number that
// is not finite is refused.
#include <cstdint>
#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>

#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "net/message_encoding.hpp"
#include "sim/combat_messages.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::net {

using engine::Vec3;
using engine::ecs::Entity;

// The caster's class and team as the server sent them: a ClassKind tag and an optional Team tag.
struct CastIdentityBytes {
  std::uint8_t class_kind = 0;
  std::optional<std::uint8_t> team;

  // None when the class is above 3 or a present team above 2.
  std::optional<sim::ProjectileCastIdentity> identity() const;
  static CastIdentityBytes of(const sim::ProjectileCastIdentity& identity);
  friend bool operator==(const CastIdentityBytes&, const CastIdentityBytes&) = default;
};

namespace spell_cue {
struct Cast {
  Entity caster;
  Vec3 origin{0.0f};
  Vec3 direction{0.0f};
  std::uint8_t slot = 0;
  friend bool operator==(const Cast&, const Cast&) = default;
};
struct Bounce {
  Entity caster;
  Vec3 position{0.0f};
  Vec3 direction{0.0f};
  std::uint8_t slot = 0;
  std::optional<CastIdentityBytes> cast_identity;
  friend bool operator==(const Bounce&, const Bounce&) = default;
};
struct Ended {
  Entity caster;  // the projectile's owner; no entity when it has none
  Vec3 position{0.0f};
  Vec3 velocity{0.0f};
  std::uint8_t slot = 0;
  bool damaging_hit = false;
  std::optional<Entity> struck;
  std::optional<CastIdentityBytes> cast_identity;
  friend bool operator==(const Ended&, const Ended&) = default;
};
struct Hit {
  std::optional<std::uint16_t> value;  // the rune spell of a rune's hit
  Entity caster;
  Entity target;
  Vec3 position{0.0f};
  std::uint8_t slot = 0;
  std::optional<CastIdentityBytes> cast_identity;
  Vec3 direction{0.0f};  // zero for hits without one
  friend bool operator==(const Hit&, const Hit&) = default;
};
struct ProjectileDeath {
  Entity caster;  // the projectile's owner; no entity when it has none
  std::uint8_t slot = 0;
  std::optional<CastIdentityBytes> cast_identity;
  Vec3 position{0.0f};
  Vec3 velocity{0.0f};
  std::optional<Vec3> heading;
  sim::DeathCueCause cause = sim::DeathCueCause::PayloadContact;
  friend bool operator==(const ProjectileDeath&, const ProjectileDeath&) = default;
};
struct Beam {
  Entity caster;
  Vec3 from{0.0f};
  Vec3 to{0.0f};
  std::optional<Entity> target;
  friend bool operator==(const Beam&, const Beam&) = default;
};
struct Healing {
  Entity caster;
  Entity target;
  std::uint8_t slot = 0;
  float amount = 0.0f;
  friend bool operator==(const Healing&, const Healing&) = default;
};
struct Buff {
  Entity caster;
  Entity target;
  std::uint8_t slot = 0;
  friend bool operator==(const Buff&, const Buff&) = default;
};
struct NodeBias {
  Entity actor;
  std::uint8_t node = 0;
  bool success = false;
  std::uint8_t amount = 0;
  std::uint8_t bias = 0;
  bool negative = false;  // the node belongs to another team than the actor's
  friend bool operator==(const NodeBias&, const NodeBias&) = default;
};
struct PoolBias {
  Entity actor;
  std::uint8_t pool = 0;
  bool success = false;
  std::uint8_t amount = 0;
  std::uint8_t bias = 0;
  std::optional<std::uint8_t> team;  // the pool's owner after the roll; none when neutral
  bool negative = false;
  friend bool operator==(const PoolBias&, const PoolBias&) = default;
};
}  // namespace spell_cue

// The local messages, in the order of the cue's variants.
using CombatMessage = std::variant<sim::SpellCast, sim::SpellBounce, sim::SpellEnded, sim::SpellHit,
                                   sim::ProjectileDeathCue, sim::BeamCast, sim::HealingApplied, sim::BuffApplied,
                                   sim::BiasOutcome, sim::PoolBiasOutcome>;

struct SpellCue {
  using Cast = spell_cue::Cast;
  using Bounce = spell_cue::Bounce;
  using Ended = spell_cue::Ended;
  using Hit = spell_cue::Hit;
  using ProjectileDeath = spell_cue::ProjectileDeath;
  using Beam = spell_cue::Beam;
  using Healing = spell_cue::Healing;
  using Buff = spell_cue::Buff;
  using NodeBias = spell_cue::NodeBias;
  using PoolBias = spell_cue::PoolBias;

  // Alternatives in wire order: the variant index is the index on the wire.
  using Value = std::variant<Cast, Bounce, Ended, Hit, ProjectileDeath, Beam, Healing, Buff, NodeBias, PoolBias>;
  Value value;

  SpellCue() = default;
  template <class Variant>
    requires std::is_constructible_v<Value, Variant>
  SpellCue(Variant v) : value(std::move(v)) {}  // NOLINT: reads like the variant

  template <class Variant>
  const Variant* get_if() const {
    return std::get_if<Variant>(&value);
  }
  friend bool operator==(const SpellCue&, const SpellCue&) = default;
};

static_assert(std::variant_size_v<SpellCue::Value> == std::variant_size_v<CombatMessage>);

// The cue a server sends for each of its local messages.
SpellCue cue_of(const sim::SpellCast& m);
SpellCue cue_of(const sim::SpellBounce& m);
SpellCue cue_of(const sim::SpellEnded& m);
SpellCue cue_of(const sim::SpellHit& m);
SpellCue cue_of(const sim::ProjectileDeathCue& m);
SpellCue cue_of(const sim::BeamCast& m);
SpellCue cue_of(const sim::HealingApplied& m);
SpellCue cue_of(const sim::BuffApplied& m);
SpellCue cue_of(const sim::BiasOutcome& m);
SpellCue cue_of(const sim::PoolBiasOutcome& m);

// The local message a client writes for a received cue (its entities already the client's): always
// exactly one; out-of-range identities and team bytes are blanked, the no-entity value is the
// placeholder, and an owner that is no entity is no owner.
CombatMessage local_message(const SpellCue& cue);

// The cause of a projectile's death: one byte, 0 contact or 1 lifetime, anything else refused.
template <>
struct MessageField<sim::DeathCueCause> {
  static constexpr std::size_t kMinSize = 1;
  static std::size_t size(sim::DeathCueCause) { return 1; }
  static void write(Writer& w, sim::DeathCueCause v) { w.boolean(v == sim::DeathCueCause::LifetimeExpiry); }
  static void read(Reader& r, sim::DeathCueCause& v) {
    v = r.boolean() ? sim::DeathCueCause::LifetimeExpiry : sim::DeathCueCause::PayloadContact;
  }
};

template <>
struct WireFields<CastIdentityBytes> {
  static constexpr std::tuple members{&CastIdentityBytes::class_kind, &CastIdentityBytes::team};
};
template <>
struct WireFields<spell_cue::Cast> {
  using T = spell_cue::Cast;
  static constexpr std::tuple members{&T::caster, &T::origin, &T::direction, &T::slot};
};
template <>
struct WireFields<spell_cue::Bounce> {
  using T = spell_cue::Bounce;
  static constexpr std::tuple members{&T::caster, &T::position, &T::direction, &T::slot, &T::cast_identity};
};
template <>
struct WireFields<spell_cue::Ended> {
  using T = spell_cue::Ended;
  static constexpr std::tuple members{&T::caster,       &T::position, &T::velocity,     &T::slot,
                                      &T::damaging_hit, &T::struck,   &T::cast_identity};
};
template <>
struct WireFields<spell_cue::Hit> {
  using T = spell_cue::Hit;
  static constexpr std::tuple members{&T::value, &T::caster,        &T::target,   &T::position,
                                      &T::slot,  &T::cast_identity, &T::direction};
};
template <>
struct WireFields<spell_cue::ProjectileDeath> {
  using T = spell_cue::ProjectileDeath;
  static constexpr std::tuple members{&T::caster,   &T::slot,    &T::cast_identity, &T::position,
                                      &T::velocity, &T::heading, &T::cause};
};
template <>
struct WireFields<spell_cue::Beam> {
  using T = spell_cue::Beam;
  static constexpr std::tuple members{&T::caster, &T::from, &T::to, &T::target};
};
template <>
struct WireFields<spell_cue::Healing> {
  using T = spell_cue::Healing;
  static constexpr std::tuple members{&T::caster, &T::target, &T::slot, &T::amount};
};
template <>
struct WireFields<spell_cue::Buff> {
  using T = spell_cue::Buff;
  static constexpr std::tuple members{&T::caster, &T::target, &T::slot};
};
template <>
struct WireFields<spell_cue::NodeBias> {
  using T = spell_cue::NodeBias;
  static constexpr std::tuple members{&T::actor, &T::node, &T::success, &T::amount, &T::bias, &T::negative};
};
template <>
struct WireFields<spell_cue::PoolBias> {
  using T = spell_cue::PoolBias;
  static constexpr std::tuple members{&T::actor, &T::pool, &T::success, &T::amount,
                                      &T::bias,  &T::team, &T::negative};
};
template <>
struct WireFields<SpellCue> {
  static constexpr std::tuple members{&SpellCue::value};
  static bool valid(const SpellCue& cue) { return all_finite(cue.value); }
};
template <>
struct EntityRefs<SpellCue> {
  static void map(SpellCue& cue, engine::netcode::EntityMap& entities);
};

}  // namespace brindlemar::net
