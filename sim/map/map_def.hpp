#pragma once
// The arena catalogue: which arenas exist, what the rules need to know about the current one,
// and the builders that make each definition from the data compiled into the program.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/math.hpp"
#include "sim/map/arenas/terrain_data.hpp"
#include "sim/map/tile_grid.hpp"

namespace brindlemar::sim {

enum class MapId : std::uint8_t {
  DemoArena = 0,
  VezuviroKeep = 1,
  VadarovoTemple = 2,
  RorivuzeziRuins = 3,
  DiderGlacier = 4,
  VezuviroKeepLab = 5,
  DuelArena = 6,
};
inline constexpr MapId kMapIds[] = {MapId::DemoArena,       MapId::VezuviroKeep, MapId::VadarovoTemple,
                                    MapId::RorivuzeziRuins, MapId::DiderGlacier, MapId::VezuviroKeepLab,
                                    MapId::DuelArena};

// The variant name, as debug text.
std::string_view map_id_name(MapId id);

struct PoolSite {
  Vec3 position{0.0f};  // centre at standing height
  std::uint16_t difficulty = 0;
  std::uint8_t id = 0;
  friend bool operator==(const PoolSite&, const PoolSite&) = default;
};

// An empty neighbour or home-pool place.
inline constexpr std::uint16_t kNoPool = 65535;

// Neighbours below 100 are pool ids; 100, 101 and 102 are node anchors.
struct PoolLink {
  std::uint16_t id = 0;
  std::array<std::uint16_t, 5> neighbours{kNoPool, kNoPool, kNoPool, kNoPool, kNoPool};
  friend bool operator==(const PoolLink&, const PoolLink&) = default;
};

struct PoolLinks {
  std::vector<PoolLink> links;
  std::array<std::array<std::uint16_t, 5>, 3> home_pools{};  // by team tag
  friend bool operator==(const PoolLinks&, const PoolLinks&) = default;
};

// The current arena. A plain value: copies copy every list (a grid's filled caches are shared).
struct MapDef {
  MapId id = MapId::DemoArena;
  std::array<std::vector<Vec3>, 3> team_points;  // by team tag
  std::vector<PoolSite> pools;                   // in spawning order
  std::optional<TileGrid> grid;                  // absent only on the flat demo arena
  std::optional<PoolLinks> pool_links;           // absent on the demo and duel arenas
  std::array<Vec3, 3> nodes{};                   // by team tag
  std::array<Vec3, 3> spawns{};                  // by team tag

  // Builds the grid's caches now (see TileGrid::prepare); nothing to do without a grid.
  void prepare() const {
    if (grid) grid->prepare();
  }

  friend bool operator==(const MapDef&, const MapDef&) = default;
};

// A fresh definition of the arena from its row (arena_traits.hpp): its builder's terrain and sites,
// its pool links, its grid caches already built. A byte that names no arena gives the empty default.
MapDef map_def(MapId id);

// One builder per arena, named by its row: the terrain and the sites, without the pool links.
MapDef demo_map();
MapDef vezuviro_map();
MapDef vezuviro_lab_map();
MapDef vadarovo_map();
MapDef rorivuzezi_map();
MapDef dider_map();
MapDef duel_map();

// A site (x, z) placed on the floor under a 0.45 footprint, at standing height (floor + 1).
struct SiteXZ {
  float x = 0.0f;
  float z = 0.0f;
};

struct PoolRecord {
  float x = 0.0f;
  float z = 0.0f;
  std::uint8_t id = 0;
  std::uint16_t difficulty = 0;
};

// The shared second half of the temple and ruins builders: nodes, spawns, five team points per
// team (red, blue, yellow) and pools by the site rule.
MapDef grid_map(MapId id, TileGrid grid, const std::array<SiteXZ, 3>& node_sites,
                const std::array<SiteXZ, 3>& spawn_sites, const std::array<SiteXZ, 15>& team_point_sites,
                std::span<const PoolRecord> pools);

// Expands run-length height records.
std::vector<HeightRecord> height_records(std::span<const HeightRun> runs);

// The link tables, named by the arenas' rows; their definitions live in power_links.cpp, one block
// per arena.
namespace maps {
extern const PoolLinks KEEP;
extern const PoolLinks TEMPLE;
extern const PoolLinks RUINS;
extern const PoolLinks GLACIER;
}  // namespace maps

namespace maps::duel {
// Row `row` (0 to 19) of the duel arena's 20 by 20 tiles.
std::string tile_rows(std::uint32_t row);
}  // namespace maps::duel

}  // namespace brindlemar::sim
