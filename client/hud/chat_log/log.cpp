/*
 * Keeps the combat log short: new lines enter at the front, surplus ones leave at the back, and
 * ageing removes the spent ones.
 */
#include "client/hud/chat_log/log.hpp"

#include <algorithm>

namespace brindlemar::client {

std::string first_chars(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; end < text.size() && n < count; ++n) {
    ++end;
    // Continuation bytes belong to the character before them.
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return std::string(text.substr(0, end));
}

void ChatLog::push(std::string text) {
  if (text.empty()) return;
  lines.push_front(ChatLogEntry{first_chars(text, kChatLineChars), kChatLineLife});
  while (lines.size() > kChatLines) lines.pop_back();
}

void ChatLog::tick(float dt) {
  for (ChatLogEntry& e : lines) e.life -= dt;
  std::erase_if(lines, [](const ChatLogEntry& e) { return e.life <= 0.0f; });
}

// Doubling makes the fade last half a second: 0.5 s left gives 1, 0.25 s gives 0.5, and the clamp
// holds longer lives at 1.
float line_alpha(float life) { return std::clamp(2.0f * life, 0.0f, 1.0f); }

}  // namespace brindlemar::client
