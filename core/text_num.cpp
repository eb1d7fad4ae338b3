#include "core/text_num.hpp"

#include <charconv>
#include <cstdint>
#include <limits>

#include "core/detail/text.hpp"
#include "engine/base/fatal.hpp"

namespace core {
namespace detail {


namespace {

// Decimal exponent of the leading significant digit: 0 for 1.5, -3 for 0.0012, 5 for 1e5.
// Saturated far beyond any float range, so huge exponent texts cannot overflow.
std::int64_t leading_digit_exponent(std::string_view token) {
  constexpr std::int64_t kCap = std::int64_t{1} << 40;
  std::size_t i = 0;
  if (i < token.size() && (token[i] == '-' || token[i] == '+')) ++i;
  std::int64_t lead = 0;
  bool found = false, after_point = false;
  std::int64_t int_digits_after_lead = 0, frac_zeros = 0;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    const char c = token[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!found && c != '0') {
      found = true;
      if (after_point) lead = -(frac_zeros + 1);
    } else if (!found && after_point) {
      ++frac_zeros;
    }
    if (found && !after_point) ++int_digits_after_lead;
  }
  if (found && int_digits_after_lead > 0) lead = int_digits_after_lead - 1;
  std::int64_t exp = 0;
  bool negative = false;
  if (i < token.size()) {
    ++i;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    for (; i < token.size(); ++i) exp = std::min(kCap, exp * 10 + (token[i] - '0'));
  }
  return lead + (negative ? -exp : exp);
}

template <class F>
F decimal_to(std::string_view token) {
  F value{};
  const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec == std::errc::result_out_of_range) {
    const bool negative = !token.empty() && token.front() == '-';
    const F magnitude =
        leading_digit_exponent(token) >= 0 ? std::numeric_limits<F>::infinity() : F(0);
    return negative ? -magnitude : magnitude;
  }
  if (ec != std::errc{} || ptr != token.data() + token.size())
    engine::fatal_invariant("decimal_to: token was not validated");
  return value;
}

}  // namespace

float decimal_to_f32(std::string_view token) { return decimal_to<float>(token); }
double decimal_to_f64(std::string_view token) { return decimal_to<double>(token); }

}  // namespace detail

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

namespace {

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sign? (inf | infinity | nan | (digits ["." digits?] | "." digits) [(e|E) sign? digits])
bool float_grammar(std::string_view s) {
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
  if (equals_ignoring_case(s, "inf") || equals_ignoring_case(s, "infinity") ||
      equals_ignoring_case(s, "nan"))
    return true;
  std::size_t i = 0, digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t exp_start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    if (i == exp_start) return false;
  }
  return i == s.size();
}

// from_chars refuses a leading "+"; the grammar has been checked, so dropping it is safe.
std::string_view without_plus(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  return s;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (!detail::decode_utf8(text, pos)) return false;
  return true;
}

std::optional<std::string_view> trim_white_space(std::string_view text) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const auto cp = detail::decode_utf8(text, pos);
    if (!cp) return std::nullopt;
    if (is_white_space(*cp)) continue;
    if (begin == text.size()) begin = start;
    end = pos;
  }
  if (begin >= end) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

std::optional<float> parse_f32(std::string_view text) {
  if (!float_grammar(text)) return std::nullopt;
  return detail::decimal_to_f32(without_plus(text));
}

std::optional<double> parse_f64(std::string_view text) {
  if (!float_grammar(text)) return std::nullopt;
  return detail::decimal_to_f64(without_plus(text));
}

std::optional<bool> parse_switch(std::string_view text) {
  if (text == "0") return false;
  if (text == "1") return true;
  return std::nullopt;
}

}  // namespace core
