#pragma once
// The models whose fingerprints start-up checks, and the fingerprint itself.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace brindlemar::gen_art {

// Paths below the asset root, in the order start-up checks them.
inline constexpr std::array<std::string_view, 20> kPinnedModels{
    "models/maps/grid00/arches.glb",        "models/maps/grid00/autumn-trees.glb",
    "models/maps/grid00/barrels.glb",       "models/maps/grid00/beams.glb",
    "models/maps/grid00/bookcases.glb",     "models/maps/grid00/bushes.glb",
    "models/maps/grid00/carts.glb",         "models/maps/grid00/columns.glb",
    "models/maps/grid00/conifers.glb",      "models/maps/grid00/decorations.glb",
    "models/maps/grid00/doorways.glb",      "models/maps/grid00/fixture-shell.glb",
    "models/maps/grid00/gateways.glb",      "models/maps/grid00/lanterns.glb",
    "models/maps/grid00/single-barrels.glb", "models/maps/grid00/small-arches.glb",
    "models/props/keep_pool.glb",           "models/props/keep_shrine.glb",
    "models/maps/grid03/layered-candidate.glb", "models/maps/duel/duel-arena.glb",
};

// 64-bit FNV-1a over the bytes, one at a time.
std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes);

}  // namespace brindlemar::gen_art
