#pragma once
// Number and switch grammars for text from the environment, settings files and command lines.
// Each knob picks its own trimming, range and fallback policy; these are its building blocks.
#include <charconv>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/num.hpp"

namespace core {

bool is_valid_utf8(std::string_view text);

// A character of the Unicode White_Space property.
bool is_white_space(char32_t c);

// Strips Unicode White_Space (not only ASCII) from both ends. Text that is not valid UTF-8 gives
// nullopt, so callers treat it as unset or refused.
std::optional<std::string_view> trim_white_space(std::string_view text);

// Whole text, no trimming: optional sign, then digits with an optional fraction and exponent
// ("5.", ".5", "1e3", "-2.5E-3") or inf, infinity, nan in any letter case. Refuses spaces,
// suffixes, hex and "nan(...)". Out-of-range values give infinity or zero. f32 is read directly,
// not through double.
std::optional<float> parse_f32(std::string_view text);
std::optional<double> parse_f64(std::string_view text);

// One optional leading "+", then one or more decimal digits and nothing else; overflow refuses.
template <Unsigned T>
std::optional<T> parse_uint(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// ASCII letters folded to lower case, every other byte unchanged: how typed names are matched.
inline std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Exactly "0" (false) or "1" (true); anything else, "00", " 0" and "false" included, is nullopt.
std::optional<bool> parse_switch(std::string_view text);

}  // namespace core
