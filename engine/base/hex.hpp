#pragma once
// One hexadecimal digit, either case, for the readers of escapes and key files.

namespace engine {

// The digit's value, or -1 for a character that is not a hex digit.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace engine
