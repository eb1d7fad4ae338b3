/*
 * Turns a texture name from an effect file into an image handle, by one of two routes. With a
 * sampler, the bytes are read from disk, decoded and added to the image store during the call;
 * without one, the asset server gets a request for a path beside the effect's asset path. Both
 * routes build the path through beside. Failures on the disk route are kept in the caller's
 * context, so one context gathers them across a build.
 */
#include "client/effects/nif_effect/textures.hpp"

#include <fmt/format.h>

#include <span>

#include "client/effects/nif_morph/source_texture.hpp"
#include "core/file.hpp"
#include "core/utf8.hpp"
#include "engine/base/fatal.hpp"

namespace brindlemar::client::nif_effect {

namespace render = engine::render;

namespace {

// The bytes as text, each invalid sequence replaced by U+FFFD.
std::string lossy_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  // The loop ends only because decode_utf8 moves pos forward even over an invalid sequence.
  while (pos < bytes.size()) {
    const std::size_t start = pos;
    if (core::decode_utf8(bytes, pos)) out.append(bytes.substr(start, pos - start));
    else core::append_utf8(out, U'\uFFFD');
  }
  return out;
}

}  // namespace

std::filesystem::path beside(const std::filesystem::path& file, std::string_view name) {
  // Joined as text because the path operator / drops the folder when the name is absolute:
  // "fx/a.json" with "/b.png" gives "fx//b.png", not "/b.png".
  const std::filesystem::path folder = file.parent_path();
  // Without this case a bare file name would yield "/name", a path from the root.
  if (folder.empty()) return std::filesystem::path(name);
  return std::filesystem::path(folder.native() + "/" + std::string(name));
}

engine::asset::ImageLoaderSettings nearest_texture_settings() {
  render::SamplerDescriptor nearest;
  nearest.address_u = nearest.address_v = nearest.address_w = render::AddressMode::ClampToEdge;
  nearest.mag_filter = nearest.min_filter = nearest.mipmap_filter = render::FilterMode::Nearest;
  nearest.lod_min_clamp = 0.0f;
  nearest.lod_max_clamp = 32.0f;
  nearest.anisotropy_clamp = 1;
  engine::asset::ImageLoaderSettings settings;
  settings.sampler.descriptor = nearest;
  return settings;
}

ImageHandle load_asset_texture(const TextureContext& context, std::string_view name) {
  ENGINE_CHECK(context.server, "effect textures need the asset server");
  const std::string path = lossy_text(beside(context.asset_path, name).native());
  return context.server->load_with_settings<render::Image>(path, nearest_texture_settings());
}

ImageHandle load_texture(TextureContext& context, std::string_view name,
                         const std::optional<format::SourceSampler>& sampler) {
  if (!sampler) return load_asset_texture(context, name);
  ENGINE_CHECK(context.images && context.stand_in, "sampled effect textures need the image store and a stand-in");
  const std::filesystem::path path = beside(context.file_path, name);
  std::string error;
  const auto bytes = core::read_file(path, error);
  if (bytes) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
    auto image = nif_morph::source_texture(std::span(data, bytes->size()), sampler->address, sampler->filter);
    if (image) return context.images->add(std::move(*image));
    // From here error holds the decoder's reason; after a failed read it still holds the one from
    // read_file.
    error = image.error();
  }
  context.texture_error = fmt::format("{}: {}", path.string(), error);
  return context.stand_in;
}

}  // namespace brindlemar::client::nif_effect
