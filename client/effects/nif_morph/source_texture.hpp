#pragma once
// Source textures of morph meshes: a PNG decoded to one 8-bit RGBA level kept on the CPU, with an
// optional box-filtered mip chain and a sampler that reproduces the source's filter and addressing.
#include <cstdint>
#include <span>
#include <string>

#include "client/effects/nif_effect/format/materials.hpp"
#include "engine/base/result.hpp"
#include "engine/render_records/image.hpp"

namespace brindlemar::client::nif_morph {

inline constexpr const char* kUnsupportedFilter = "unsupported source mip/filter mode";
inline constexpr const char* kRequiresRgba8 = "requires a single-level 2D RGBA8 source texture";
inline constexpr const char* kMissingCpuPixels = "texture is missing CPU pixels";
inline constexpr const char* kInvalidRgba8Length = "invalid RGBA8 length";

// What the PNG decoder delivered: the pixels it made, and whether the file was one of the forms it
// delivers as 8-bit RGBA (8-bit RGB, RGBA or palette). Grey and 16-bit files are not.
struct DecodedTexture {
  engine::render::Image image;
  bool rgba8 = false;
};

// The decoder's result for PNG bytes; a failure is the decoder's own message.
engine::Result<DecodedTexture, std::string> decode_png(std::span<const std::uint8_t> bytes);

// The image for a mesh's texture: PNG bytes, the mesh's "address" and "source_filter" (0 nearest,
// 1 linear, 2 linear with mips). A failure is one of the texts above or the decoder's message.
engine::Result<engine::render::Image, std::string> source_texture(std::span<const std::uint8_t> bytes,
                                                                  nif_effect::format::CueAddress address,
                                                                  std::uint32_t filter);

// Steps after decoding: the checks, the mip chain and the sampler.
engine::Result<engine::render::Image, std::string> source_texture(DecodedTexture decoded,
                                                                  nif_effect::format::CueAddress address,
                                                                  std::uint32_t filter);

// Appends the mip chain to a single-level RGBA8 image: each level halves (rounding down, at least 1)
// the one before and averages its boxes, halves rounding up.
void append_mips(engine::render::Image& image);

// The sampler of a source texture with `levels` mip levels.
engine::render::SamplerDescriptor source_sampler(nif_effect::format::CueAddress address, std::uint32_t filter,
                                                 std::uint32_t levels);

}  // namespace brindlemar::client::nif_morph
