/*
 * Reads a client's hello so that a peer on another protocol version can still be identified. The
 * version number and version text are decoded first, and the remaining fields follow when both
 * match what this build expects.
 */
#include "net/hello.hpp"

#include "net/received_text.hpp"

namespace brindlemar::net {

namespace {

constexpr auto& kHelloFields = WireFields<ClientHello>::members;
// read_after_version skips two members by index, so reordering the wire fields must break the
// build here.
static_assert(std::get<0>(kHelloFields) == &ClientHello::protocol_version &&
                  std::get<1>(kHelloFields) == &ClientHello::client_version,
              "the hello opens with the protocol version and the version text");

// The fields after the version text, in wire order.
template <std::size_t... I>
void read_after_version(Reader& r, ClientHello& h, std::index_sequence<I...>) {
  // The comma fold runs left to right, which keeps wire order.
  const auto read = [&](auto member) { MessageField<std::decay_t<decltype(h.*member)>>::read(r, h.*member); };
  (read(std::get<I + 2>(kHelloFields)), ...);
}

}  // namespace

std::optional<ClientHello> read_client_hello(Reader& r) {
  ClientHello h;
  MessageField<std::uint64_t>::read(r, h.protocol_version);
  const std::uint64_t length = r.compact_varint(VarWidth::U64);
  // Checked before the cast, since a 64-bit length could shrink in a narrower size_t.
  if (r.ok() && length > r.remaining()) r.fail(DecodeError::InvalidValue);
  const ByteSpan version = r.bytes(static_cast<std::size_t>(length));
  if (!r.ok()) return std::nullopt;
  const std::string_view bytes(reinterpret_cast<const char*>(version.data()), version.size());
  h.version_is_text = engine::netcode::is_valid_utf8(version);
  h.client_version = h.version_is_text ? std::string(bytes) : valid_text(bytes);
  // Another version may lay out the rest otherwise; what it is, is all a refusal needs.
  if (is_other_version(h)) return h;
  // With five fields the sequence is 0 to 2, reading members 2 to 4.
  read_after_version(r, h, std::make_index_sequence<std::tuple_size_v<std::decay_t<decltype(kHelloFields)>> - 2>{});
  if (!r.ok()) return std::nullopt;
  return h;
}

// Malformed version text counts as another version even when the number matches.
bool is_other_version(const ClientHello& hello) {
  return hello.protocol_version != kProtocolVersion || !hello.version_is_text;
}

engine::netcode::MessageCodec<ClientHello> client_hello_codec() {
  return {[](const ClientHello& h, Writer& w) { write_body(h, w); }, &read_client_hello};
}

}  // namespace brindlemar::net
