/*
 * Copies text one decoded character at a time: valid_text replaces what does not decode, while the
 * two bounded functions share a loop that drops control characters and stops at a limit.
 */
#include "net/received_text.hpp"

#include "core/utf8.hpp"

namespace brindlemar::net {

namespace {

bool control_char(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Appends the kept characters while both bounds hold.
std::string bounded(std::string_view text, std::size_t max_bytes, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < text.size() && chars < max_chars;) {
    const std::size_t start = pos;
    // The loop has no step of its own: decode_utf8 must move pos on, even when it fails.
    const auto c = core::decode_utf8(text, pos);
    if (!c || control_char(*c)) continue;
    // Stops instead of skipping, so nothing later slips in: with max_bytes 4, three ASCII letters
    // and a two-byte character give the three letters, as 3 + 2 > 4.
    if (out.size() + (pos - start) > max_bytes) break;
    out.append(text.substr(start, pos - start));
    ++chars;
  }
  return out;
}

}  // namespace

std::string valid_text(std::string_view bytes) {
  std::string out;
  for (std::size_t pos = 0; pos < bytes.size();) {
    const std::size_t start = pos;
    if (core::decode_utf8(bytes, pos)) {
      out.append(bytes.substr(start, pos - start));
    } else {
      core::append_utf8(out, 0xFFFD);
    }
  }
  return out;
}

std::string bounded_bytes(std::string_view text, std::size_t max_bytes) {
  return bounded(text, max_bytes, std::string_view::npos);
}

std::string bounded_chars(std::string_view text, std::size_t max_chars) {
  return bounded(text, std::string_view::npos, max_chars);
}

}  // namespace brindlemar::net
