#pragma once
// A networked match in one process: a server app running the game authoritatively and any number of
// client apps, over the in-memory network with a seeded link conditioner on every endpoint, all on
// one virtual clock. Every frame advances the clock by the same step and updates the server, then
// each client, with that step as their frame time.
#include <functional>
#include <memory>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/netcode/clock.hpp"
#include "engine/netcode/crypto.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/transport.hpp"

namespace engine::netcode::testing {

// A transport that owns what it wraps and disturbs what it sends.
class ConditionedTransport final : public Transport {
 public:
  ConditionedTransport(std::unique_ptr<Transport> inner, const Clock& clock, ConditionerSettings settings)
      : inner_(std::move(inner)), conditioner_(*inner_, clock, settings) {}
  bool send(const Address& to, ByteSpan datagram) override { return conditioner_.send(to, datagram); }
  std::optional<std::size_t> receive(Address& from, std::span<std::uint8_t> out) override {
    return conditioner_.receive(from, out);
  }
  Address local_address() const override { return inner_->local_address(); }
  LinkConditioner& conditioner() { return conditioner_; }

 private:
  std::unique_ptr<Transport> inner_;
  LinkConditioner conditioner_;
};

struct NetMatchSetup {
  // Added to the server app after NetServerPlugin: the protocol and the game.
  std::function<void(app::App&)> server;
  // Added to each client app after NetClientPlugin; gets the client's index.
  std::function<void(app::App&, std::size_t)> client;
  // Disturbances of what the server sends and of what each client sends (seeds vary per client).
  ConditionerSettings server_sends;
  ConditionerSettings client_sends;
  NetClientPlugin client_plugin;
  Nanos frame{static_cast<std::int64_t>(app::kFixedStepNs)};
};

class NetMatch {
 public:
  explicit NetMatch(NetMatchSetup setup);
  ~NetMatch();
  NetMatch(const NetMatch&) = delete;
  NetMatch& operator=(const NetMatch&) = delete;

  // A client app that starts connecting at once.
  app::App& add_client(std::uint64_t client_id);

  app::App& server() { return *server_; }
  app::App& client(std::size_t i) { return *clients_.at(i).app; }
  ecs::Entity client_link(std::size_t i) const { return clients_.at(i).link; }
  std::size_t client_count() const { return clients_.size(); }
  VirtualClock& clock() { return *clock_; }
  Nanos frame() const { return setup_.frame; }
  void set_frame(Nanos frame) { setup_.frame = frame; }

  // One frame; a server that does not run says nothing and hears nothing.
  void step(bool run_server = true);
  void steps(int n, bool run_server = true) {
    for (int i = 0; i < n; ++i) step(run_server);
  }
  // Frames in which the server alone runs: what it sends waits at the clients, which read it all in
  // their next frame, as over a link whose packets arrive in bursts.
  void step_server(int n);
  // Steps until pred() holds, at most `max_frames`; true when it held.
  bool step_until(const std::function<bool()>& pred, int max_frames = 600);
  bool all_connected();
  // Steps until every client is connected, its input timeline is in step with the server and
  // `adopted` holds for it (it drives its own player), then 120 frames more, so the corrections of
  // the start are behind. False when that does not come about.
  bool settle(const std::function<bool(app::App& client)>& adopted);

  // What `frames` frames did on each client: the ticks it advanced, its rollbacks and its snaps.
  struct ClientRun {
    std::int32_t ticks = 0;
    std::uint32_t rollbacks = 0;
    std::uint32_t snaps = 0;
  };
  std::vector<ClientRun> run(int frames);

 private:
  struct ClientApp {
    std::unique_ptr<app::App> app;
    ecs::Entity link;
  };

  NetMatchSetup setup_;
  std::shared_ptr<VirtualClock> clock_;
  MemoryNetwork network_;
  Key key_ = Key::random();
  Address server_address_;
  std::unique_ptr<app::App> server_;
  std::vector<ClientApp> clients_;
};

}  // namespace engine::netcode::testing
