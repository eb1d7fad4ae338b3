// Source textures: decoding, the checks and their texts, the mip chain and the sampler.
#include "client/effects/nif_morph/source_texture.hpp"

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

namespace brindlemar::client::nif_morph {
namespace {

namespace render = engine::render;
using nif_effect::format::CueAddress;

// Encodes a PNG in memory. Without given pixels every channel is 200, alpha included, which lets a
// test tell an alpha read from the file from one filled in as 255.
std::vector<std::uint8_t> png(int w, int h, int channels, std::vector<std::uint8_t> pixels = {}) {
  if (pixels.empty()) pixels.assign(static_cast<std::size_t>(w * h * channels), 200);
  std::vector<std::uint8_t> out;
  // The writer takes a plain function pointer, so the lambda cannot capture and reaches the output
  // vector through the context argument. It appends, so the result does not depend on how many
  // pieces arrive. The last argument is the row stride of tightly packed rows.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        static_cast<std::vector<std::uint8_t>*>(ctx)->insert(static_cast<std::vector<std::uint8_t>*>(ctx)->end(), bytes,
                                                             bytes + size);
      },
      &out, w, h, channels, pixels.data(), w * channels);
  return out;
}

// An RGBA8 image whose every channel of pixel i is values[i].
render::Image grey_levels(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& values) {
  // Layers, level count and format stay at the Image defaults. The mip chain test needs these to
  // pass as a single-layer, single-level RGBA8 image.
  render::Image image;
  image.width = w;
  image.height = h;
  for (std::uint8_t v : values) image.data.insert(image.data.end(), {v, v, v, v});
  return image;
}

TEST(SourceTexture, DecodesRgbAndRgbaAndRefusesOtherForms) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::uint32_t filter;
    std::string error;  // empty: accepted
    std::uint8_t alpha = 0;
  };
  // The last case has two faults and expects the decoder's text, so decoding comes before the
  // filter check. Alpha is compared only for accepted images; refused ones leave it at 0.
  const Case cases[] = {
      {"rgba", png(4, 2, 4), 0, "", 200},
      {"rgb widened with opaque alpha", png(4, 2, 3), 1, "", 255},
      {"grey", png(4, 2, 1), 0, kRequiresRgba8},
      {"grey with alpha", png(4, 2, 2), 0, kRequiresRgba8},
      {"filter 3", png(4, 2, 4), 3, kUnsupportedFilter},
      {"not a PNG, filter 3", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, 3, "could not decode image: not a PNG file"},
  };
  for (const Case& c : cases) {
    const auto image = source_texture(c.bytes, CueAddress::Clamp, c.filter);
    ASSERT_EQ(image.ok(), c.error.empty()) << c.what;
    if (!image) {
      EXPECT_EQ(image.error(), c.error) << c.what;
      // A refused case has no image, so the checks below must not run for it.
      continue;
    }
    EXPECT_EQ(image->width, 4u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->format, render::TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(image->data[3], c.alpha) << c.what;
  }
  // A PNG that breaks off mid-file is the decoder's failure.
  auto cut = png(4, 2, 4);
  // Half the file still holds the PNG signature, so this gets past the "not a PNG file" case. Only
  // the start of the message is compared, which leaves the decoder free to word the rest.
  cut.resize(cut.size() / 2);
  const auto broken = source_texture(cut, CueAddress::Clamp, 0);
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("could not decode image")) << broken.error();
}

TEST(SourceTexture, ChecksAfterDecodingInOrder) {
  // The flag describes the source file apart from the pixels in memory: an image that is sound by
  // itself is still refused when the flag is false.
  auto decoded = [](render::Image image, bool rgba8 = true) { return DecodedTexture{std::move(image), rgba8}; };
  render::Image good = grey_levels(2, 1, {1, 2});
  render::Image layered = good;
  layered.layers = 2;
  render::Image leveled = good;
  leveled.mip_level_count = 2;
  render::Image float_pixels = good;
  float_pixels.format = render::TextureFormat::Rgba16Float;
  render::Image no_pixels = good;
  no_pixels.data.clear();
  // The eight data bytes stay in place, so this is a length error and not missing pixels.
  render::Image zero_wide = good;
  zero_wide.width = 0;
  render::Image short_data = good;
  // A 2 x 1 image needs 2 x 1 x 4 = 8 bytes; this leaves seven.
  short_data.data.pop_back();
  struct Case {
    const char* what;
    DecodedTexture input;
    std::string error;
  };
  const Case cases[] = {
      {"sixteen-bit file", decoded(good, false), kRequiresRgba8},
      {"two layers", decoded(layered), kRequiresRgba8},
      {"two levels", decoded(leveled), kRequiresRgba8},
      {"float pixels", decoded(float_pixels), kRequiresRgba8},
      {"no pixels", decoded(no_pixels), kMissingCpuPixels},
      {"zero width", decoded(zero_wide), kInvalidRgba8Length},
      {"short data", decoded(short_data), kInvalidRgba8Length},
  };
  for (const Case& c : cases) {
    // Filter 2 is a supported one, so each refusal comes from the single field changed in that
    // case.
    const auto image = source_texture(c.input, CueAddress::Clamp, 2);
    ASSERT_FALSE(image) << c.what;
    EXPECT_EQ(image.error(), c.error) << c.what;
  }
  // The filter is checked before the form.
  EXPECT_EQ(source_texture(decoded(layered), CueAddress::Clamp, 3).error(), kUnsupportedFilter);
}

TEST(SourceTexture, MipChainSizesAndRounding) {
  struct Case {
    std::uint32_t w, h;
    std::vector<std::uint8_t> pixels;  // one value per pixel
    std::vector<std::uint8_t> levels;  // every later level's pixels, in order
    std::uint32_t count;
  };
  // Each size halves rounding down, to at least 1, until 1 x 1. For 4 x 1, the pairs 0, 4 and 8,
  // 12 give 2 and 10, which then give 6. The means are of the stored bytes: in the 5 x 3 case the
  // right box sums to 279 over nine pixels, giving 31, and (6 + 31) / 2 = 18.5 rounds to 19.
  const Case cases[] = {
      {1, 1, {9}, {}, 1},
      {4, 1, {0, 4, 8, 12}, {2, 10, 6}, 3},
      // 5 x 3 halves to 2 x 1 (boxes of 2 x 3 and 3 x 3 pixels), then 1 x 1 from those two.
      {5, 3, {0, 10, 20, 30, 40, 1, 11, 21, 31, 41, 2, 12, 22, 32, 42}, {6, 31, 19}, 3},
      // 3 x 3 goes straight to 1 x 1, averaging all nine.
      {3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 10}, {5}, 2},
      // Halves round up: (1 + 2) / 2 gives 2; (1 + 1 + 2) / 3 gives 1.
      {2, 1, {1, 2}, {2}, 2},
      {3, 1, {1, 1, 2}, {1}, 2},
  };
  for (const Case& c : cases) {
    const auto image = source_texture(DecodedTexture{grey_levels(c.w, c.h, c.pixels), true}, CueAddress::Clamp, 2);
    ASSERT_TRUE(image);
    std::vector<std::uint8_t> later;
    // Levels lie one after another in the data, so the later ones start after the w x h x 4 bytes
    // of the first. One byte in four is enough because grey_levels gives all channels of a pixel
    // the same value.
    for (std::size_t i = std::size_t{c.w} * c.h * 4; i < image->data.size(); i += 4) later.push_back(image->data[i]);
    EXPECT_EQ(later, c.levels) << c.w << "x" << c.h;
    EXPECT_EQ(image->mip_level_count, c.count) << c.w << "x" << c.h;
    // The clamp is the index of the last level: 2 for three levels, 0 for a lone one.
    EXPECT_EQ(image->sampler.descriptor->lod_max_clamp, static_cast<float>(image->mip_level_count - 1));
  }
}

TEST(SourceTexture, SamplerFromFilterAndAddress) {
  using render::AddressMode;
  using render::FilterMode;
  struct Case {
    CueAddress address;
    std::uint32_t filter;
    AddressMode u, v;
    FilterMode filtering, mip;
    std::uint32_t levels;
  };
  // Only filter 2 builds a mip chain: 4 x 4, 2 x 2 and 1 x 1 make three levels. Filters 0 and 1
  // keep one level and differ in nearest or linear sampling. UClamp and VClamp clamp the named
  // axis and repeat the other.
  const Case cases[] = {
      {CueAddress::Clamp, 0, AddressMode::ClampToEdge, AddressMode::ClampToEdge, FilterMode::Nearest,
       FilterMode::Nearest, 1},
      {CueAddress::Wrap, 1, AddressMode::Repeat, AddressMode::Repeat, FilterMode::Linear, FilterMode::Nearest, 1},
      {CueAddress::UClamp, 2, AddressMode::ClampToEdge, AddressMode::Repeat, FilterMode::Linear, FilterMode::Linear, 3},
      {CueAddress::VClamp, 2, AddressMode::Repeat, AddressMode::ClampToEdge, FilterMode::Linear, FilterMode::Linear, 3},
  };
  for (const Case& c : cases) {
    const auto image = source_texture(png(4, 4, 4), c.address, c.filter);
    ASSERT_TRUE(image);
    // The descriptor is optional and is dereferenced next, so the test has to stop here if it is
    // absent.
    ASSERT_TRUE(image->sampler.descriptor);
    const render::SamplerDescriptor& d = *image->sampler.descriptor;
    EXPECT_EQ(d.address_u, c.u);
    EXPECT_EQ(d.address_v, c.v);
    // The address setting covers u and v only; w is clamped in every case.
    EXPECT_EQ(d.address_w, AddressMode::ClampToEdge);
    EXPECT_EQ(d.mag_filter, c.filtering);
    EXPECT_EQ(d.min_filter, c.filtering);
    EXPECT_EQ(d.mipmap_filter, c.mip);
    EXPECT_EQ(image->mip_level_count, c.levels);
    EXPECT_EQ(d.lod_min_clamp, 0.0f);
    EXPECT_EQ(d.lod_max_clamp, static_cast<float>(c.levels - 1));
    EXPECT_EQ(d.anisotropy_clamp, 1);
    EXPECT_TRUE(d.label.empty());
  }
}

}  // namespace
}  // namespace brindlemar::client::nif_morph
