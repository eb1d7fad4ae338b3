/*
 * Tells the compact encoding which members of each spell and status record travel, and in what
 * order. A record is encoded as its members one after another, nested records through their own
 * lists, so EquippedSpell at the end draws on the lists above it. The order in a list is therefore
 * the format itself: writer and reader must be built with the same lists. Records with a valid()
 * function are also checked as a whole, and a decoded record that fails is refused.
 */
#pragma once
// The records that describe spells and status effects inside component payloads: the resolved
// spell a cast carries, its nested records and enumerations, who caused an effect and what a rune
// does, in the compact encoding.
#include <tuple>

#include "net/compact.hpp"
#include "net/model_codecs.hpp"
#include "sim/model/spell.hpp"
#include "sim/status.hpp"

namespace brindlemar::net {

// An enumeration has no members to list, so its codec comes from CompactIndex and not from a
// WireFields list.
template <>
struct Compact<sim::VolleyLayout> : CompactIndex<sim::VolleyLayout, 3> {};

template <>
struct WireFields<sim::EffectSource> {
  using T = sim::EffectSource;
  static constexpr std::tuple members{&T::rune_reference, &T::owner, &T::spell, &T::element};
};

template <>
struct WireFields<sim::ProjectileEffect> {
  using T = sim::ProjectileEffect;
  static constexpr std::tuple members{&T::effect, &T::duration};
  // A check on top of the member's own encoding. SelfBuff and AllyBuff apply the same
  // duration_sound rule, so a change to that rule reaches all three records.
  static bool valid(const T& v) { return duration_sound(v.duration); }
};

template <>
struct WireFields<sim::RuneEffect> {
  // A record adds no bytes of its own, so this wrapper encodes exactly as the value it holds.
  static constexpr std::tuple members{&sim::RuneEffect::value};
};
template <>
struct WireFields<sim::RuneEffect::Status> {
  static constexpr std::tuple members{&sim::RuneEffect::Status::effect};
};
template <>
struct WireFields<sim::RuneEffect::FatigueStrike> {
  static constexpr std::tuple members{&sim::RuneEffect::FatigueStrike::percent};
};
template <>
struct WireFields<sim::RuneEffect::Halt> {
  static constexpr std::tuple members{&sim::RuneEffect::Halt::speed};
};

template <>
struct WireFields<sim::FatigueCost> {
  using T = sim::FatigueCost;
  static constexpr std::tuple members{&T::base, &T::minimum, &T::level};
};

template <>
struct WireFields<sim::ProjectileBounce> {
  using T = sim::ProjectileBounce;
  static constexpr std::tuple members{&T::restitution, &T::remaining};
};

template <>
struct WireFields<sim::DamageDice> {
  using T = sim::DamageDice;
  static constexpr std::tuple members{&T::sides, &T::count, &T::base};
};

template <>
struct WireFields<sim::ProjectileVolley> {
  using T = sim::ProjectileVolley;
  static constexpr std::tuple members{&T::count, &T::spacing, &T::layout, &T::distance, &T::height};
};

template <>
struct WireFields<sim::WallSpec> {
  using T = sim::WallSpec;
  // Members are told apart by position alone. Swapping two of the same type still compiles and
  // decodes, but each then receives the other's number.
  static constexpr std::tuple members{&T::length, &T::height, &T::thickness, &T::distance, &T::health, &T::lifetime};
};

template <>
struct WireFields<sim::SpellDelivery> {
  // As with RuneEffect, the wrapper costs nothing; what identifies the delivery comes from the
  // encoding of value.
  static constexpr std::tuple members{&sim::SpellDelivery::value};
};
template <>
struct WireFields<sim::SpellDelivery::Projectile> {
  using T = sim::SpellDelivery::Projectile;
  static constexpr std::tuple members{&T::speed, &T::lifetime};
};
template <>
struct WireFields<sim::SpellDelivery::Beam> {
  static constexpr std::tuple members{&sim::SpellDelivery::Beam::range};
};
template <>
struct WireFields<sim::SpellDelivery::SelfBuff> {
  using T = sim::SpellDelivery::SelfBuff;
  static constexpr std::tuple members{&T::effect, &T::duration};
  static bool valid(const T& v) { return duration_sound(v.duration); }
};
template <>
struct WireFields<sim::SpellDelivery::AllyBuff> {
  using T = sim::SpellDelivery::AllyBuff;
  static constexpr std::tuple members{&T::range, &T::effect, &T::duration};
  static bool valid(const T& v) { return duration_sound(v.duration); }
};
template <>
struct WireFields<sim::SpellDelivery::SelfHeal> {
  static constexpr std::tuple members{&sim::SpellDelivery::SelfHeal::amount};
};
template <>
struct WireFields<sim::SpellDelivery::Transfer> {
  using T = sim::SpellDelivery::Transfer;
  static constexpr std::tuple members{&T::range, &T::amount, &T::health_cost};
};
template <>
struct WireFields<sim::SpellDelivery::ConjureWall> {
  static constexpr std::tuple members{&sim::SpellDelivery::ConjureWall::spec};
};
template <>
struct WireFields<sim::SpellDelivery::DismissWall> {
  static constexpr std::tuple members{&sim::SpellDelivery::DismissWall::range};
};
template <>
struct WireFields<sim::SpellDelivery::DispelRune> {
  static constexpr std::tuple members{&sim::SpellDelivery::DispelRune::range};
};
template <>
struct WireFields<sim::SpellDelivery::DismissRunes> {
  static constexpr std::tuple members{&sim::SpellDelivery::DismissRunes::range};
};
template <>
struct WireFields<sim::SpellDelivery::PlaceRune> {
  static constexpr std::tuple members{&sim::SpellDelivery::PlaceRune::lifetime};
};
template <>
struct WireFields<sim::SpellDelivery::Unavailable> {
  // There is nothing to send for this one, but the type still needs a list, even an empty one, to
  // be encodable as a record.
  static constexpr std::tuple<> members{};
};

template <>
struct WireFields<sim::EquippedSpell> {
  using T = sim::EquippedSpell;
  // Only members named here travel, so a field added to the struct has to be added to this list
  // too, on both ends at once. There is no valid() at this level: durations are checked inside the
  // nested records that hold them.
  static constexpr std::tuple members{
      &T::reference_spell, &T::rune_effect, &T::splash_radius, &T::gravity,  &T::drag,    &T::ground_step,
      &T::on_hit,          &T::fatigue,     &T::bounce,        &T::damage_dice, &T::max_targets, &T::volley,
      &T::death_bounce,    &T::delivery,    &T::element,       &T::cost,    &T::damage,  &T::cooldown,
      &T::cast_time};
};

}  // namespace brindlemar::net
