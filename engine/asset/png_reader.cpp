#include "engine/asset/png_reader.hpp"

#include <fmt/format.h>
#include <png.h>
#include <spdlog/spdlog.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace engine::asset {
namespace {

// A chunk other than image data may be at most 1 MiB long: none of our files has any, and what art
// tools write (a colour profile of a few kB, tens of kB of metadata) fits many times over. libpng
// also holds every image data chunk of a small image to what its rows can take compressed, so a
// 1 x 1 header cannot carry megabytes in one chunk.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{1} << 20;

// libpng only warns when the data inflates past the last row (it stops inflating there), with this text.
constexpr std::string_view kPastTheRowsWarning = "Extra compressed data";

constexpr std::size_t kSignatureBytes = 8;
constexpr std::size_t kChunkFrameBytes = 12;  // length, type, CRC

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

// All that libpng's callbacks touch: plain data only, since a fault longjmps across them.
struct PngRead {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // The piece of the file fed now, and the chunk it is.
  const std::uint8_t* piece = nullptr;
  std::size_t piece_size = 0;
  std::size_t chunk_at = 0;
  char chunk[5] = {};
  // The header, once libpng has read it.
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  // Set when the image data starts: libpng stops there, leaving `unread` bytes of the piece.
  bool at_image_data = false;
  std::size_t unread = 0;
  // Where rows go: RGBA8, or a palette index a byte.
  std::uint8_t* rows = nullptr;
  std::size_t stride = 0;
  bool last_row = false;
  bool ended = false;
  bool past_the_rows = false;
  char fault[256] = {};
  char warnings[512] = {};
};

void append(char (&to)[512], const char* text) {
  const std::size_t used = std::strlen(to);
  std::snprintf(to + used, sizeof to - used, "%s%s", used ? "; " : "", text);
}

void on_error(png_structp png, png_const_charp message) {
  auto& read = *static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read.fault, sizeof read.fault, "%s", message);
  png_longjmp(png, 1);
}

void on_warning(png_structp png, png_const_charp message) {
  auto& read = *static_cast<PngRead*>(png_get_error_ptr(png));
  if (std::string_view(message).starts_with(kPastTheRowsWarning)) {
    read.past_the_rows = true;
    png_longjmp(png, 1);
  }
  append(read.warnings, message);
}

// At the first image data chunk: the transforms that give what stb_image gave, then a pause so that
// the pixel memory is taken outside libpng's frames.
void on_info(png_structp png, png_infop info) {
  auto& read = *static_cast<PngRead*>(png_get_progressive_ptr(png));
  if (read.colour == PNG_COLOR_TYPE_PALETTE) {
    // One index a byte; expanded here, each index checked against the palette (libpng's own check
    // runs only when a file is read whole, and its expansion pads the palette with black).
    png_set_packing(png);
  } else {
    if (read.colour == PNG_COLOR_TYPE_GRAY && read.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (read.depth == 16) png_set_strip_16(png);
    if (read.colour == PNG_COLOR_TYPE_GRAY || read.colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  read.at_image_data = true;
  read.unread = png_process_data_pause(png, 0);
}

void on_row(png_structp png, png_bytep row, png_uint_32 y, int pass) {
  auto& read = *static_cast<PngRead*>(png_get_progressive_ptr(png));
  if (row) png_progressive_combine_row(png, read.rows + std::size_t{y} * read.stride, row);
  // With interlace handling libpng calls for every row of every pass, the last pass last.
  if (y + 1 == read.height && pass == (read.interlace ? 6 : 0)) read.last_row = true;
}

void on_end(png_structp png, png_infop) { static_cast<PngRead*>(png_get_progressive_ptr(png))->ended = true; }

void configure(PngRead& read) {
  png_set_user_limits(read.png, kMaxImageSide, kMaxImageSide);
  png_set_chunk_malloc_max(read.png, kMaxChunkBytes);
  // Keep nothing of an ancillary chunk (1 means none), and do not even parse the ones we do not use:
  // colour, gamma and text chunks were never applied, and odd values in one (which libpng refuses)
  // should not refuse a picture whose pixels are whole. Their CRCs are still checked.
  png_set_chunk_cache_max(read.png, 1);
  png_set_keep_unknown_chunks(read.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_crc_action(read.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_set_benign_errors(read.png, 0);
  png_set_progressive_read_fn(read.png, &read, on_info, on_row, on_end);
}

void feed(PngRead& read) { png_process_data(read.png, read.info, const_cast<png_bytep>(read.piece), read.piece_size); }

// The one frame libpng longjmps to; it and every frame above it up to libpng hold plain data only.
bool guarded(PngRead& read, void (*step)(PngRead&)) {
  if (setjmp(png_jmpbuf(read.png))) return false;
  step(read);
  return true;
}

// Bytes of filtered rows the header holds: a filter byte and the packed samples per row, per Adam7
// pass when interlaced.
std::uint64_t rows_bytes(const PngRead& read) {
  std::uint64_t samples = 1;  // grey, or palette indices
  if (read.colour == PNG_COLOR_TYPE_RGB) samples = 3;
  if (read.colour == PNG_COLOR_TYPE_GRAY_ALPHA) samples = 2;
  if (read.colour == PNG_COLOR_TYPE_RGB_ALPHA) samples = 4;
  const std::uint64_t bits = samples * static_cast<unsigned>(read.depth);
  const auto rows = [&](std::uint64_t w, std::uint64_t lines) { return lines * ((w * bits + 7) / 8 + 1); };
  if (!read.interlace) return rows(read.width, read.height);
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const Pass& p : kAdam7) {
    const std::uint64_t w = (std::uint64_t{read.width} + p.dx - 1 - p.x0) / p.dx;
    const std::uint64_t lines = (std::uint64_t{read.height} + p.dy - 1 - p.y0) / p.dy;
    if (w && lines) total += rows(w, lines);
  }
  return total;
}

// libpng's fault, with the chunk it was in and what it warned of first (its header checks warn
// which field is wrong, then fail with "Invalid IHDR data").
LoadError refusal(const PngRead& read) {
  if (read.past_the_rows)
    return LoadError{fmt::format("image is {}x{}, whose rows take {} bytes, but its data inflates to more than that",
                                 read.width, read.height, rows_bytes(read))};
  std::string_view fault = read.fault;
  const std::string own_prefix = std::string(read.chunk) + ": ";
  while (fault.starts_with(own_prefix)) fault.remove_prefix(own_prefix.size());
  std::string why = *read.chunk ? fmt::format("could not decode image: PNG chunk {} at byte {}: {}", read.chunk,
                                              read.chunk_at, fault)
                                : fmt::format("could not decode image: PNG signature: {}", fault);
  if (*read.warnings) why += fmt::format(" ({})", read.warnings);
  return LoadError{std::move(why)};
}

struct PngReadGuard {
  PngRead& read;
  ~PngReadGuard() { png_destroy_read_struct(&read.png, &read.info, nullptr); }
};

// Why the palette does not hold every index, if so; else the pixels expanded into `rgba`.
std::optional<LoadError> expand_palette(const PngRead& read, const std::vector<std::uint8_t>& indices,
                                        std::vector<std::uint8_t>& rgba) {
  png_colorp palette = nullptr;
  int entries = 0;
  png_get_PLTE(read.png, read.info, &palette, &entries);
  png_bytep alpha = nullptr;
  int alphas = 0;
  png_color_16p unused = nullptr;
  if (png_get_valid(read.png, read.info, PNG_INFO_tRNS)) png_get_tRNS(read.png, read.info, &alpha, &alphas, &unused);
  std::array<std::array<std::uint8_t, 4>, 256> table{};
  for (int i = 0; i < entries; ++i)
    table[static_cast<std::size_t>(i)] = {palette[i].red, palette[i].green, palette[i].blue,
                                          static_cast<std::uint8_t>(i < alphas ? alpha[i] : 0xFF)};
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (indices[i] >= entries)
      return LoadError{fmt::format("could not decode image: PNG pixel ({}, {}) has palette index {}, past its "
                                   "palette's last index {}",
                                   i % read.width, i / read.width, indices[i], entries - 1)};
    std::memcpy(rgba.data() + i * 4, table[indices[i]].data(), 4);
  }
  return std::nullopt;
}

// Reads the file a chunk at a time, so that a fault is placed at its chunk; with `admit` null, stops
// at the header.
LoadResult<render::Image> read_png(std::span<const std::uint8_t> png, SizeCheck admit, ImageSize* header) {
  PngRead read;
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, on_error, on_warning);
  if (!read.png) return LoadError{"could not decode image: no memory to read a PNG"};
  PngReadGuard guard{read};
  read.info = png_create_info_struct(read.png);
  if (!read.info || !guarded(read, configure)) return LoadError{"could not decode image: no memory to read a PNG"};

  render::Image image;
  std::vector<std::uint8_t> indices;
  bool sized = false;
  for (std::size_t at = 0; !read.ended;) {
    std::size_t next = kSignatureBytes;
    if (at == 0) {
      read.chunk[0] = '\0';
    } else {
      if (png.size() - at < kChunkFrameBytes)
        return LoadError{
            fmt::format("could not decode image: PNG is cut short at byte {}, before its IEND chunk", png.size())};
      const std::uint32_t length = be32(png.data() + at);
      if (length > png.size() - at - kChunkFrameBytes)
        return LoadError{fmt::format(
            "could not decode image: the chunk at byte {} claims {} bytes, more than the file has left", at, length)};
      next = at + kChunkFrameBytes + length;
      for (std::size_t i = 0; i < 4; ++i) {
        const char c = static_cast<char>(png[at + 4 + i]);
        read.chunk[i] = c >= 0x20 && c < 0x7F ? c : '?';
      }
    }
    read.chunk_at = at;
    read.piece = png.data() + at;
    read.piece_size = next - at;
    if (!guarded(read, feed)) return refusal(read);
    if (!sized && png_get_image_width(read.png, read.info) != 0) {
      sized = true;
      png_get_IHDR(read.png, read.info, &read.width, &read.height, &read.depth, &read.colour, &read.interlace, nullptr,
                   nullptr);
      const ImageSize size{read.width, read.height};
      if (!admit) {
        *header = size;
        return image;
      }
      if (auto refused = admit(size)) return std::move(*refused);
    }
    if (read.at_image_data && !read.rows) {
      // libpng paused at the first image data: the pixel memory is taken here, then the rest of the
      // chunk is fed.
      image.width = read.width;
      image.height = read.height;
      image.data.resize(ImageSize{read.width, read.height}.decoded_bytes());
      if (read.colour == PNG_COLOR_TYPE_PALETTE) {
        indices.resize(std::size_t{read.width} * read.height);
        read.rows = indices.data();
        read.stride = read.width;
      } else {
        read.rows = image.data.data();
        read.stride = std::size_t{read.width} * 4;
      }
      read.piece = png.data() + next - read.unread;
      read.piece_size = read.unread;
      if (!guarded(read, feed)) return refusal(read);
    }
    at = next;
  }
  if (!sized) return LoadError{"could not decode image: PNG has no header"};
  if (!read.last_row)
    return LoadError{fmt::format(
        "could not decode image: PNG image data ends before the last of the {} rows its header holds", read.height)};
  if (read.colour == PNG_COLOR_TYPE_PALETTE)
    if (auto refused = expand_palette(read, indices, image.data)) return std::move(*refused);
  if (*read.warnings) spdlog::debug("asset: PNG decoded with warnings: {}", read.warnings);
  return image;
}

}  // namespace

LoadResult<ImageSize> png_size(std::span<const std::uint8_t> png) {
  ImageSize size;
  auto read = read_png(png, nullptr, &size);
  if (auto* refused = std::get_if<LoadError>(&read)) return std::move(*refused);
  return size;
}

LoadResult<render::Image> png_image(std::span<const std::uint8_t> png, SizeCheck admit) {
  return read_png(png, admit, nullptr);
}

}  // namespace engine::asset
