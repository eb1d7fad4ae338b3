#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <chrono>

#include "engine/asset/image_loader.hpp"
#include "engine/asset/jpeg_reader.hpp"
#include "engine/asset/tests/jpeg_bytes.hpp"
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
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, header;
  test_support::put_be32(header, w);
  test_support::put_be32(header, h);
  header.insert(header.end(), {8, 6, 0, 0, 0});
  test_support::png_chunk(out, "IHDR", header);
  return out;
}

// A JPEG's frame and scan headers claiming the given size, with no tables and no data behind them.
std::vector<std::uint8_t> jpeg_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  test_support::jpeg_segment(out, 0xC0,
                             {8, static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h),
                              static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w), 1, 1, 0x11, 0});
  test_support::jpeg_segment(out, 0xDA, {1, 1, 0x00, 0, 63, 0});
  return out;
}

template <typename T>
std::string message_of(const LoadResult<T>& result) {
  const auto* refused = std::get_if<LoadError>(&result);
  return refused ? refused->message : "";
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
  EXPECT_NE(std::get<LoadError>(decode_image(huge, {})).message.find("Image width exceeds user limit in IHDR"),
            std::string::npos);
}

// The header's size is held against the side limit and the decoded budget before anything is
// decoded, by image_size as the glTF loader asks it and again by decode_image; a header at the
// limits passes them, and only then fails for its missing pixels. libpng holds a PNG's sides itself,
// to the same limit.
TEST(ImageDecode, AHeaderAskingForMoreThanTheBudgetIsRefusedWithItsSize) {
  struct Case {
    bool jpeg;
    std::uint32_t w, h;
    const char* refusal;  // a fragment; one that starts "could not decode" when the size passed
  };
  const Case cases[] = {
      {false, 4096, 4096, "could not decode image: PNG is cut short at byte 33"},  // 64 MiB exactly
      {false, 8192, 2048, "could not decode image: PNG is cut short"},
      {false, 16384, 1024, "could not decode image: PNG is cut short"},
      {false, 4096, 4097, "image is 4096x4097, 64.0 MiB decoded, more than the 64 MiB an image may take"},
      {false, 16384, 16384, "image is 16384x16384, 1024.0 MiB decoded, more than the 64 MiB"},
      {false, 16384, 1025, "image is 16384x1025, 64.1 MiB decoded"},
      {false, 16385, 1, "PNG chunk IHDR at byte 8: Invalid IHDR data (Image width exceeds user limit in IHDR)"},
      {false, 1, 16385, "PNG chunk IHDR at byte 8: Invalid IHDR data (Image height exceeds user limit in IHDR)"},
      {true, 4096, 4096, "could not decode image: JPEG at byte "},
      {true, 16384, 1024, "could not decode image: JPEG at byte "},
      {true, 4097, 4096, "image is 4097x4096, 64.0 MiB decoded, more than the 64 MiB an image may take"},
      {true, 16385, 1, "image is 16385x1, larger than 16384 on a side"},
      {true, 1, 16385, "image is 1x16385, larger than 16384 on a side"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.jpeg ? "JPEG " : "PNG ") + std::to_string(c.w) + "x" + std::to_string(c.h));
    const auto bytes = c.jpeg ? jpeg_header(c.w, c.h) : png_header(c.w, c.h);
    const std::string why = message_of(decode_image(bytes, {}));
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    const auto size = image_size(bytes);
    if (std::string_view(c.refusal).starts_with("could not decode")) {
      ASSERT_TRUE(std::holds_alternative<ImageSize>(size)) << message_of(size);
      EXPECT_EQ(std::get<ImageSize>(size).width, c.w);
      EXPECT_EQ(std::get<ImageSize>(size).height, c.h);
    } else {
      EXPECT_NE(message_of(size).find(c.refusal), std::string::npos) << message_of(size);
    }
  }
}

// Every refusal says why, also where the decoder names no reason of its own (data cut short).
TEST(ImageDecode, EveryRefusalGivesAReason) {
  std::vector<std::uint8_t> big(64 * 64 * 4);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  const auto whole = png(64, 64, big);
  const auto jpeg = test_support::jpeg_of({.samples = test_support::halves(16, 8, {200, 100, 50}, {20, 40, 220})});
  const std::vector<std::uint8_t> garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  const std::vector<std::vector<std::uint8_t>> cases = {
      garbage,
      png_header(4, 4),
      {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)},
      {whole.begin(), whole.end() - 16},
      {jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2)},
      {jpeg.begin(), jpeg.begin() + 20},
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

// Only PNG and JPEG are decoded, any other kind refused by name: the decoder before read half a
// dozen kinds more, and its PNM reader read past the end of a file cut short (the last row, found
// by fuzzing).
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
// more, which libpng only warns of; rows short of the header, a stream that does not inflate, a
// chunk past the end and a data chunk longer than a small image can need are refused too.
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
      {"1x1 RGBA a byte short", {.zeros = 5}, -1,
       "could not decode image: PNG image data ends before the last of the 1 rows its header holds"},
      {"2x3 RGBA a row short", {.width = 2, .height = 3, .zeros = 18}, -9,
       "could not decode image: PNG image data ends before the last of the 3 rows its header holds"},
      // Adam7 passes of 3x5: 1x1, none, 1x1, 1x2, 2x1, 1x3, 3x2 pixels of 3 bytes.
      {"3x5 RGB interlaced", {.width = 3, .height = 5, .colour = 2, .interlace = 1, .zeros = 55}},
      {"3x5 RGB interlaced and a byte more", {.width = 3, .height = 5, .colour = 2, .interlace = 1, .zeros = 55}, 1,
       "image is 3x5, whose rows take 55 bytes"},
      // Every pass reaches the last row: only the last pass ends the image.
      {"3x5 RGB interlaced a byte short", {.width = 3, .height = 5, .colour = 2, .interlace = 1, .zeros = 55}, -1,
       "could not decode image: PNG image data ends before the last of the 5 rows its header holds"},
      {"3x5 RGB interlaced, its first pass alone", {.width = 3, .height = 5, .colour = 2, .interlace = 1, .zeros = 55},
       4 - 55, "could not decode image: PNG image data ends before the last of the 5 rows its header holds"},
      {"7x3 palette of one bit", {.width = 7, .height = 3, .colour = 3, .depth = 1, .zeros = 6}},
      {"7x3 palette of one bit and a byte more", {.width = 7, .height = 3, .colour = 3, .depth = 1, .zeros = 6}, 1,
       "image is 7x3, whose rows take 6 bytes"},
      {"2x2 grey of 16 bits", {.width = 2, .height = 2, .colour = 0, .depth = 16, .zeros = 10}},
      {"2x2 grey of 16 bits and a byte more", {.width = 2, .height = 2, .colour = 0, .depth = 16, .zeros = 10}, 1,
       "image is 2x2, whose rows take 10 bytes"},
      {"4x2 grey and alpha in three IDAT chunks", {.width = 4, .height = 2, .colour = 4, .zeros = 18, .pieces = 3}},
      {"the same and a byte more", {.width = 4, .height = 2, .colour = 4, .zeros = 18, .pieces = 3}, 1,
       "image is 4x2, whose rows take 18 bytes"},
      // A CgBI file is no PNG: its stream has no zlib header and its channels are swapped.
      {"1x1 CgBI, raw deflate", {.zeros = 5, .cgbi = true}, 0,
       "could not decode image: PNG chunk CgBI at byte 8: unhandled critical chunk"},
      {"1x1 RGBA and a byte more in a second IDAT chunk", {.zeros = 5, .pieces = 2}, 1,
       "image is 1x1, whose rows take 5 bytes, but its data inflates to more than that"},
      // The decoder would take memory for what the chunk claims before finding it missing.
      {"an IDAT chunk claiming 1.3 GB in a file of 68 bytes", {.zeros = 5, .claimed = 1'300'000'000}, 0,
       "could not decode image: the chunk at byte 33 claims 1300000000 bytes, more than the file has left"},
      // libpng names every fault of the stream so.
      {"a stream of a reserved block type", {.stream = std::string("\x78\x9c\xff\xff\xff\xff", 6)}, 0,
       "could not decode image: PNG chunk IDAT at byte 33: ADLER32 checksum mismatch"},
      // One data chunk of a 1x1 image may be 1 MiB, however well the data would compress.
      {"1x1 RGBA with an IDAT chunk of a MiB and a byte", {.stream = std::string((1 << 20) + 1, '\x78')}, 0,
       "could not decode image: PNG chunk IDAT at byte 33: chunk data is too large"},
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

// Each kind of PNG gives the pixels it holds as RGBA8, the way they were read before libpng: 16-bit
// samples cut to their high byte, grey spread to RGB, a transparent colour (matched on all 16 bits)
// or palette entry turned into alpha, and gamma, colour and text chunks never applied, nor read.
TEST(ImageDecode, EveryKindOfPngGivesThePixelsItHolds) {
  using test_support::PngChunk;
  using test_support::PngSpec;
  struct Case {
    const char* what;
    PngSpec spec;
    std::vector<std::uint8_t> rgba;
  };
  const Case cases[] = {
      {"RGBA", {.width = 2, .rows = {0, 1, 2, 3, 4, 250, 251, 252, 253}}, {1, 2, 3, 4, 250, 251, 252, 253}},
      {"RGB, filtered by the left neighbour", {.width = 2, .colour = 2, .rows = {1, 10, 20, 30, 5, 6, 7}},
       {10, 20, 30, 255, 15, 26, 37, 255}},
      // Low bytes that would round the high byte up.
      {"RGBA of 16 bits", {.depth = 16, .rows = {0, 0x12, 0xF0, 0x56, 0xF8, 0x0A, 0xBC, 0x1E, 0xF0}},
       {0x12, 0x56, 0x0A, 0x1E}},
      {"RGB of 16 bits whose second pixel misses the transparent colour by its low byte",
       {.width = 2, .colour = 2, .depth = 16,
        .rows = {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 7},
        .before_data = {PngChunk{"tRNS", {1, 2, 3, 4, 5, 6}}}},
       {1, 3, 5, 0, 1, 3, 5, 255}},
      {"grey", {.width = 2, .colour = 0, .rows = {0, 7, 200}}, {7, 7, 7, 255, 200, 200, 200, 255}},
      {"grey whose second pixel is the transparent one",
       {.width = 2, .colour = 0, .rows = {0, 7, 200}, .before_data = {PngChunk{"tRNS", {0, 200}}}},
       {7, 7, 7, 255, 200, 200, 200, 0}},
      {"grey of one bit", {.width = 3, .colour = 0, .depth = 1, .rows = {0, 0b1010'0000}},
       {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
      {"grey of two bits", {.width = 2, .colour = 0, .depth = 2, .rows = {0, 0b0110'0000}},
       {85, 85, 85, 255, 170, 170, 170, 255}},
      {"grey of four bits whose first pixel is the transparent one",
       {.width = 2, .colour = 0, .depth = 4, .rows = {0, 0x3C}, .before_data = {PngChunk{"tRNS", {0, 3}}}},
       {0x33, 0x33, 0x33, 0, 0xCC, 0xCC, 0xCC, 255}},
      {"grey of 16 bits whose first pixel is the transparent one",
       {.width = 2, .colour = 0, .depth = 16, .rows = {0, 0x12, 0xF0, 0x12, 0xF1},
        .before_data = {PngChunk{"tRNS", {0x12, 0xF0}}}},
       {0x12, 0x12, 0x12, 0, 0x12, 0x12, 0x12, 255}},
      {"grey and alpha", {.width = 2, .colour = 4, .rows = {0, 9, 100, 250, 0}}, {9, 9, 9, 100, 250, 250, 250, 0}},
      {"grey and alpha of 16 bits", {.colour = 4, .depth = 16, .rows = {0, 0x2B, 0xCD, 0x01, 0xF2}},
       {0x2B, 0x2B, 0x2B, 0x01}},
      {"a palette of three whose first two entries have alpha",
       {.width = 3, .colour = 3, .rows = {0, 0, 1, 2}, .palette = {10, 20, 30, 40, 50, 60, 70, 80, 90},
        .before_data = {PngChunk{"tRNS", {0x80, 0}}}},
       {10, 20, 30, 0x80, 40, 50, 60, 0, 70, 80, 90, 255}},
      {"a palette of two bits", {.width = 4, .colour = 3, .depth = 2, .rows = {0, 0b0001'0000}},
       {10, 20, 30, 255, 40, 50, 60, 255, 10, 20, 30, 255, 10, 20, 30, 255}},
      // Adam7 passes of 3x2: (0,0) first, then (2,0), then (1,0), then the second row whole.
      {"RGB interlaced",
       {.width = 3, .height = 2, .colour = 2, .interlace = 1,
        .rows = {0, 1, 2, 3, 0, 7, 8, 9, 0, 4, 5, 6, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
       {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255, 13, 14, 15, 255, 16, 17, 18, 255}},
      {"RGB with gamma, colour and text chunks, one of them damaged",
       {.colour = 2, .rows = {0, 30, 60, 90},
        .before_data = {PngChunk{"gAMA", {0, 0, 0x27, 0x10}}, PngChunk{"sRGB", {9}},
                        PngChunk{"iCCP", {'x', 0, 0, 1, 2, 3}}, PngChunk{"tEXt", {'a', 0, 'b'}}}},
       {30, 60, 90, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = decode_image(test_support::png_of(c.spec), {});
    ASSERT_TRUE(std::holds_alternative<render::Image>(result)) << message_of(result);
    const auto& image = std::get<render::Image>(result);
    EXPECT_EQ(image.width, c.spec.width);
    EXPECT_EQ(image.height, c.spec.height);
    EXPECT_EQ(image.data, c.rgba);
  }
}

// A damaged PNG is refused with the fault libpng found and the chunk it found it in; a palette
// index past the palette with the pixel.
TEST(ImageDecode, AFaultInAPngIsRefusedByNameAndPlace) {
  using test_support::PngChunk;
  using test_support::PngSpec;
  const auto ihdr = [](std::uint8_t depth, std::uint8_t colour, std::uint8_t interlace) {
    return std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, depth, colour, 0, 0, interlace};
  };
  std::vector<std::uint8_t> indices = {0};
  for (int i = 1; i <= 255; ++i) indices.push_back(static_cast<std::uint8_t>(i));
  struct Case {
    const char* what;
    PngSpec spec;
    std::string refusal;
  };
  const Case cases[] = {
      {"colour type 1", {.header = ihdr(8, 1, 0)},
       "could not decode image: PNG chunk IHDR at byte 8: Invalid IHDR data (Invalid color type in IHDR)"},
      {"colour type 9", {.header = ihdr(8, 9, 0)},
       "could not decode image: PNG chunk IHDR at byte 8: Invalid IHDR data (Invalid color type in IHDR)"},
      {"bit depth 0", {.header = ihdr(0, 0, 0)},
       "could not decode image: PNG chunk IHDR at byte 8: Invalid IHDR data (Invalid bit depth in IHDR)"},
      {"bit depth 3", {.header = ihdr(3, 0, 0)},
       "could not decode image: PNG chunk IHDR at byte 8: Invalid IHDR data (Invalid bit depth in IHDR)"},
      {"bit depth 99", {.header = ihdr(99, 6, 0)},
       "could not decode image: PNG chunk IHDR at byte 8: Invalid IHDR data (Invalid bit depth in IHDR)"},
      {"interlace method 2", {.header = ihdr(8, 6, 2)},
       "could not decode image: PNG chunk IHDR at byte 8: Invalid IHDR data (Unknown interlace method in IHDR)"},
      {"an IHDR of 12 bytes", {.header = {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0}},
       "could not decode image: PNG chunk IHDR at byte 8: Invalid IHDR length"},
      {"an IHDR of 14 bytes", {.header = {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0}},
       "could not decode image: PNG chunk IHDR at byte 8: Invalid IHDR length"},
      {"a damaged IHDR", {.bad_crc = "IHDR"}, "could not decode image: PNG chunk IHDR at byte 8: CRC error"},
      {"a damaged IDAT", {.bad_crc = "IDAT"}, "could not decode image: PNG chunk IDAT at byte 33: CRC error"},
      {"a damaged text chunk, never read", {.before_data = {PngChunk{"tEXt", {'a', 0, 'b'}}}, .bad_crc = "tEXt"},
       "could not decode image: PNG chunk tEXt at byte 33: CRC error"},
      {"indices 1 to 255 over a palette of one entry",
       {.width = 255, .colour = 3, .rows = indices, .palette = {10, 20, 30}},
       "could not decode image: PNG pixel (0, 0) has palette index 1, past its palette's last index 0"},
      {"index 2 at the second row's third pixel over a palette of two",
       {.width = 3, .height = 2, .colour = 3, .rows = {0, 0, 1, 0, 0, 1, 0, 2}},
       "could not decode image: PNG pixel (2, 1) has palette index 2, past its palette's last index 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(message_of(decode_image(test_support::png_of(c.spec), {})), c.refusal);
  }
}

namespace {

// Grey: the DC coefficients, then one scan for each AC coefficient from the first, the last scan
// taking the rest, `scans` in all.
std::vector<jpeg_scan_info> grey_script(int scans) {
  std::vector<jpeg_scan_info> script = {{1, {0}, 0, 0, 0, 0}};
  for (int k = 1; k < scans - 1; ++k) script.push_back({1, {0}, k, k, 0, 0});
  script.push_back({1, {0}, scans - 1, 63, 0, 0});
  return script;
}

std::string exif() { return std::string("Exif\0\0MM\0*\0\0\0\x08\0\0", 16); }

}  // namespace

// Each kind of JPEG decodes, whatever segment it opens with: Huffman or arithmetic coding,
// sequential or progressive up to the scan limit, grey, colour or CMYK, plain or as YCCK (each
// colour scaled by the fourth); a file without the JFIF segment, opening with Exif (FF D8 FF E1),
// an ICC profile or Adobe's segment, as cameras and editors write them. The halves of flat colour
// come back within libjpeg's rounding of the colour transform.
TEST(ImageDecode, EveryKindOfJpegGivesItsPixels) {
  using test_support::halves;
  using test_support::JpegMarker;
  using test_support::JpegSpec;
  const auto colour = halves(16, 8, {200, 100, 50}, {20, 40, 220});
  const std::vector<std::uint8_t> colour_left = {200, 100, 50, 255}, colour_right = {20, 41, 220, 255};
  struct Case {
    const char* what;
    JpegSpec spec;
    std::uint8_t opens;  // the marker of the segment behind SOI
    std::vector<std::uint8_t> left, right;  // RGBA
  };
  const Case cases[] = {
      {"Huffman, sequential", {.samples = colour}, 0xE0, colour_left, colour_right},
      {"arithmetic, sequential", {.samples = colour, .arithmetic = true}, 0xE0, colour_left, colour_right},
      {"arithmetic, progressive", {.samples = colour, .arithmetic = true, .progressive = true}, 0xE0, colour_left,
       colour_right},
      {"Huffman, progressive", {.samples = colour, .progressive = true}, 0xE0, colour_left, colour_right},
      {"opening with Exif and no JFIF segment",
       {.samples = colour, .jfif = false, .markers = {JpegMarker{JPEG_APP0 + 1, exif()}}}, 0xE1, colour_left,
       colour_right},
      {"opening with an ICC profile segment",
       {.samples = colour, .jfif = false, .markers = {JpegMarker{JPEG_APP0 + 2, std::string("ICC_PROFILE\0\1\1", 14)}}},
       0xE2, colour_left, colour_right},
      {"opening with an Adobe segment", {.samples = colour, .jfif = false, .adobe = true}, 0xEE, colour_left,
       colour_right},
      {"Exif behind JFIF", {.samples = colour, .markers = {JpegMarker{JPEG_APP0 + 1, exif()}}}, 0xE0, colour_left,
       colour_right},
      {"grey", {.samples = halves(16, 8, {30}, {220}), .components = 1}, 0xE0, {30, 30, 30, 255},
       {220, 220, 220, 255}},
      {"grey in as many scans as a JPEG may have",
       {.samples = halves(16, 8, {30}, {220}), .components = 1, .scans = grey_script(kMaxJpegScans)}, 0xE0,
       {30, 30, 30, 255}, {220, 220, 220, 255}},
      {"CMYK",
       {.samples = halves(16, 8, {200, 100, 50, 128}, {10, 250, 128, 255}), .components = 4, .jfif = false,
        .adobe = true},
       0xEE, {100, 50, 25, 255}, {10, 250, 128, 255}},
      {"CMYK stored as YCCK",
       {.samples = halves(16, 8, {200, 100, 50, 128}, {10, 250, 128, 255}), .components = 4, .jfif = false,
        .adobe = true, .ycck = true},
       0xEE, {100, 50, 25, 255}, {10, 250, 127, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto bytes = test_support::jpeg_of(c.spec);
    EXPECT_EQ(bytes[3], c.opens);
    auto result = decode_image(bytes, {});
    if (!std::holds_alternative<render::Image>(result)) {
      ADD_FAILURE() << message_of(result);
      continue;
    }
    const auto& image = std::get<render::Image>(result);
    EXPECT_EQ(image.width, 16u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(image.data.begin(), image.data.begin() + 4), c.left);
    EXPECT_EQ(std::vector<std::uint8_t>(image.data.end() - 4, image.data.end()), c.right);
    EXPECT_EQ(image.data, halves(16, 8, c.left, c.right));
  }
}

// A JPEG that costs the decoder more than it holds, or does not hold a whole picture, is refused
// with what is wrong and where: a scan past the limit as it starts, a progressive file that never
// sends a component, one whose coefficients alone would take more than a JPEG may, a file cut short,
// and frames without any scan.
TEST(ImageDecode, AFaultInAJpegIsRefusedByNameAndPlace) {
  using test_support::JpegSpec;
  const auto grey = test_support::halves(16, 8, {30}, {220});
  const auto over_the_scan_limit =
      test_support::jpeg_of({.samples = grey, .components = 1, .scans = grey_script(kMaxJpegScans + 1)});
  const auto whole = test_support::jpeg_of({.samples = test_support::halves(16, 8, {200, 100, 50}, {20, 40, 220})});
  auto scanless = test_support::progressive_frame(64, 3);
  test_support::jpeg_end(scanless);
  auto scanless_cmyk = test_support::progressive_frame(4096, 4);
  test_support::jpeg_end(scanless_cmyk);
  auto one_component_sent = test_support::progressive_frame(64, 3);
  test_support::dc_scan(one_component_sent, 1, 64);
  test_support::jpeg_end(one_component_sent);
  auto cmyk = test_support::progressive_frame(4096, 4);
  test_support::dc_scan(cmyk, 1, 512 * 512);
  test_support::jpeg_end(cmyk);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::string refusal;
  };
  const Case cases[] = {
      {"one scan past the limit", over_the_scan_limit,
       "could not decode image: JPEG scan 33 at byte 1193: more than the 32 scans a JPEG may have"},
      {"the first component's DC scan and nothing of the other two", one_component_sent,
       "could not decode image: JPEG component 2 of 3 has no scan: the progressive file never sends its DC "
       "coefficients"},
      {"4096x4096 in four progressive components", cmyk,
       "could not decode image: JPEG of 4096x4096 in 4 components needs more working memory than the 100 MiB one "
       "may take (a progressive or multi-scan file keeps every coefficient)"},
      {"cut short in its data", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2)},
       "could not decode image: JPEG is cut short at byte 320 (Premature end of JPEG file)"},
      {"a 92-byte progressive frame of 64x64 and no scan", scanless,
       "could not decode image: JPEG at byte 92: Invalid JPEG file structure: missing SOS marker"},
      {"a 95-byte progressive frame of 4096x4096 in four components and no scan", scanless_cmyk,
       "could not decode image: JPEG at byte 95: Invalid JPEG file structure: missing SOS marker"},
  };
  EXPECT_EQ(scanless.size(), 92u);
  EXPECT_EQ(scanless_cmyk.size(), 95u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(message_of(decode_image(c.bytes, {})), c.refusal);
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
