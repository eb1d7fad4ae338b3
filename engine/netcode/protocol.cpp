#include "engine/netcode/protocol.hpp"

#include "engine/netcode/crypto.hpp"

namespace engine::netcode {

void Protocol::finish() {
  ENGINE_CHECK(!finished_, "net: protocol finished twice");
  // Everything that changes how the other end must read our bytes: order, names, delivery, direction.
  Bytes b;
  Writer w(b);
  static constexpr std::string_view kTag = "brindlemar-netcode/1";
  w.text_compact(kTag);
  for (const ChannelEntry& c : channels_) {
    w.u8('C');
    w.text_compact(c.name);
    w.u8(static_cast<std::uint8_t>(c.settings.mode));
    w.u8(static_cast<std::uint8_t>(c.settings.direction));
  }
  for (const MessageEntry& m : messages_) {
    w.u8('M');
    w.text_compact(m.name);
    w.u8(static_cast<std::uint8_t>(m.direction));
  }
  for (const std::string& entry : fingerprint_entries_) {
    w.u8('X');
    w.text_compact(entry);
  }
  fingerprint_ = sha256(b);
  finished_ = true;
}

}  // namespace engine::netcode
