#pragma once
// Texts from the server and from other players, as the client keeps them: control characters are
// dropped (a line end would break a line of the screens) and the text is cut to a bound, never
// inside a character. The input is valid UTF-8, as the decoders leave it (valid_text makes it so).
#include <cstddef>
#include <string>
#include <string_view>

namespace brindlemar::net {

// A server's own texts (its version, its chat lines, its refusal texts).
inline constexpr std::size_t kServerTextBytes = 256;
// A player's chat line: what a client lets a player type.
inline constexpr std::size_t kChatLineChars = 100;

// Bytes as text: each sequence that is not UTF-8 becomes U+FFFD.
std::string valid_text(std::string_view bytes);

// At most `max_bytes` bytes.
std::string bounded_bytes(std::string_view text, std::size_t max_bytes);
// At most `max_chars` characters.
std::string bounded_chars(std::string_view text, std::size_t max_chars);

}  // namespace brindlemar::net
