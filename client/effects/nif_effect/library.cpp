/*
 * Turns table entries into shared effect definitions and files them by role in NifEffects.
 * load_library sets up one Loader over the stores, and Loader::load takes an entry through
 * reading, morph preparation where the file has source meshes, building and store. A failure on
 * that path returns before store, so load hands over only effects that were built. For the cast
 * and the fixtures, store goes back to disk through tinted for each colour, after the plain file
 * has already built.
 */
#include "client/effects/nif_effect/library.hpp"

#include <spdlog/spdlog.h>

#include <cstdlib>

#include "client/effects/nif_effect/planes/load_placed.hpp"
#include "client/effects/nif_effect/source_morph.hpp"
#include "client/effects/nif_effect/tint.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::nif_effect {

namespace fs = std::filesystem;

namespace {

// Fixture copies other than the bias's are drawn faded.
constexpr float kFixtureAlpha = 0.67f;

// One load run: the stores, the image that stands in for failed sampled textures, and the counts.
struct Loader {
  // Borrowed from load_library's arguments, so a Loader must not outlive that call.
  NifEffects& effects;
  const engine::asset::AssetServer& server;
  MeshStore& meshes;
  MaterialStore& materials;
  ImageStore& images;
  fs::path root;
  ImageHandle stand_in;
  LoadCounts counts;

  engine::Result<format::EffectFile> read(const fs::path& full, EffectRole role) {
    // Counts attempts, not successes: a file that fails to read adds one, and so does each further
    // reading for a tint.
    ++counts.files_read;
    return format::read_effect(full, role);
  }

  TextureContext textures(const std::string& path, const fs::path& full) {
    return TextureContext{path, &server, full, &images, stand_in, std::nullopt};
  }

  // A tinted copy of a cast or fixture file; a failure is silent and texture failures are let pass.
  EffectHandle tinted(const std::string& path, const fs::path& full, EffectRole role, Rgb colour, bool fade) {
    // Read anew for each colour, since tinting edits the file in place and the build then takes it
    // by move.
    auto file = read(full, role);
    if (!file) return nullptr;
    tint_cast(*file, packed(colour));
    if (fade) set_alpha(*file, kFixtureAlpha);
    TextureContext context = textures(path, full);
    auto built = EffectDef::build_sampled(std::move(*file), context, materials, meshes);
    if (!built) return nullptr;
    ++counts.effects_built;
    return std::make_shared<const EffectDef>(std::move(*built));
  }

  void load(std::string_view label, const LoadEntry& entry) {
    // An entry without a path is no failure: it adds to no count and gives no warning.
    if (!entry.path) return;
    const std::string& path = *entry.path;
    const fs::path full = root / path;
    const std::string_view keeps = fallback(entry.role);
    const auto warn = [&](std::string_view error) { ENGINE_WARN("{}", load_warning(full, error, label, keeps)); };

    auto file = read(full, entry.role);
    if (!file) return warn(file.error().text);
    // Stays null unless the file has source meshes, and a null cue also leaves child_seconds
    // empty.
    nif_morph::CueHandle cue;
    if (const auto* sources = std::get_if<std::vector<format::MeshDef>>(&file->meshes); sources && !sources->empty()) {
      auto prepared = prepare_source_morph(*file, entry.role, full, label, keeps);
      if (!prepared) {
        // An error marked as warned has been logged already; a second line for the same file would
        // be noise.
        if (!prepared.error().warned) warn(prepared.error().text);
        return;
      }
      cue = std::move(*prepared);
    }
    // Worked out before the build, because the file is moved into build_sampled and can't be
    // relied on afterwards.
    std::optional<float> child_seconds;
    if (cue && file->one_shot) child_seconds = static_cast<float>(child_lifetime(*file));
    TextureContext context = textures(path, full);
    auto built = EffectDef::build_sampled(std::move(*file), context, materials, meshes);
    // Tested ahead of the build result: a texture error drops the effect even when the build
    // itself succeeded.
    if (context.texture_error) return warn(*context.texture_error);
    if (!built) return warn(built.error());
    // Both fields must be set before the definition is shared, as it is const from then on.
    built->morph_cue = std::move(cue);
    built->child_lifetime = child_seconds;
    ++counts.effects_built;
    EffectHandle effect = std::make_shared<const EffectDef>(std::move(*built));
    store(label, entry, path, full, std::move(effect));
  }

  void store(std::string_view label, const LoadEntry& entry, const std::string& path, const fs::path& full,
             EffectHandle effect) {
    const std::string spell(label);
    switch (entry.role) {
      case EffectRole::Projectile: effects.projectiles.push_back({spell, entry.team, std::move(effect)}); break;
      case EffectRole::Death:
        if (entry.team) effects.team_deaths.push_back({spell, *entry.team, std::move(effect)});
        else effects.deaths.push_back({spell, std::move(effect)});
        break;
      case EffectRole::Bounce: effects.bounces.push_back({spell, std::move(effect)}); break;
      case EffectRole::Rider: effects.riders.push_back({spell, std::move(effect)}); break;
      case EffectRole::PierceHit: effects.pierce_hits.push_back({spell, std::move(effect)}); break;
      case EffectRole::Overlay: effects.overlays.push_back({spell, std::move(effect)}); break;
      case EffectRole::Cast:
        effects.cast = std::move(effect);
        for (const CastTint& t : cast_tints())
          if (auto copy = tinted(path, full, EffectRole::Cast, t.colour, false))
            effects.class_casts.push_back({t.class_kind, std::move(copy)});
        break;
      case EffectRole::Fixture:
        // Only the tinted copies are stored. The plain effect is released here but stays in
        // effects_built, so with three colours a fixture would be read four times.
        for (const Rgb& colour : fixture_tints())
          if (auto copy = tinted(path, full, EffectRole::Fixture, colour, path != kBiasFile))
            effects.fixtures.push_back({path, colour, std::move(copy)});
        break;
    }
  }
};

}  // namespace

fs::path asset_root(const engine::asset::AssetServer& server) { return server.source_root("").value_or("assets"); }

// Corners run counter-clockwise seen from +Z, so both triangles agree with the normal. Texture v
// is 0 at y = 1 and grows downwards: corner (-1, -1) gets (0, 1).
engine::render::Mesh effect_quad() {
  engine::render::Mesh quad;
  quad.positions = {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}};
  quad.normals.assign(4, engine::Vec3(0, 0, 1));
  quad.uv0 = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
  quad.indices = {0, 1, 2, 0, 2, 3};
  return quad;
}

LoadCounts load_library(NifEffects& effects, bool review, const engine::asset::AssetServer& server, MeshStore& meshes,
                        MaterialStore& materials, ImageStore& images) {
  // The initialisers follow Loader's field order. The white 1x1 image has to be in the store
  // before the first entry loads, because each texture context carries its handle.
  Loader loader{effects, server, meshes, materials, images, asset_root(server),
                images.add(engine::render::Image::solid(1, 1, 255, 255, 255, 255)), {}};
  effects.quad = meshes.add(effect_quad());
  for (const LoadGroup& group : load_groups(review))
    for (const LoadEntry& entry : group.entries) loader.load(group.label, entry);
  loader.counts += planes::load_placed(effects, server, meshes, materials);
  return loader.counts;
}

void load_nif_effects(engine::ecs::ResMut<NifEffects> effects, engine::ecs::Res<engine::asset::AssetServer> server,
                      engine::ecs::ResMut<MeshStore> meshes, engine::ecs::ResMut<MaterialStore> materials,
                      engine::ecs::ResMut<ImageStore> images,
                      std::optional<engine::ecs::Res<CandidateOverlays>> candidates) {
  // Only the presence of the candidates resource matters; it becomes the review flag.
  load_library(*effects, candidates.has_value(), *server, *meshes, *materials, *images);
}

}  // namespace brindlemar::client::nif_effect
