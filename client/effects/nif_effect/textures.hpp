#pragma once
// Effect textures by name, beside their effect file: decoded at once from disk with the record's
// source sampler, or requested from the asset server with nearest, clamped sampling.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/effects/nif_effect/effect_materials.hpp"
#include "engine/asset/image_loader.hpp"
#include "engine/asset/server.hpp"

namespace brindlemar::client::nif_effect {

using ImageStore = engine::asset::Assets<engine::render::Image>;

// Where one effect file's textures come from, for the length of its build.
struct TextureContext {
  // The effect file as an asset path ("effects/name.json"); textures without a sampler are
  // requested from its folder.
  std::filesystem::path asset_path;
  const engine::asset::AssetServer* server = nullptr;
  // For sampled loads only (the library's builds; rune planes have none): the effect file on disk,
  // whose folder holds the textures, the image store, the image that stands in for a texture that
  // cannot be read or decoded, and the last such failure of the current build.
  std::filesystem::path file_path;
  ImageStore* images = nullptr;
  ImageHandle stand_in;
  std::optional<std::string> texture_error;
};

// With a sampler: read and decoded now, added to the image store anew on every call; a failure
// leaves "{path}: {reason}" in texture_error (replacing any before it) and gives the stand-in.
// Without: load_asset_texture.
ImageHandle load_texture(TextureContext& context, std::string_view name,
                         const std::optional<format::SourceSampler>& sampler);

// Requested from the asset server beside the effect's asset path, with the nearest sampler
// settings; the handle comes back at once and a missing file is the server's to report.
ImageHandle load_asset_texture(const TextureContext& context, std::string_view name);

// The image loader settings of every effect texture requested from the asset server: nearest
// filtering, clamped on every axis, level of detail 0 to 32, no anisotropy.
engine::asset::ImageLoaderSettings nearest_texture_settings();

// The folder of `file` joined with `name` as text, so a name with folders stays below that folder.
std::filesystem::path beside(const std::filesystem::path& file, std::string_view name);

}  // namespace brindlemar::client::nif_effect
