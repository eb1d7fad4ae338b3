#pragma once
// Internal helpers shared by the text parsers, the formatters and the JSON reader and writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace core::detail {

// Decodes the UTF-8 sequence at text[pos]. On success returns the code point and advances pos;
// on an invalid sequence (overlong, surrogate, above U+10FFFF, truncated) returns nullopt and
// advances pos past the maximal invalid prefix (at least one byte).
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

// Converts a decimal float already validated by the caller's grammar ("inf"/"nan" included, no
// leading "+"). Overflow gives a signed infinity and underflow a signed zero, like a correctly
// rounded reader with unbounded exponent range.
float decimal_to_f32(std::string_view token);
double decimal_to_f64(std::string_view token);

}  // namespace core::detail
