/*
 * Parses numbers and, on failure, picks the reason from checks made around the parse itself.
 */
#include "client/diagnostics/number_errors.hpp"

#include "core/text_num.hpp"

namespace brindlemar::client::diagnostics {

engine::Result<float, std::string> parse_float_reason(std::string_view text) {
  if (text.empty()) return engine::fail(std::string("cannot parse float from empty string"));
  if (const auto v = core::parse_f32(text)) return *v;
  return engine::fail(std::string("invalid float literal"));
}

engine::Result<std::uint8_t, std::string> parse_u8_reason(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (text.empty()) return engine::fail(std::string("cannot parse integer from empty string"));
  // A lone "+" ends here: the text is not empty but holds no digit.
  if (digits.empty()) return engine::fail(std::string("invalid digit found in string"));
  for (char c : digits)
    if (c < '0' || c > '9') return engine::fail(std::string("invalid digit found in string"));
  // Only digits after an optional plus get this far, so a failed parse is reported as too large,
  // as for 256.
  if (const auto v = core::parse_uint<std::uint8_t>(text)) return *v;
  return engine::fail(std::string("number too large to fit in target type"));
}

}  // namespace brindlemar::client::diagnostics
