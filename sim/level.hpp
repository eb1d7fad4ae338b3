#pragma once
// Experience and levels: the experience table, the level it gives, and the two end-of-step systems that
// apply a level change to the pool maxima.
#include <array>
#include <cstdint>

#include "engine/app/app.hpp"
#include "sim/components.hpp"
#include "sim/ecs.hpp"

namespace brindlemar::sim {

// Smallest experience of each level 1 to 30, in hundreds (spawners multiply by 100).
inline constexpr std::array<std::uint32_t, 30> kLevelXpHundreds = {
    0,     5,     50,    150,   300,   600,   1000,  1500,  2100,  3300,  4100,  5100,  6300,  7700,  10000,
    11700, 13700, 16000, 18600, 23600, 26700, 30100, 33900, 38100, 50000, 55000, 60000, 65000, 70000, 85000};

// 1 to 30.
std::uint8_t level_for_xp(std::uint32_t xp);

// The smallest experience of a level; 0 counts as 1, above 30 as 30.
std::uint32_t min_xp_for_level(std::uint8_t level);

namespace level {

// Raises Level to what Xp gives; never lowers it. A stored 0 becomes the derived level, above 30 becomes 30.
void level_up(Query<const Xp&, Level&> players);

// New maxima after a change of class, attributes or level; the living get both pools refilled.
void refresh_pools(Query<const ClassKind&, const Attributes&, const Level&, Health&, Power&, Has<Respawning>,
                         Or<Changed<ClassKind>, Changed<Attributes>, Changed<Level>>>
                       players);

}  // namespace level
}  // namespace brindlemar::sim
