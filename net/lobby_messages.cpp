/*
 * Encodes and decodes lobby settings on their own, using the same field codec as the messages that
 * carry them.
 */
#include "net/lobby_messages.hpp"

namespace brindlemar::net {

void encode_settings(const LobbySettings& settings, Bytes& out) {
  Writer w(out);
  MessageField<LobbySettings>::write(w, settings);
}

std::optional<LobbySettings> decode_settings(ByteSpan bytes) {
  Reader r(bytes);
  LobbySettings settings;
  MessageField<LobbySettings>::read(r, settings);
  // Tested after the whole read, so half-read settings never get out.
  if (!r.ok()) return std::nullopt;
  return settings;
}

}  // namespace brindlemar::net
