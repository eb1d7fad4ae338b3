#pragma once
// Who cast what: the local player, its selected slot, its projectiles of that slot and the casts it
// made, as both variants of the review read them each frame.
#include <cstdint>
#include <optional>
#include <vector>

#include "client/dev/effects/spell_motion_review/review.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::spell_motion_review {

// The one entity with the marker, or none when there is none or more than one.
std::optional<engine::ecs::Entity> single_local_player(engine::ecs::World& world);
std::optional<engine::ecs::Entity> single_player_camera(engine::ecs::World& world);

std::uint8_t selected_slot(const engine::ecs::World& world);

// The projectiles of `player` cast from `slot`, in entity order.
std::vector<engine::ecs::Entity> owned_projectiles(engine::ecs::World& world, engine::ecs::Entity player,
                                                   std::uint8_t slot);

// Reads the casts written since the review's cursor; each of `player` from `slot` is counted and
// recorded as an "actual-cast" line with its review ordinal.
void admit_casts(engine::ecs::World& world, Review& review, engine::ecs::Entity player, std::uint8_t slot,
                 double real);

}  // namespace brindlemar::client::spell_motion_review
