#include "engine/asset/png_data.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <variant>
#include <vector>

namespace engine::asset {
namespace {

constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr std::uint32_t tag(const char (&t)[5]) {
  return std::uint32_t(std::uint8_t(t[0])) << 24 | std::uint32_t(std::uint8_t(t[1])) << 16 |
         std::uint32_t(std::uint8_t(t[2])) << 8 | std::uint32_t(std::uint8_t(t[3]));
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

struct Header {
  std::uint32_t width = 0, height = 0;
  std::uint8_t depth = 0, colour = 0, interlace = 0;
};

// Bytes of filtered rows the header holds, as the decoder needs them: a filter byte and the packed
// samples per row, per Adam7 pass when interlaced. None for a header the decoder refuses.
std::optional<std::uint64_t> rows_bytes(const Header& h) {
  std::uint64_t samples = 0;
  switch (h.colour) {
    case 0: samples = 1; break;  // grey
    case 2: samples = 3; break;  // RGB
    case 3: samples = 1; break;  // palette indices
    case 4: samples = 2; break;  // grey and alpha
    case 6: samples = 4; break;  // RGBA
    default: return std::nullopt;
  }
  if (h.depth != 1 && h.depth != 2 && h.depth != 4 && h.depth != 8 && h.depth != 16) return std::nullopt;
  if (h.width == 0 || h.height == 0 || h.interlace > 1) return std::nullopt;
  const std::uint64_t bits = samples * h.depth;
  const auto rows = [&](std::uint64_t w, std::uint64_t lines) { return lines * ((w * bits + 7) / 8 + 1); };
  if (h.interlace == 0) return rows(h.width, h.height);
  struct Pass {
    std::uint32_t x0, y0, dx, dy;
  };
  constexpr Pass kAdam7[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const Pass& p : kAdam7) {
    const std::uint64_t w = (std::uint64_t{h.width} + p.dx - 1 - p.x0) / p.dx;
    const std::uint64_t lines = (std::uint64_t{h.height} + p.dy - 1 - p.y0) / p.dy;
    if (w && lines) total += rows(w, lines);
  }
  return total;
}

// The compressed stream, in the IDAT chunks' pieces, and the header, as the decoder reads them; none
// when the decoder would refuse the file before taking memory.
struct Stream {
  Header header;
  std::vector<std::span<const std::uint8_t>> pieces;
  bool raw = false;  // a CgBI file's stream has no zlib header
};

// A chunk that claims more bytes than the file has left, which the decoder would take memory for
// before finding them missing (a 106-byte file claiming 1.3 GB of IDAT had it ask for 2 GiB).
struct ChunkPastTheEnd {
  std::size_t at;
  std::uint32_t length;
};

std::variant<std::monostate, Stream, ChunkPastTheEnd> stream_of(std::span<const std::uint8_t> png) {
  if (png.size() < kSignature.size() || !std::equal(kSignature.begin(), kSignature.end(), png.begin())) return {};
  Stream s;
  bool headed = false;
  std::size_t at = kSignature.size();
  for (;;) {
    if (png.size() - at < 8) return {};
    const std::uint32_t length = be32(png.data() + at), type = be32(png.data() + at + 4);
    at += 8;
    if (type == tag("IEND")) break;
    if (length > png.size() - at) return ChunkPastTheEnd{at - 8, length};
    const auto data = png.subspan(at, length);
    if (type == tag("IHDR")) {
      if (headed || length != 13) return {};
      headed = true;
      s.header = {be32(data.data()), be32(data.data() + 4), data[8], data[9], data[12]};
    } else if (type == tag("IDAT")) {
      s.pieces.push_back(data);
    } else if (type == tag("CgBI")) {
      s.raw = true;
    }
    at += length;
    if (png.size() - at < 4) return {};
    at += 4;  // the CRC, which the decoder does not read
  }
  if (!headed || s.pieces.empty()) return {};
  return s;
}

}  // namespace

std::optional<std::string> png_data_fault(std::span<const std::uint8_t> png) {
  auto walked = stream_of(png);
  if (const auto* past = std::get_if<ChunkPastTheEnd>(&walked))
    return fmt::format("could not decode image: the chunk at byte {} claims {} bytes, more than the file has left",
                       past->at, past->length);
  auto* stream = std::get_if<Stream>(&walked);
  if (!stream) return std::nullopt;
  const auto expected = rows_bytes(stream->header);
  if (!expected) return std::nullopt;
  // The decoder checks the two header bytes and never the trailing checksum, so the deflate data is
  // inflated raw, as it inflates it.
  std::size_t skip = stream->raw ? 0 : 2;
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return "could not decode image: no memory to check its data";
  std::array<Bytef, 1 << 15> window{};
  std::uint64_t produced = 0;
  int status = Z_OK;
  for (auto piece : stream->pieces) {
    const std::size_t skipped = std::min(skip, piece.size());
    piece = piece.subspan(skipped);
    skip -= skipped;
    z.next_in = const_cast<Bytef*>(piece.data());
    z.avail_in = static_cast<uInt>(piece.size());
    while (z.avail_in > 0) {
      // One byte past what the rows take is enough to know they are exceeded.
      const auto room = static_cast<uInt>(std::min<std::uint64_t>(window.size(), *expected + 1 - produced));
      const uInt given = z.avail_in;
      z.next_out = window.data();
      z.avail_out = room;
      status = inflate(&z, Z_NO_FLUSH);
      produced += room - z.avail_out;
      if (produced > *expected || status != Z_OK || (z.avail_in == given && z.avail_out == room)) break;
    }
    if (produced > *expected || status != Z_OK) break;
  }
  const std::string why = z.msg ? z.msg : "";
  inflateEnd(&z);
  const Header& h = stream->header;
  if (produced > *expected)
    return fmt::format("image is {}x{}, whose rows take {} bytes, but its data inflates to more than that", h.width,
                       h.height, *expected);
  if (status != Z_OK && status != Z_STREAM_END)
    return fmt::format("could not decode image: its data does not inflate ({})", why.empty() ? zError(status) : why);
  return std::nullopt;
}

}  // namespace engine::asset
