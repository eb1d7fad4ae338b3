/*
 * Turns the crosshair choice into a small text file and back. Loading reads the bytes, decodes
 * them as UTF-8, trims white space and looks the rest up among the labels; failure at any of these
 * steps gives TeamTint. Saving writes the label through an atomic file write, and what it writes
 * parses back to the same style.
 */
#include "client/hud/crosshair_style.hpp"

#include <spdlog/spdlog.h>

#include <optional>
#include <string>
#include <system_error>

#include "client/base/user_files.hpp"
#include "core/file.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client {

namespace {

// The code points of UTF-8 text; none when the bytes are not UTF-8.
std::optional<std::u32string> decode_utf8(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    // The lead byte's high bits give the sequence length and its low bits start the code point. A
    // stray continuation byte matches no case and rejects the text.
    if (b < 0x80) len = 1, cp = b;
    else if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07;
    else return std::nullopt;
    if (i + len > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: C2 A0 gives 2, then 2 * 64 + 32 = 0xA0, a no-break
      // space that the trimming recognises.
      cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast, indexed by length, rejects overlong forms: C0 80 decodes to 0, below the 0x80 a
    // two-byte sequence must reach. Surrogates and values past the Unicode range are refused too.
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    out.push_back(cp);
    i += len;
  }
  return out;
}

// The code points with Unicode's White_Space property. The byte order mark is not one of them, so
// text that starts with it matches no label.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

CrosshairStyle parse_crosshair(std::string_view content) {
  const auto points = decode_utf8(content);
  if (!points) return CrosshairStyle::TeamTint;
  std::size_t first = 0, last = points->size();
  while (first < last && is_white_space((*points)[first])) ++first;
  while (last > first && is_white_space((*points)[last - 1])) --last;
  // The labels are ASCII: a trimmed text with anything else matches none of them.
  std::string trimmed;
  for (std::size_t i = first; i < last; ++i) {
    if ((*points)[i] >= 0x80) return CrosshairStyle::TeamTint;
    trimmed.push_back(static_cast<char>((*points)[i]));
  }
  // The position of the label becomes the enum value, so kCrosshairLabels must keep the order of
  // the enumerators. Empty or blank content matches nothing here.
  for (std::size_t tag = 0; tag < kCrosshairLabels.size(); ++tag)
    if (trimmed == kCrosshairLabels[tag]) return static_cast<CrosshairStyle>(tag);
  return CrosshairStyle::TeamTint;
}

CrosshairStyle load_crosshair() {
  const auto path = user_file("crosshair");
  if (!path) return CrosshairStyle::TeamTint;
  const auto content = read_user_file(*path);
  return content ? parse_crosshair(*content) : CrosshairStyle::TeamTint;
}

void save_crosshair(CrosshairStyle style) {
  const auto path = user_file("crosshair");
  if (!path) return;
  std::error_code ignored;
  // An error here can be ignored because a folder that is still missing makes the write below
  // fail, and that is logged.
  std::filesystem::create_directories(path->parent_path(), ignored);
  std::string error;
  if (!core::write_file_atomically(*path, crosshair_label(style), error))
    ENGINE_WARN("could not save crosshair colour to {}: {}", path->string(), error);
}

}  // namespace brindlemar::client
