#pragma once
// The combat log's lines: at most three, newest first, each living five seconds and fading in its
// last half second.
#include <deque>
#include <string>

namespace brindlemar::client {

inline constexpr std::size_t kChatLines = 3;
inline constexpr std::size_t kChatLineChars = 50;
inline constexpr float kChatLineLife = 5.0f;

struct ChatLogEntry {
  std::string text;
  float life = kChatLineLife;
  friend bool operator==(const ChatLogEntry&, const ChatLogEntry&) = default;
};

// Resource; index 0 is the newest line.
struct ChatLog {
  std::deque<ChatLogEntry> lines;

  // Adds a line cut to its first 50 characters (never inside one); an empty text adds nothing.
  void push(std::string text);
  // Ages every line by `dt` seconds and drops those with no life left.
  void tick(float dt);
};

// The first `count` characters (code points) of UTF-8 text.
std::string first_chars(std::string_view text, std::size_t count);

// A line's opacity: 1 until its last half second, then down to 0.
float line_alpha(float life);

}  // namespace brindlemar::client
