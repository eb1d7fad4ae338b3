/*
 * Binds the shared build procedure to the real texture context and the material and mesh stores.
 * Both entry points consume the file and differ only in whether a texture's source sampler is
 * honoured.
 */
#include "client/effects/nif_effect/effect_def.hpp"

#include "client/effects/nif_effect/effect_build.hpp"
#include "client/effects/nif_effect/textures.hpp"

namespace brindlemar::client::nif_effect {

namespace {

// The callbacks capture the context and stores by reference, so the returned object must not
// outlive them. Both callers pass it as a temporary that lasts for one build_effect call.
BuildAssets store_assets(TextureContext& textures, MaterialStore& materials, MeshStore& meshes, bool sampled) {
  BuildAssets assets;
  if (sampled)
    assets.texture = [&textures](std::string_view name, const std::optional<format::SourceSampler>& sampler) {
      return load_texture(textures, name, sampler);
    };
  else
    assets.texture = [&textures](std::string_view name, const std::optional<format::SourceSampler>&) {
      // The sampler parameter is left unnamed because this route drops it; textures are looked up
      // by name alone.
      return load_asset_texture(textures, name);
    };
  assets.quad_material = [&materials](ImageHandle texture, format::Blend blend) {
    return quad_material(materials, std::move(texture), blend);
  };
  // Adds a new material on every call. Sharing between equal clone meshes comes from the cache in
  // system_look, not from here.
  assets.mesh_material = [&materials](ImageHandle texture, engine::Vec4 colour, format::MeshBlend blend) {
    return materials.add(clone_mesh_material(std::move(texture), colour, blend));
  };
  assets.mesh = [&meshes](engine::render::Mesh mesh) { return meshes.add(std::move(mesh)); };
  return assets;
}

}  // namespace

engine::Result<EffectDef, std::string> EffectDef::build_sampled(format::EffectFile file, TextureContext& textures,
                                                                MaterialStore& materials, MeshStore& meshes) {
  return build_effect(std::move(file), store_assets(textures, materials, meshes, true));
}

engine::Result<EffectDef, std::string> EffectDef::build(format::EffectFile file, TextureContext& textures,
                                                        MaterialStore& materials, MeshStore& meshes) {
  return build_effect(std::move(file), store_assets(textures, materials, meshes, false));
}

}  // namespace brindlemar::client::nif_effect
