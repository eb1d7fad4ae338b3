#pragma once
// UTF-8 decoding and encoding shared by every text reader and writer.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Decodes the sequence at text[pos]. On success returns the code point and advances pos; on an
// invalid sequence (overlong, surrogate, above U+10FFFF, truncated) returns nothing and advances
// pos past the maximal invalid prefix (at least one byte).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// Appends the encoding of a code point (the caller passes a valid scalar value).
void append_utf8(std::string& out, char32_t cp);

}  // namespace core
