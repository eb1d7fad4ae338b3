#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>

#include "engine/asset/image_loader.hpp"
#include "engine/asset/tests/png_bytes.hpp"
#include "engine/asset/tests/test_dir.hpp"

using namespace engine;
using namespace engine::asset;
using namespace std::chrono_literals;

namespace {

// stb's writers hand their file over in pieces; this gathers them into a vector.
void append_to(void* ctx, void* data, int size) {
  auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
  v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

std::vector<std::uint8_t> png(int w, int h, const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(append_to, &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

// A PNG signature and header claiming the given size, with no pixel data behind it.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (std::uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  out.insert(out.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return out;
}

const std::vector<std::uint8_t> kPixels = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0,
                                           10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};

}  // namespace

TEST(ImageDecode, KeepsPixelsWithTheRequestedColourSpaceAndSampler) {
  const auto bytes = png(3, 2, kPixels);
  render::SamplerDescriptor nearest;
  nearest.mag_filter = nearest.min_filter = nearest.mipmap_filter = render::FilterMode::Nearest;
  struct Case {
    ImageLoaderSettings settings;
    render::TextureFormat format;
  };
  const Case cases[] = {
      {ImageLoaderSettings{}, render::TextureFormat::Rgba8UnormSrgb},
      {ImageLoaderSettings{false, render::ImageSampler{nearest}}, render::TextureFormat::Rgba8Unorm},
  };
  for (const auto& c : cases) {
    auto result = decode_image(bytes, c.settings);
    ASSERT_TRUE(std::holds_alternative<render::Image>(result));
    const auto& image = std::get<render::Image>(result);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.format, c.format);
    EXPECT_EQ(image.data, kPixels);
    EXPECT_EQ(image.sampler, c.settings.sampler);
  }
}

TEST(ImageDecode, RefusesGarbageAndOversizedHeaders) {
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  const std::vector<std::uint8_t> huge = png_header(kMaxImageSide + 1, 4);
  for (const auto* bytes : {&garbage, &huge}) {
    auto result = decode_image(*bytes, {});
    ASSERT_TRUE(std::holds_alternative<LoadError>(result));
  }
  EXPECT_NE(std::get<LoadError>(decode_image(huge, {})).message.find("larger than 16384"), std::string::npos);
}

// The header's size is held against the side limit and the decoded budget before anything is
// decoded; a header at the limits passes them, and only then fails for its missing pixels.
TEST(ImageDecode, AHeaderAskingForMoreThanTheBudgetIsRefusedWithItsSize) {
  struct Case {
    std::uint32_t w, h;
    const char* refusal;  // a fragment; "could not decode" when the size passed
  };
  const Case cases[] = {
      {4096, 4096, "could not decode image"},  // 64 MiB exactly
      {8192, 2048, "could not decode image"},
      {16384, 1024, "could not decode image"},
      {4096, 4097, "image is 4096x4097, 64.0 MiB decoded, more than the 64 MiB an image may take"},
      {16384, 16384, "image is 16384x16384, 1024.0 MiB decoded, more than the 64 MiB"},
      {16384, 1025, "image is 16384x1025, 64.1 MiB decoded"},
      {16385, 1, "image is 16385x1, larger than 16384 on a side"},
      {1, 16385, "image is 1x16385, larger than 16384 on a side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto result = decode_image(png_header(c.w, c.h), {});
    ASSERT_TRUE(std::holds_alternative<LoadError>(result));
    EXPECT_NE(std::get<LoadError>(result).message.find(c.refusal), std::string::npos)
        << std::get<LoadError>(result).message;
  }
}

// Every refusal says why, also where the decoder names no reason of its own (data cut short).
TEST(ImageDecode, EveryRefusalGivesAReason) {
  std::vector<std::uint8_t> big(64 * 64 * 4);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  const auto whole = png(64, 64, big);
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  const std::vector<std::vector<std::uint8_t>> cases = {
      garbage,
      png_header(4, 4),
      {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)},
      {whole.begin(), whole.end() - 16},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    auto result = decode_image(cases[i], {});
    ASSERT_TRUE(std::holds_alternative<LoadError>(result));
    const std::string& why = std::get<LoadError>(result).message;
    const std::string prefix = "could not decode image: ";
    ASSERT_EQ(why.rfind(prefix, 0), 0u) << why;
    EXPECT_GT(why.size(), prefix.size()) << why;
  }
}

// Only PNG and JPEG reach the decoder: it reads other kinds too, and its PNM reader read past the
// end of a file cut short (the last row, found by fuzzing).
TEST(ImageDecode, OnlyPngAndJpegFilesAreDecoded) {
  using Writer = int (*)(stbi_write_func*, void*, int, int, int, const void*);
  const auto written = [](Writer write) {
    std::vector<std::uint8_t> out;
    write(append_to, &out, 3, 2, 4, kPixels.data());
    return out;
  };
  const auto bytes_of = [](std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"PNG", png(3, 2, kPixels), true},
      {"JPEG", written([](stbi_write_func* f, void* c, int w, int h, int n, const void* d) {
         return stbi_write_jpg_to_func(f, c, w, h, n, d, 90);
       }),
       true},
      {"BMP", written(stbi_write_bmp_to_func), false},
      {"TGA", written(stbi_write_tga_to_func), false},
      {"PNM", bytes_of(std::string("P6\n3 2\n255\n") + std::string(18, '\x40')), false},
      {"PNM cut short", bytes_of("P6\f32\n222\f232232"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = decode_image(c.bytes, {});
    if (c.decodes) {
      ASSERT_TRUE(std::holds_alternative<render::Image>(result)) << std::get<LoadError>(result).message;
      EXPECT_EQ(std::get<render::Image>(result).width, 3u);
      EXPECT_EQ(std::get<render::Image>(result).height, 2u);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<LoadError>(result));
    EXPECT_EQ(std::get<LoadError>(result).message, "could not decode image: it is neither a PNG nor a JPEG file");
  }
}

// A PNG's compressed data may inflate to exactly the rows its header holds (counted by hand below:
// a filter byte and the packed samples per row, per Adam7 pass when interlaced), and not a byte
// more: the decoder would inflate it all, however much that is. Rows short of the header are the
// decoder's to refuse; a stream that does not inflate, or a chunk past the end, is refused first.
TEST(ImageDecode, APngsDataMayInflateToTheRowsItsHeaderHoldsAndNoFurther) {
  using test_support::PngSpec;
  struct Case {
    const char* what;
    PngSpec spec;  // its `zeros` the hand-counted rows
    std::ptrdiff_t more = 0;  // bytes of rows beyond them
    std::string refusal;      // a fragment; empty: loads
  };
  const Case cases[] = {
      {"1x1 RGBA", {.zeros = 5}},
      {"1x1 RGBA and a byte more", {.zeros = 5}, 1, "image is 1x1, whose rows take 5 bytes, but its data inflates to more than that"},
      {"1x1 RGBA and 16 MiB more", {.zeros = 5}, 16 << 20, "image is 1x1, whose rows take 5 bytes"},
      {"1x1 RGBA a byte short", {.zeros = 5}, -1, "could not decode image: "},
      // Adam7 passes of 3x5: 1x1, none, 1x1, 1x2, 2x1, 1x3, 3x2 pixels of 3 bytes.
      {"3x5 RGB interlaced", {.width = 3, .height = 5, .colour = 2, .interlace = 1, .zeros = 55}},
      {"3x5 RGB interlaced and a byte more", {.width = 3, .height = 5, .colour = 2, .interlace = 1, .zeros = 55}, 1,
       "image is 3x5, whose rows take 55 bytes"},
      {"7x3 palette of one bit", {.width = 7, .height = 3, .colour = 3, .depth = 1, .zeros = 6}},
      {"7x3 palette of one bit and a byte more", {.width = 7, .height = 3, .colour = 3, .depth = 1, .zeros = 6}, 1,
       "image is 7x3, whose rows take 6 bytes"},
      {"2x2 grey of 16 bits", {.width = 2, .height = 2, .colour = 0, .depth = 16, .zeros = 10}},
      {"2x2 grey of 16 bits and a byte more", {.width = 2, .height = 2, .colour = 0, .depth = 16, .zeros = 10}, 1,
       "image is 2x2, whose rows take 10 bytes"},
      {"4x2 grey and alpha in three IDAT chunks", {.width = 4, .height = 2, .colour = 4, .zeros = 18, .pieces = 3}},
      {"the same and a byte more", {.width = 4, .height = 2, .colour = 4, .zeros = 18, .pieces = 3}, 1,
       "image is 4x2, whose rows take 18 bytes"},
      {"1x1 CgBI, raw deflate", {.zeros = 5, .cgbi = true}},
      {"1x1 CgBI and a byte more", {.zeros = 5, .cgbi = true}, 1, "image is 1x1, whose rows take 5 bytes"},
      // The decoder would take memory for what the chunk claims before finding it missing.
      {"an IDAT chunk claiming 1.3 GB in a file of 68 bytes", {.zeros = 5, .claimed = 1'300'000'000}, 0,
       "could not decode image: the chunk at byte 33 claims 1300000000 bytes, more than the file has left"},
      {"a stream of a reserved block type", {.stream = std::string("\x78\x9c\xff\xff\xff\xff", 6)}, 0,
       "could not decode image: its data does not inflate (invalid block type)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PngSpec spec = c.spec;
    spec.zeros = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(spec.zeros) + c.more);
    auto result = decode_image(test_support::png_of(spec), {});
    if (c.refusal.empty()) {
      ASSERT_TRUE(std::holds_alternative<render::Image>(result)) << std::get<LoadError>(result).message;
      EXPECT_EQ(std::get<render::Image>(result).width, c.spec.width);
      EXPECT_EQ(std::get<render::Image>(result).height, c.spec.height);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<LoadError>(result));
    EXPECT_NE(std::get<LoadError>(result).message.find(c.refusal), std::string::npos)
        << std::get<LoadError>(result).message;
  }
}

TEST(ImageLoader, LoadsThroughTheServerWithSettings) {
  test_support::TempDir root;
  const auto bytes = png(3, 2, kPixels);
  root.write("textures/a.png", std::string(bytes.begin(), bytes.end()));
  app::App app;
  app.add_plugins(AssetPlugin{root.path(), 1}, ImageLoaderPlugin{});
  auto& server = app.world().resource<AssetServer>();
  const auto colour = server.load<render::Image>("textures/a.png");
  const auto other = server.load_with_settings<render::Image>("textures/a.png", ImageLoaderSettings{false, {}});
  EXPECT_EQ(colour, other);  // one path, one asset: the first request's settings count
  ASSERT_TRUE(server.wait_until_idle(10s));
  app.update();
  const auto* image = app.world().resource<Assets<render::Image>>().get(colour);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->format, render::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(image->data, kPixels);
}
