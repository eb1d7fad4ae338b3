#pragma once
// JPEG files for the tests: written by libjpeg's own encoder from flat blocks of colour, in any of its
// codings (Huffman or arithmetic, sequential or progressive, any scan script) with any markers first;
// or put together segment by segment where no encoder would write them (frames without scans).
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <cstdint>
#include <string>
#include <vector>

namespace engine::asset::test_support {

struct JpegMarker {
  int code;  // JPEG_APP0 + n, JPEG_COM
  std::string data;
};

struct JpegSpec {
  std::uint32_t width = 16, height = 8;
  // Samples row by row, `components` to a pixel (1 grey, 3 RGB, 4 CMYK).
  std::vector<std::uint8_t> samples;
  int components = 3;
  bool arithmetic = false;
  bool progressive = false;
  std::vector<jpeg_scan_info> scans;  // when not empty, the scan script as it stands
  bool jfif = true;                   // the JFIF segment libjpeg writes first
  bool adobe = false;                 // libjpeg's Adobe segment
  bool ycck = false;                  // four components stored as YCCK, as image editors save CMYK
  std::vector<JpegMarker> markers;    // written right after SOI and libjpeg's own segments
};

// `width` x `height` pixels of `left` on the left half and `right` on the right, in whole 8x8 blocks
// so that quality 100 and no subsampling give them back exactly.
inline std::vector<std::uint8_t> halves(std::uint32_t width, std::uint32_t height,
                                        const std::vector<std::uint8_t>& left, const std::vector<std::uint8_t>& right) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto& colour = x < width / 2 ? left : right;
      out.insert(out.end(), colour.begin(), colour.end());
    }
  return out;
}

inline std::vector<std::uint8_t> jpeg_of(const JpegSpec& spec) {
  jpeg_compress_struct c{};
  jpeg_error_mgr errors{};
  c.err = jpeg_std_error(&errors);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = spec.width;
  c.image_height = spec.height;
  c.input_components = spec.components;
  c.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&c);
  if (spec.ycck) jpeg_set_colorspace(&c, JCS_YCCK);
  jpeg_set_quality(&c, 100, TRUE);
  for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  c.arith_code = spec.arithmetic ? TRUE : FALSE;
  if (spec.progressive) jpeg_simple_progression(&c);
  if (!spec.scans.empty()) {
    c.scan_info = spec.scans.data();
    c.num_scans = static_cast<int>(spec.scans.size());
  }
  c.write_JFIF_header = spec.jfif ? TRUE : FALSE;
  c.write_Adobe_marker = spec.adobe ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  for (const JpegMarker& m : spec.markers)
    jpeg_write_marker(&c, m.code, reinterpret_cast<const JOCTET*>(m.data.data()), static_cast<unsigned>(m.data.size()));
  const std::size_t stride = std::size_t{spec.width} * static_cast<std::size_t>(spec.components);
  std::vector<std::uint8_t> row;
  while (c.next_scanline < c.image_height) {
    row.assign(spec.samples.begin() + static_cast<std::ptrdiff_t>(c.next_scanline * stride),
               spec.samples.begin() + static_cast<std::ptrdiff_t>((c.next_scanline + 1) * stride));
    JSAMPROW line = row.data();
    jpeg_write_scanlines(&c, &line, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&c);
  std::free(buffer);
  return out;
}

// A segment: its marker, then its data behind their length.
inline void jpeg_segment(std::vector<std::uint8_t>& out, std::uint8_t marker, const std::vector<std::uint8_t>& data) {
  const std::size_t length = data.size() + 2;
  out.insert(out.end(), {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
  out.insert(out.end(), data.begin(), data.end());
}

// SOI, a quantisation table of ones and a progressive frame of `components` components sampled 1x1,
// `side` x `side`; the caller adds the scans and the end.
inline std::vector<std::uint8_t> progressive_frame(std::uint16_t side, std::uint8_t components) {
  std::vector<std::uint8_t> out = {0xFF, 0xD8};
  std::vector<std::uint8_t> table(65, 1);
  table[0] = 0;
  jpeg_segment(out, 0xDB, table);
  const auto hi = static_cast<std::uint8_t>(side >> 8), lo = static_cast<std::uint8_t>(side);
  std::vector<std::uint8_t> frame = {8, hi, lo, hi, lo, components};
  for (std::uint8_t c = 1; c <= components; ++c) frame.insert(frame.end(), {c, 0x11, 0});
  jpeg_segment(out, 0xC2, frame);
  return out;
}

// A DC Huffman table of one code, and a first DC scan of component `id` sending a difference of 0
// for each of `blocks` blocks.
inline void dc_scan(std::vector<std::uint8_t>& out, std::uint8_t id, std::size_t blocks) {
  std::vector<std::uint8_t> table = {0x00, 1};
  table.resize(17, 0);
  table.push_back(0);
  jpeg_segment(out, 0xC4, table);
  jpeg_segment(out, 0xDA, {1, id, 0x00, 0, 0, 0});
  // One 0 bit a block, padded with ones.
  std::vector<std::uint8_t> bits((blocks + 7) / 8, 0);
  if (blocks % 8) bits.back() = static_cast<std::uint8_t>(0xFF >> (blocks % 8));
  out.insert(out.end(), bits.begin(), bits.end());
}

inline void jpeg_end(std::vector<std::uint8_t>& out) { out.insert(out.end(), {0xFF, 0xD9}); }

}  // namespace engine::asset::test_support
