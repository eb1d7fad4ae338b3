// libFuzzer target: replication batches as a client receives them. The input is a series of
// encoded batches; each one that decodes must encode back to bytes that decode to the same batch,
// and is then applied to a client app of the toy game (spawns, component writes with entity
// mapping, removals, despawns). Every input starts from an empty link.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/app/app.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/replication.hpp"
#include "engine/netcode/testing/toy_game.hpp"

using namespace engine;
using namespace engine::netcode;

namespace {

struct ClientWorld {
  MemoryNetwork network;
  app::App app;
  ecs::Entity link;

  ClientWorld() {
    app.add_plugins(NetClientPlugin{}, testing::ToyProtocolPlugin{});
    link = spawn_client_link(app.world(), network.open(Address::ipv4(10, 0, 0, 2, 5000)));
  }
};

ClientWorld& client() {
  static ClientWorld* c = new ClientWorld;
  return *c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ClientWorld& c = client();
  Reader in(ByteSpan(data, size));
  while (!in.at_end()) {
    const std::size_t before = in.remaining();
    const auto batch = decode_batch(in);
    if (!batch || !in.ok()) break;
    Bytes again;
    Writer w(again);
    encode_batch(*batch, w);
    Reader back(again);
    const auto reread = decode_batch(back);
    if (!reread || !(*reread == *batch) || !back.at_end()) std::abort();
    apply_replication_batch(c.app.world(), c.link, *batch);
    if (in.remaining() >= before) break;
  }
  drop_replicated(c.app.world(), c.link);
  return 0;
}
