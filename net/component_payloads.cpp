/*
 * Replaces the sender's entity references inside decoded components with local ones, in place,
 * through the EntityMap. payload_codec hands these functions to the networking library, so
 * encoding and decoding themselves leave the references untouched.
 */
#include "net/component_payloads.hpp"

namespace brindlemar::net {
namespace {

std::uint64_t local_bits(std::uint64_t remote, engine::netcode::EntityMap& entities) {
  return entities.to_local_bits(remote).to_bits();
}

void map_source(std::optional<sim::EffectSource>& source, engine::netcode::EntityMap& entities) {
  // An effect without a source has no owner to translate and stays as it is.
  if (source) source->owner = local_bits(source->owner, entities);
}

}  // namespace

void EntityRefs<sim::ConjuredWall>::map(sim::ConjuredWall& wall, engine::netcode::EntityMap& entities) {
  wall.owner = local_bits(wall.owner, entities);
}

void EntityRefs<sim::PlacedRune>::map(sim::PlacedRune& rune, engine::netcode::EntityMap& entities) {
  rune.owner = entities.to_local(rune.owner);
}

void EntityRefs<sim::StatusEffects>::map(sim::StatusEffects& effects, engine::netcode::EntityMap& entities) {
  for (sim::ActiveEffect& e : effects.active) map_source(e.source, entities);
}

void EntityRefs<StatusView>::map(StatusView& view, engine::netcode::EntityMap& entities) {
  for (StatusViewEntry& e : view.entries) map_source(e.source, entities);
}

}  // namespace brindlemar::net
