#pragma once
// The input of netcode_link_pair_fuzz, one record after another, and a writer for its seeds. Each
// record is an operation byte (taken modulo the number of operations) and its operands:
//   Send      side, what (0 a Text, 1 a Blob, 2 a Numbered on the unreliable channel, 3 a Text on
//             the client's own channel), u16 size of a Blob or Text
//   Deliver   -                      the oldest datagram in flight reaches its end
//   Drop      -                      it is lost
//   Duplicate -                      it arrives twice
//   Hold      -                      it goes to the back of the wire
//   Time      ms (u8)                both ends ping and build their packets
//   Forge     side, u16 length, bytes  a datagram of its own for that end
//   Pings     side, u16 count        a datagram of that many pings (what fits one), for that end
//   Fragment  side, u16 id, u16 index, u16 count, u16 length  one fragment entry of the reliable
//             channel holding length zero bytes, for that end
// Side bit 0 is the client's end. An operand cut short by the end of the input ends the run.
#include <cstdint>

#include "engine/netcode/bytes.hpp"

namespace engine::netcode::fuzz {

enum class Op : std::uint8_t { Send, Deliver, Drop, Duplicate, Hold, Time, Forge, Pings, Fragment, Count };
enum class What : std::uint8_t { Text, Blob, Numbered, UpText, Count };

class Script {
 public:
  Script& send(bool server, What what, std::uint16_t size = 0) {
    op(Op::Send);
    w_.u8(server ? 1 : 0);
    w_.u8(static_cast<std::uint8_t>(what));
    w_.u16_le(size);
    return *this;
  }
  Script& deliver(int n = 1) { return repeat(Op::Deliver, n); }
  Script& drop() { return repeat(Op::Drop, 1); }
  Script& duplicate() { return repeat(Op::Duplicate, 1); }
  Script& hold() { return repeat(Op::Hold, 1); }
  Script& time(std::uint8_t ms) {
    op(Op::Time);
    w_.u8(ms);
    return *this;
  }
  Script& forge(bool server, ByteSpan datagram) {
    op(Op::Forge);
    w_.u8(server ? 1 : 0);
    w_.u16_le(static_cast<std::uint16_t>(datagram.size()));
    w_.bytes(datagram);
    return *this;
  }
  Script& pings(bool server, std::uint16_t count) {
    op(Op::Pings);
    w_.u8(server ? 1 : 0);
    w_.u16_le(count);
    return *this;
  }
  Script& fragment(bool server, std::uint16_t id, std::uint16_t index, std::uint16_t count, std::uint16_t length) {
    op(Op::Fragment);
    w_.u8(server ? 1 : 0);
    for (const std::uint16_t v : {id, index, count, length}) w_.u16_le(v);
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  void op(Op o) { w_.u8(static_cast<std::uint8_t>(o)); }
  Script& repeat(Op o, int n) {
    for (int i = 0; i < n; ++i) op(o);
    return *this;
  }
  Bytes bytes_;
  Writer w_{bytes_};
};

}  // namespace engine::netcode::fuzz
