#pragma once
// The players of a local match: the local player at its team's spawn site and the bots of every
// active team beside theirs, each with its class, level, spellbook and, for bots, an avatar. They
// start through the rules' one set-up together with the nodes and pools, all scoped to the match.
// Online nothing is spawned: the server's world replicates in.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "client/avatars/avatars.hpp"
#include "client/base/connect_request.hpp"
#include "client/base/content.hpp"
#include "client/base/match_choices.hpp"
#include "engine/ecs/system.hpp"
#include "sim/combat_messages.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/spell.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client {

struct MatchPlan;

namespace match_setup {

// The seed of the bots' class draw: BRINDLEMAR_SEED's high half xor its low half when it is a valid
// number, else the clock's nanoseconds within the second.
std::uint32_t spawn_seed(std::optional<std::string_view> seed_text, std::chrono::system_clock::time_point now);

void spawn_avatars(engine::ecs::Commands commands, engine::ecs::Res<LoadedContent> content, MatchKnobs knobs,
                   engine::ecs::Res<sim::MapDef> map, engine::ecs::Res<ClassModels> models,
                   std::optional<engine::ecs::Res<SoloMode>> solo,
                   std::optional<engine::ecs::Res<ConnectRequest>> online, engine::ecs::ResMut<MatchPlan> plan);

// On leaving the match: projectiles, conjured walls and placed runes go too.
void despawn_projectiles(
    engine::ecs::Commands commands,
    engine::ecs::Query<engine::ecs::Entity,
                       engine::ecs::Or<engine::ecs::With<sim::Projectile>, engine::ecs::With<sim::ConjuredWall>,
                                       engine::ecs::With<sim::PlacedRune>>>
        leftovers);

}  // namespace match_setup

}  // namespace brindlemar::client
