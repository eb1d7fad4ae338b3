#include "tools/review_check/check.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/file.hpp"
#include "core/hash.hpp"
#include "core/json.hpp"

namespace brindlemar::tools::review_check {

namespace fs = std::filesystem;

namespace {

std::uint32_t be32(const std::string& b, std::size_t at) {
  return (std::uint32_t{static_cast<unsigned char>(b[at])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

// Bytes per pixel of the colour types with 8-bit samples; 0 for what a screenshot never is.
unsigned bytes_per_pixel(unsigned colour_type) {
  switch (colour_type) {
    case 0: return 1;
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

PngReport fail(std::string text) { return {std::nullopt, std::move(text)}; }

// Walks `value` for objects carrying "path", "bytes" and "sha256" and checks each against its file.
void check_digests(const core::json::Value& value, const fs::path& dir, std::vector<std::string>& findings) {
  if (const auto* object = value.as_object()) {
    const auto* path = object->find("path");
    const auto* bytes = object->find("bytes");
    const auto* sha = object->find("sha256");
    if (path && bytes && sha && path->as_string() && sha->as_string()) {
      fs::path file(*path->as_string());
      if (file.is_relative()) file = dir / file;
      std::string error;
      const auto digest = core::sha256_file_hex(file, error);
      std::error_code ec;
      const auto size = fs::file_size(file, ec);
      if (!digest) findings.push_back(fmt::format("{}: {}", file.string(), error));
      else if (*digest != *sha->as_string()) findings.push_back(fmt::format("{}: digest differs", file.string()));
      else if (ec || !bytes->as_u64() || *bytes->as_u64() != size)
        findings.push_back(fmt::format("{}: size differs", file.string()));
    }
    for (const auto& [key, member] : *object) check_digests(member, dir, findings);
  } else if (const auto* array = value.as_array()) {
    for (const auto& item : *array) check_digests(item, dir, findings);
  }
}

// The lines of a text file, without their line feeds; none when it cannot be read.
std::optional<std::vector<std::string>> text_lines(const fs::path& file) {
  std::string error;
  const auto text = core::read_file(file, error);
  if (!text) return std::nullopt;
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text->size()) {
    const std::size_t end = std::min(text->find('\n', start), text->size());
    out.push_back(text->substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

PngReport decode_png(const fs::path& path) {
  std::string error;
  const auto read = core::read_file(path, error);
  if (!read) return fail("cannot read: " + error);
  const std::string& b = *read;
  if (b.size() < 8 || b.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)) != 0) return fail("no PNG signature");
  std::size_t at = 8;
  std::optional<Size> size;
  unsigned bpp = 0;
  std::string idat;
  bool ended = false;
  while (!ended) {
    if (at + 12 > b.size()) return fail(fmt::format("chunk cut at byte {}", at));
    const std::uint32_t length = be32(b, at);
    if (length > b.size() - at - 12) return fail(fmt::format("chunk at byte {} runs past the end", at));
    const std::string type = b.substr(at + 4, 4);
    const auto* typed = reinterpret_cast<const Bytef*>(b.data() + at + 4);
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), typed, length + 4));
    if (crc != be32(b, at + 8 + length)) return fail(fmt::format("bad CRC in {} chunk", type));
    if (type == "IHDR") {
      if (length != 13) return fail("IHDR of the wrong length");
      size = Size{be32(b, at + 8), be32(b, at + 12)};
      const unsigned depth = static_cast<unsigned char>(b[at + 16]);
      bpp = bytes_per_pixel(static_cast<unsigned char>(b[at + 17]));
      if (depth != 8 || bpp == 0 || b[at + 20] != 0) return fail("not an 8-bit, non-interlaced, non-palette image");
    } else if (type == "IDAT") {
      idat.append(b, at + 8, length);
    } else if (type == "IEND") {
      ended = true;
    }
    at += 12 + length;
  }
  if (at != b.size()) return fail("bytes after IEND");
  if (!size || size->width == 0 || size->height == 0) return fail("no image header");
  const uLongf expected = static_cast<uLongf>(size->height) * (1 + static_cast<uLongf>(size->width) * bpp);
  std::vector<Bytef> raw(expected + 1);  // one spare byte tells a too-long stream apart
  uLongf got = raw.size();
  const int status = uncompress(raw.data(), &got, reinterpret_cast<const Bytef*>(idat.data()), idat.size());
  if (status != Z_OK) return fail(fmt::format("image data does not inflate ({})", zError(status)));
  if (got != expected) return fail(fmt::format("image data inflates to {} bytes, not {}", got, expected));
  for (uLongf row = 0; row < size->height; ++row)
    if (raw[row * (1 + size->width * bpp)] > 4) return fail(fmt::format("bad filter on row {}", row));
  return {size, {}};
}

std::vector<std::string> check_dir(const fs::path& dir, const Expectations& expect) {
  std::vector<std::string> findings;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return {fmt::format("{}: not a directory", dir.string())};
  std::vector<fs::path> pngs;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".png") pngs.push_back(entry.path());
  std::sort(pngs.begin(), pngs.end());
  if (expect.pngs && pngs.size() != *expect.pngs)
    findings.push_back(fmt::format("{} PNG files, expected {}", pngs.size(), *expect.pngs));
  for (const fs::path& png : pngs) {
    const PngReport report = decode_png(png);
    const std::string name = png.filename().string();
    if (!report.size) {
      findings.push_back(fmt::format("{}: {}", name, report.error));
      continue;
    }
    auto special = expect.size_of.find(name);
    if (special == expect.size_of.end()) special = expect.size_of.find(png.stem().string());
    const std::optional<Size> want = special != expect.size_of.end() ? std::optional(special->second) : expect.size;
    if (want && *report.size != *want)
      findings.push_back(fmt::format("{}: {}x{}, expected {}x{}", name, report.size->width, report.size->height,
                                     want->width, want->height));
  }
  // A size named for a file that is not there would otherwise check nothing.
  for (const auto& [shot, size] : expect.size_of) {
    const fs::path file = dir / (fs::path(shot).has_extension() ? shot : shot + ".png");
    if (!fs::is_regular_file(file, ec)) findings.push_back(fmt::format("{}: missing", file.filename().string()));
  }
  for (const std::string& file : expect.files)
    if (!fs::is_regular_file(dir / file, ec)) findings.push_back(fmt::format("{}: missing", file));
  for (const auto& [file, text] : expect.line_has) {
    const auto lines = text_lines(dir / file);
    if (!lines) findings.push_back(fmt::format("{}: cannot be read", file));
    else if (std::none_of(lines->begin(), lines->end(), [&](const std::string& l) { return l.find(text) != l.npos; }))
      findings.push_back(fmt::format("{}: no line holds \"{}\"", file, text));
  }
  for (const auto& [file, count] : expect.lines) {
    const auto lines = text_lines(dir / file);
    if (!lines) findings.push_back(fmt::format("{}: cannot be read", file));
    else if (lines->size() != count) findings.push_back(fmt::format("{}: {} lines, expected {}", file, lines->size(), count));
  }
  if (expect.result) {
    std::string error;
    const auto text = core::read_file(dir / *expect.result, error);
    auto read = core::json::read(text.value_or(""));
    if (!text || !read.value) {
      findings.push_back(fmt::format("{}: not a JSON document", *expect.result));
    } else {
      const auto* object = read.value->as_object();
      const core::json::Value* verdict = object && expect.verdict ? object->find(*expect.verdict) : nullptr;
      if (expect.verdict && !(verdict && verdict->as_bool() && *verdict->as_bool()))
        findings.push_back(fmt::format("{}: \"{}\" is not true", *expect.result, *expect.verdict));
      const core::json::Value* schema = object ? object->find("schema") : nullptr;
      if (expect.schema && !(schema && schema->as_string() && *schema->as_string() == *expect.schema))
        findings.push_back(fmt::format("{}: schema is not \"{}\"", *expect.result, *expect.schema));
      check_digests(*read.value, dir, findings);
    }
  }
  return findings;
}

std::vector<std::string> check_output(const std::string& output, const OutputExpectations& expect) {
  std::vector<std::string> findings;
  for (const std::string& needle : expect.has)
    if (output.find(needle) == std::string::npos) findings.push_back(fmt::format("no output line holds \"{}\"", needle));
  for (const auto& [needle, want] : expect.counts) {
    std::size_t lines = 0;
    for (std::size_t at = 0; at < output.size();) {
      const auto end = output.find('\n', at);
      const std::string_view line(output.data() + at, (end == std::string::npos ? output.size() : end) - at);
      lines += line.find(needle) != std::string_view::npos;
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (lines != want) findings.push_back(fmt::format("{} output lines hold \"{}\", expected {}", lines, needle, want));
  }
  return findings;
}

}  // namespace brindlemar::tools::review_check
