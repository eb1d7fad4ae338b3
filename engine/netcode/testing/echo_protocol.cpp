#include "engine/netcode/testing/echo_protocol.hpp"

namespace engine::netcode::testing {

void register_echo_protocol(Protocol& p) {
  p.add_channel<ReliableChannel>({ChannelMode::OrderedReliable, Direction::Bidirectional, 5.0f});
  p.add_channel<UnreliableChannel>({ChannelMode::UnorderedUnreliable, Direction::Bidirectional, 2.0f});
  p.add_channel<UpChannel>({ChannelMode::OrderedReliable, Direction::ClientToServer, 10.0f});

  p.add_message<Text>(Direction::Bidirectional,
                      {[](const Text& m, Writer& w) { w.text_compact(m.text); },
                       [](Reader& r) -> std::optional<Text> { return Text{r.text_compact()}; }});
  p.add_message<Numbered>(Direction::Bidirectional,
                          {[](const Numbered& m, Writer& w) { w.compact_varint(m.n); },
                           [](Reader& r) -> std::optional<Numbered> {
                             return Numbered{static_cast<std::uint32_t>(r.compact_varint(VarWidth::U32))};
                           }});
  p.add_message<Blob>(Direction::Bidirectional, {[](const Blob& m, Writer& w) {
                                                   w.compact_varint(m.bytes.size());
                                                   w.bytes(m.bytes);
                                                 },
                                                 [](Reader& r) -> std::optional<Blob> {
                                                   const std::size_t n = r.count_compact(1);
                                                   const ByteSpan b = r.bytes(n);
                                                   return Blob{{b.begin(), b.end()}};
                                                 }});
  p.add_message<EntityRef>(
      Direction::ServerToClient,
      {[](const EntityRef& m, Writer& w) { w.compact_varint(m.entity.to_bits()); },
       [](Reader& r) -> std::optional<EntityRef> {
         return EntityRef{ecs::Entity::from_bits(r.compact_varint(VarWidth::U64))};
       },
       [](EntityRef& m, EntityMap& map) { m.entity = map.to_local(m.entity); }});
  p.add_message<Hello>(Direction::ClientToServer,
                       {[](const Hello& m, Writer& w) { w.text_compact(m.name); },
                        [](Reader& r) -> std::optional<Hello> { return Hello{r.text_compact()}; }});
}

const Protocol& echo_protocol() {
  static const Protocol* p = [] {
    auto* out = new Protocol;
    register_echo_protocol(*out);
    out->finish();
    return out;
  }();
  return *p;
}

}  // namespace engine::netcode::testing
