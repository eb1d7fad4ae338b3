#pragma once
// Loading the effect library at start-up: every file the static tables name is read for its role,
// its source morph meshes admitted, built into a shared definition and stored in its role's table;
// the cast again once per class colour, each fixture once per fixture colour; the rune planes last.
// A file that cannot be used is skipped with one warning naming what the game keeps instead.
#include <filesystem>
#include <optional>

#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/nif_effect/textures.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::nif_effect {

// The asset root the game resolved at start: the asset server's default source.
std::filesystem::path asset_root(const engine::asset::AssetServer& server);

// The square of half size 1 in the XY plane, facing +Z, that instances and flipbooks draw.
engine::render::Mesh effect_quad();

// Fills `effects` (built empty) from the tables, reading files below the asset server's root.
// `review` also loads the overlay paths under effects/candidates/.
LoadCounts load_library(NifEffects& effects, bool review, const engine::asset::AssetServer& server, MeshStore& meshes,
                        MaterialStore& materials, ImageStore& images);

// Resource: the overlays still being judged (under effects/candidates/) load with the shipped ones. A
// run that judges them inserts it before start-up; the game never does.
struct CandidateOverlays {};

// The start-up system: the shipped overlays, and the candidates while `CandidateOverlays` exists.
void load_nif_effects(engine::ecs::ResMut<NifEffects> effects, engine::ecs::Res<engine::asset::AssetServer> server,
                      engine::ecs::ResMut<MeshStore> meshes, engine::ecs::ResMut<MaterialStore> materials,
                      engine::ecs::ResMut<ImageStore> images,
                      std::optional<engine::ecs::Res<CandidateOverlays>> candidates);

}  // namespace brindlemar::client::nif_effect
