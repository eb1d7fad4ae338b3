#pragma once
// Placed runes are drawn by plane effects: for every row of the rune plane table, the red, yellow,
// blue and neutral files of its plane, each built once and recorded under every rune of the row.
#include "client/effects/nif_effect/nif_effects.hpp"
#include "engine/asset/server.hpp"

namespace brindlemar::client::nif_effect::planes {

// Appends to `effects.rune_planes`. A missing neutral file is skipped silently; any other failure
// warns "nif_effect: {path}: {error}; runes [..] show no placed look" and the next variant is tried.
LoadCounts load_placed(NifEffects& effects, const engine::asset::AssetServer& server, MeshStore& meshes,
                       MaterialStore& materials);

}  // namespace brindlemar::client::nif_effect::planes
