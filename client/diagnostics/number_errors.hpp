#pragma once
// The knobs' numbers with the reason a text is not one, for the refusal that quotes it.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/result.hpp"

namespace brindlemar::client::diagnostics {

// A decimal 32-bit float as core::parse_f32 reads it (whole text, no trimming; "inf" and "nan" too).
engine::Result<float, std::string> parse_float_reason(std::string_view text);
// An optional "+", then decimal digits that fit in 0 to 255.
engine::Result<std::uint8_t, std::string> parse_u8_reason(std::string_view text);

}  // namespace brindlemar::client::diagnostics
