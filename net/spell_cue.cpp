/*
 * Carries combat messages across the network: cue_of wraps a simulation message in the matching
 * SpellCue form on the sending side, and local_message turns a received cue back into a simulation
 * message. Between the two, EntityRefs<SpellCue>::map must have replaced the sender's entities
 * with the receiver's, because local_message copies the references as they stand. Enums travel as
 * bytes, and those of the cast identity and of the pool's team are checked against their range on
 * the way back, so an unknown value becomes an empty optional.
 */
#include "net/spell_cue.hpp"

namespace brindlemar::net {
namespace {

using Identity = std::optional<sim::ProjectileCastIdentity>;

std::optional<CastIdentityBytes> bytes_of(const Identity& identity) {
  if (!identity) return std::nullopt;
  return CastIdentityBytes::of(*identity);
}

// Empty in two cases: no identity was sent, or its bytes are out of range. The cue itself is still
// delivered, just without an identity.
Identity identity_of(const std::optional<CastIdentityBytes>& bytes) {
  return bytes ? bytes->identity() : std::nullopt;
}

// An owner that is no entity is carried as the no-entity value, and read back as no owner.
Entity owner_bits(const std::optional<Entity>& owner) { return owner.value_or(Entity::PLACEHOLDER); }
std::optional<Entity> owner_of(Entity caster) {
  if (caster.is_placeholder()) return std::nullopt;
  return caster;
}

std::optional<sim::Team> team_of(std::optional<std::uint8_t> byte) {
  // Tested before the cast, so that a byte of 3 gives no team and not an enum value without a
  // name.
  if (!byte || *byte > 2) return std::nullopt;
  return static_cast<sim::Team>(*byte);
}

// The overloads of local fill the sim types by position, and the order differs from that in
// cue_of: struck is the second value of an ended spell here but the sixth there. Neighbouring
// fields of one type can be swapped without a compile error, so check both directions after a
// change.
CombatMessage local(const SpellCue::Cast& c) { return sim::SpellCast{c.caster, c.origin, c.direction, c.slot}; }
CombatMessage local(const SpellCue::Bounce& c) {
  return sim::SpellBounce{c.caster, c.position, c.direction, c.slot, identity_of(c.cast_identity)};
}
CombatMessage local(const SpellCue::Ended& c) {
  return sim::SpellEnded{owner_of(c.caster), c.struck,  c.position,    c.velocity,
                         identity_of(c.cast_identity), c.slot, c.damaging_hit};
}
CombatMessage local(const SpellCue::Hit& c) {
  return sim::SpellHit{c.caster, c.target, c.position, c.direction, identity_of(c.cast_identity), c.value, c.slot};
}
CombatMessage local(const SpellCue::ProjectileDeath& c) {
  // The client has no entity for the server's projectile.
  return sim::ProjectileDeathCue{Entity::PLACEHOLDER,           owner_of(c.caster), c.position, c.velocity, c.heading,
                                 identity_of(c.cast_identity), c.slot,             c.cause};
}
CombatMessage local(const SpellCue::Beam& c) { return sim::BeamCast{c.caster, c.target, c.from, c.to}; }
CombatMessage local(const SpellCue::Healing& c) { return sim::HealingApplied{c.caster, c.target, c.amount, c.slot}; }
CombatMessage local(const SpellCue::Buff& c) { return sim::BuffApplied{c.caster, c.target, c.slot}; }
CombatMessage local(const SpellCue::NodeBias& c) {
  return sim::BiasOutcome{c.actor, c.node, c.amount, c.bias, c.success, c.negative};
}
CombatMessage local(const SpellCue::PoolBias& c) {
  // A team byte out of range loses only the team; the outcome itself is kept.
  return sim::PoolBiasOutcome{c.actor, c.pool, c.amount, c.bias, team_of(c.team), c.success, c.negative};
}

// Two overloads, one for a reference that is always present and one that leaves an empty optional
// empty.
void map_entity(Entity& e, engine::netcode::EntityMap& entities) { e = entities.to_local(e); }
void map_entity(std::optional<Entity>& e, engine::netcode::EntityMap& entities) {
  if (e) *e = entities.to_local(*e);
}

}  // namespace

std::optional<sim::ProjectileCastIdentity> CastIdentityBytes::identity() const {
  // One bad byte discards the whole identity: class 1 with team 3 gives nothing, while class 1
  // with no team gives an identity without a team. Dropping only the team would make the first
  // look like the second.
  if (class_kind > 3 || (team && *team > 2)) return std::nullopt;
  return sim::ProjectileCastIdentity{static_cast<sim::ClassKind>(class_kind),
                                     team ? std::optional(static_cast<sim::Team>(*team)) : std::nullopt};
}

CastIdentityBytes CastIdentityBytes::of(const sim::ProjectileCastIdentity& identity) {
  return {static_cast<std::uint8_t>(identity.class_kind),
          identity.team ? std::optional(static_cast<std::uint8_t>(*identity.team)) : std::nullopt};
}

// The type of the message picks the overload, and the form it returns becomes the active
// alternative of the cue.
SpellCue cue_of(const sim::SpellCast& m) { return SpellCue::Cast{m.caster, m.origin, m.direction, m.spell}; }
SpellCue cue_of(const sim::SpellBounce& m) {
  return SpellCue::Bounce{m.owner, m.point, m.direction, m.spell, bytes_of(m.identity)};
}
SpellCue cue_of(const sim::SpellEnded& m) {
  // owner_bits replaces a missing owner with the no-entity value, as the caster of this form is
  // not optional; owner_of undoes it on receipt.
  return SpellCue::Ended{owner_bits(m.owner), m.position, m.velocity, m.spell, m.silent, m.struck, bytes_of(m.identity)};
}
SpellCue cue_of(const sim::SpellHit& m) {
  return SpellCue::Hit{m.rune_reference, m.attacker, m.target, m.point, m.spell, bytes_of(m.identity), m.direction};
}
SpellCue cue_of(const sim::ProjectileDeathCue& m) {
  return SpellCue::ProjectileDeath{owner_bits(m.owner), m.spell,    bytes_of(m.identity), m.position,
                                   m.velocity,          m.heading, m.cause};
}
SpellCue cue_of(const sim::BeamCast& m) { return SpellCue::Beam{m.caster, m.origin, m.end, m.target}; }
SpellCue cue_of(const sim::HealingApplied& m) { return SpellCue::Healing{m.caster, m.target, m.spell, m.amount}; }
SpellCue cue_of(const sim::BuffApplied& m) { return SpellCue::Buff{m.caster, m.target, m.spell}; }
SpellCue cue_of(const sim::BiasOutcome& m) {
  return SpellCue::NodeBias{m.actor, m.id, m.success, m.amount, m.bias, m.hostile};
}
SpellCue cue_of(const sim::PoolBiasOutcome& m) {
  SpellCue::PoolBias cue{m.actor, m.id, m.success, m.amount, m.bias, std::nullopt, m.hostile};
  // A pool without an owner leaves the byte out, so the receiver gets an empty team back.
  if (m.owner) cue.team = static_cast<std::uint8_t>(*m.owner);
  return cue;
}

CombatMessage local_message(const SpellCue& cue) {
  // Overload resolution picks the conversion for the active form, so a new form without its own
  // local overload does not compile here.
  return std::visit([](const auto& c) { return local(c); }, cue.value);
}

void EntityRefs<SpellCue>::map(SpellCue& cue, engine::netcode::EntityMap& entities) {
  std::visit(
      [&](auto& c) {
        // Goes through the fields of the active form and picks references by their type at compile
        // time. A listed field of type Entity or optional Entity is therefore mapped without a
        // change here, but a reference held in another type, such as a vector, would pass through
        // unmapped.
        for_each_field(c, [&](auto& field) {
          using F = std::decay_t<decltype(field)>;
          if constexpr (std::is_same_v<F, Entity> || std::is_same_v<F, std::optional<Entity>>)
            map_entity(field, entities);
        });
      },
      cue.value);
}

}  // namespace brindlemar::net
