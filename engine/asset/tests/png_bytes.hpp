#pragma once
// PNG files written chunk by chunk, so a test can give one any header, any chunks and any compressed
// data: rows of zeros (filter "none", every sample 0) of a chosen length whatever the header says,
// or the filtered rows as they stand.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace engine::asset::test_support {

struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};

struct PngSpec {
  std::uint32_t width = 1, height = 1;
  std::uint8_t colour = 6, depth = 8, interlace = 0;  // RGBA, 8 bits, not interlaced
  std::size_t zeros = 5;  // bytes of rows the stream inflates to
  bool cgbi = false;      // a CgBI file: the stream is raw deflate without the zlib header
  std::size_t pieces = 1;  // IDAT chunks the stream is cut into
  std::string stream;      // when not empty, the compressed data as it stands
  std::uint32_t claimed = 0;  // when not 0, the length the last IDAT chunk claims, whatever it holds
  std::vector<std::uint8_t> rows;  // when not empty, the filtered rows the stream inflates to, not zeros
  std::vector<std::uint8_t> header;  // when not empty, the IHDR chunk's data as it stands
  std::vector<std::uint8_t> palette = {10, 20, 30, 40, 50, 60};  // PLTE, written for a palette image
  std::vector<PngChunk> before_data;  // chunks between the palette and the image data
  std::string bad_crc;                // the chunk whose CRC is written one off
};

inline void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void png_chunk(std::vector<std::uint8_t>& out, const std::string& type, const std::vector<std::uint8_t>& data,
                      bool bad_crc = false) {
  put_be32(out, static_cast<std::uint32_t>(data.size()));
  std::vector<std::uint8_t> typed(type.begin(), type.end());
  typed.insert(typed.end(), data.begin(), data.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_be32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))) + bad_crc);
}

inline std::string deflated(std::vector<Bytef> data, bool with_zlib_header) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, with_zlib_header ? 15 : -15, 8, Z_DEFAULT_STRATEGY);
  std::vector<Bytef> out(deflateBound(&z, static_cast<uLong>(data.size())));
  z.next_in = data.data();
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  const std::size_t size = out.size() - z.avail_out;
  deflateEnd(&z);
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
}

inline std::string deflated_zeros(std::size_t count, bool with_zlib_header) {
  return deflated(std::vector<Bytef>(count, 0), with_zlib_header);
}

inline std::vector<std::uint8_t> png_of(const PngSpec& spec) {
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  const auto chunk = [&](const std::string& type, const std::vector<std::uint8_t>& data) {
    png_chunk(out, type, data, type == spec.bad_crc);
  };
  if (spec.cgbi) chunk("CgBI", {0x50, 0x00, 0x20, 0x06});
  std::vector<std::uint8_t> header = spec.header;
  if (header.empty()) {
    put_be32(header, spec.width);
    put_be32(header, spec.height);
    header.insert(header.end(), {spec.depth, spec.colour, 0, 0, spec.interlace});
  }
  chunk("IHDR", header);
  if (spec.colour == 3) chunk("PLTE", spec.palette);
  for (const PngChunk& c : spec.before_data) chunk(c.type, c.data);
  const std::string stream = !spec.stream.empty() ? spec.stream
                             : !spec.rows.empty() ? deflated({spec.rows.begin(), spec.rows.end()}, !spec.cgbi)
                                                  : deflated_zeros(spec.zeros, !spec.cgbi);
  // Cut unevenly, so that the zlib header itself may be split.
  const std::size_t first = spec.pieces > 1 ? 1 : stream.size();
  std::size_t at = 0;
  for (std::size_t i = 0; i < spec.pieces; ++i) {
    const std::size_t n = i + 1 == spec.pieces ? stream.size() - at
                          : i == 0             ? first
                                               : (stream.size() - first) / (spec.pieces - 1);
    const std::size_t start = out.size();
    chunk("IDAT", std::vector<std::uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(at),
                                            stream.begin() + static_cast<std::ptrdiff_t>(at + n)));
    if (spec.claimed && i + 1 == spec.pieces) {
      std::vector<std::uint8_t> length;
      put_be32(length, spec.claimed);
      std::copy(length.begin(), length.end(), out.begin() + static_cast<std::ptrdiff_t>(start));
    }
    at += n;
  }
  chunk("IEND", {});
  return out;
}

}  // namespace engine::asset::test_support
