#pragma once
// Internal helpers shared by the text parsers, the formatters and the JSON reader and writer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/utf8.hpp"

namespace core::detail {

using core::decode_utf8;

// Converts a decimal float already validated by the caller's grammar ("inf"/"nan" included, no
// leading "+"). Overflow gives a signed infinity and underflow a signed zero, like a correctly
// rounded reader with unbounded exponent range.
float decimal_to_f32(std::string_view token);
double decimal_to_f64(std::string_view token);

}  // namespace core::detail
