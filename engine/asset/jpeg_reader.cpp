#include "engine/asset/jpeg_reader.hpp"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <fmt/format.h>
#include <jerror.h>
#include <jpeglib.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace engine::asset {
namespace {

// Faults found in libjpeg's handlers that are ours to name.
enum class OwnFault { None, TooManyScans, NoRows };

// All that libjpeg's handlers touch: plain data only, since a fault longjmps across them.
struct JpegRead {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  const std::uint8_t* data;
  std::size_t size;
  // Once every row is out, a missing end marker is only a warning.
  bool finishing;
  std::uint8_t* out;
  std::size_t stride;
  OwnFault own;
  int fault_code;  // libjpeg's message code, when not our own
  std::size_t fault_at;
  char fault[256];
  char warnings[512];
};

std::size_t position(const JpegRead& read) {
  return read.info.src ? static_cast<std::size_t>(read.info.src->next_input_byte - read.data) : 0;
}

[[noreturn]] void fail(JpegRead& read, OwnFault own, int code, const char* text) {
  read.own = own;
  read.fault_code = code;
  read.fault_at = position(read);
  std::snprintf(read.fault, sizeof read.fault, "%s", text);
  std::longjmp(read.jump, 1);
}

void on_error(j_common_ptr common) {
  auto& read = *static_cast<JpegRead*>(common->client_data);
  char text[JMSG_LENGTH_MAX];
  common->err->format_message(common, text);
  fail(read, OwnFault::None, common->err->msg_code, text);
}

void on_message(j_common_ptr common, int level) {
  if (level >= 0) return;  // trace messages
  auto& read = *static_cast<JpegRead*>(common->client_data);
  char text[JMSG_LENGTH_MAX];
  common->err->format_message(common, text);
  // libjpeg pretends the file ended there and decodes the rest as grey.
  if (common->err->msg_code == JWRN_JPEG_EOF && !read.finishing) fail(read, OwnFault::None, JWRN_JPEG_EOF, text);
  const std::size_t used = std::strlen(read.warnings);
  std::snprintf(read.warnings + used, sizeof read.warnings - used, "%s%s", used ? "; " : "", text);
}

// Called as each stretch of input is taken in, so a scan past the limit is refused as it starts.
void on_progress(j_common_ptr common) {
  auto& read = *static_cast<JpegRead*>(common->client_data);
  if (read.info.input_scan_number > kMaxJpegScans) fail(read, OwnFault::TooManyScans, 0, "");
}

void create(JpegRead& read) {
  jpeg_create_decompress(&read.info);  // clears all but the error handler and the context
  read.info.progress = &read.progress;
  read.info.mem->max_memory_to_use = kMaxJpegWorkingBytes;
  jpeg_mem_src(&read.info, read.data, static_cast<unsigned long>(read.size));
}

void header(JpegRead& read) { jpeg_read_header(&read.info, TRUE); }

bool four_components(const JpegRead& read) {
  return read.info.jpeg_color_space == JCS_CMYK || read.info.jpeg_color_space == JCS_YCCK;
}

// A progressive file takes in every scan here.
void start(JpegRead& read) {
  read.info.out_color_space = four_components(read) ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&read.info);
}

void rows(JpegRead& read) {
  while (read.info.output_scanline < read.info.output_height) {
    JSAMPROW lines[4];
    const JDIMENSION at = read.info.output_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(4, read.info.output_height - at);
    for (JDIMENSION i = 0; i < count; ++i) lines[i] = read.out + std::size_t{at + i} * read.stride;
    if (jpeg_read_scanlines(&read.info, lines, count) == 0) fail(read, OwnFault::NoRows, 0, "");
  }
  read.finishing = true;
  jpeg_finish_decompress(&read.info);
}

// The one frame libjpeg longjmps to; it and every frame above it up to libjpeg hold plain data only.
bool guarded(JpegRead& read, void (*step)(JpegRead&)) {
  if (setjmp(read.jump)) return false;
  step(read);
  return true;
}

LoadError refusal(const JpegRead& read) {
  const auto& info = read.info;
  if (read.own == OwnFault::TooManyScans)
    return LoadError{fmt::format(
        "could not decode image: JPEG scan {} at byte {}: more than the {} scans a JPEG may have",
        info.input_scan_number, read.fault_at, kMaxJpegScans)};
  if (read.own == OwnFault::NoRows)
    return LoadError{fmt::format(
        "could not decode image: JPEG at byte {}: the decoder gave no more rows after row {} of {}", read.fault_at,
        info.output_scanline, info.output_height)};
  if (read.fault_code == JERR_NO_BACKING_STORE)
    return LoadError{fmt::format(
        "could not decode image: JPEG of {}x{} in {} components needs more working memory than the {} MiB one may "
        "take (a progressive or multi-scan file keeps every coefficient)",
        info.image_width, info.image_height, info.num_components, kMaxJpegWorkingBytes >> 20)};
  if (read.fault_code == JWRN_JPEG_EOF)
    return LoadError{fmt::format("could not decode image: JPEG is cut short at byte {} ({})", read.size, read.fault)};
  std::string why = fmt::format("could not decode image: JPEG at byte {}: {}", read.fault_at, read.fault);
  if (*read.warnings) why += fmt::format(" ({})", read.warnings);
  return LoadError{std::move(why)};
}

struct JpegReadGuard {
  JpegRead& read;
  ~JpegReadGuard() { jpeg_destroy_decompress(&read.info); }
};

// libjpeg's handlers, with the read as their context.
void prepare(JpegRead& read, std::span<const std::uint8_t> jpeg) {
  read.data = jpeg.data();
  read.size = jpeg.size();
  read.info.err = jpeg_std_error(&read.errors);
  read.errors.error_exit = on_error;
  read.errors.emit_message = on_message;
  read.progress.progress_monitor = on_progress;
  read.info.client_data = &read;
}

// stb_image's rounded product of two 0..255 values.
std::uint8_t scaled(std::uint8_t x, std::uint8_t y) {
  const unsigned t = unsigned{x} * y + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

}  // namespace

LoadResult<ImageSize> jpeg_size(std::span<const std::uint8_t> jpeg) {
  JpegRead read{};
  prepare(read, jpeg);
  JpegReadGuard guard{read};
  if (!guarded(read, create) || !guarded(read, header)) return refusal(read);
  return ImageSize{read.info.image_width, read.info.image_height};
}

LoadResult<render::Image> jpeg_image(std::span<const std::uint8_t> jpeg, SizeCheck admit) {
  JpegRead read{};
  prepare(read, jpeg);
  JpegReadGuard guard{read};
  if (!guarded(read, create) || !guarded(read, header)) return refusal(read);
  if (auto refused = admit(ImageSize{read.info.image_width, read.info.image_height})) return std::move(*refused);
  if (!guarded(read, start)) return refusal(read);
  // libjpeg decodes a component it never had a scan of as flat grey.
  if (read.info.progressive_mode)
    for (int c = 0; c < read.info.num_components; ++c)
      if (read.info.coef_bits[c][0] < 0)
        return LoadError{fmt::format(
            "could not decode image: JPEG component {} of {} has no scan: the progressive file never sends its DC "
            "coefficients",
            c + 1, read.info.num_components)};
  render::Image image;
  image.width = read.info.output_width;
  image.height = read.info.output_height;
  image.data.resize(ImageSize{image.width, image.height}.decoded_bytes());
  read.out = image.data.data();
  read.stride = std::size_t{image.width} * 4;
  if (!guarded(read, rows)) return refusal(read);
  if (four_components(read))
    for (std::size_t i = 0; i < image.data.size(); i += 4) {
      std::uint8_t* p = image.data.data() + i;
      p[0] = scaled(p[0], p[3]), p[1] = scaled(p[1], p[3]), p[2] = scaled(p[2], p[3]), p[3] = 0xFF;
    }
  if (*read.warnings) spdlog::debug("asset: JPEG decoded with warnings: {}", read.warnings);
  return image;
}

}  // namespace engine::asset
