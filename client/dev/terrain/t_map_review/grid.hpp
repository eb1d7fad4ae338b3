#pragma once
// A snapshot's layered grid turned into the arena's TileGrid, every builder precondition checked
// first; the shipped map's sites and pools moved to the candidate's heights once they are proven to
// stand on it.
#include <cstdint>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/formats.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client::t_map_review {

struct DecodedGrid {
  sim::TileGrid grid;
  std::uint64_t explicit_columns = 0;
  std::uint64_t empty_columns = 0;
};

// Free intervals a decoded grid may hold in all, four per sub-column of a full 128 x 128 domain:
// far above any real terrain, far below what a crafted snapshot could otherwise make us allocate.
inline constexpr std::uint64_t kMaxDecodedIntervals = std::uint64_t{4} * 128 * 128 * 64;

Startup<DecodedGrid> decode_grid(const Snapshot& snapshot);

// Whether an avatar can stand at the site on the candidate terrain.
Startup<void> supported(const sim::TileGrid& grid, engine::Vec3 site);

// Proves the candidate keeps the map's identity and moves its sites to the candidate's heights;
// `map` changes only when every check passes.
Startup<void> install_sites(const Snapshot& snapshot, const sim::TileGrid& grid, sim::MapDef& map);

}  // namespace brindlemar::client::t_map_review
