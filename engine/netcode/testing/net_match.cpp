#include "engine/netcode/testing/net_match.hpp"

namespace engine::netcode::testing {

NetMatch::NetMatch(NetMatchSetup setup)
    : setup_(std::move(setup)), clock_(std::make_shared<VirtualClock>()),
      server_address_(Address::ipv4(10, 0, 0, 1, 10601)) {
  server_ = std::make_unique<app::App>();
  server_->insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(setup_.frame.count())));
  server_->add_plugins(NetServerPlugin{});
  server_->insert_resource(NetClock(clock_));
  if (setup_.server) setup_.server(*server_);
  ServerConfig config;
  config.private_key = key_;
  start_server(server_->world(),
               std::make_unique<ConditionedTransport>(network_.open(server_address_), *clock_, setup_.server_sends),
               std::move(config));
}

NetMatch::~NetMatch() {
  // Clients first: their goodbyes go to a server that still exists.
  clients_.clear();
  server_.reset();
}

app::App& NetMatch::add_client(std::uint64_t client_id) {
  const std::size_t index = clients_.size();
  auto a = std::make_unique<app::App>();
  a->insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(setup_.frame.count())));
  a->add_plugins(setup_.client_plugin);
  a->insert_resource(NetClock(clock_));
  if (setup_.client) setup_.client(*a, index);

  ConditionerSettings sends = setup_.client_sends;
  sends.seed += 7919 * (index + 1);
  auto transport = std::make_unique<ConditionedTransport>(
      network_.open(Address::ipv4(10, 0, 0, static_cast<std::uint8_t>(2 + index), 5000)), *clock_, sends);
  const ecs::Entity link = spawn_client_link(a->world(), std::move(transport));
  a->world().insert(link, Connect::manual(server_address_, client_id, key_));
  clients_.push_back({std::move(a), link});
  return *clients_.back().app;
}

void NetMatch::step(bool run_server) {
  clock_->advance(setup_.frame);
  if (run_server) {
    server_->insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(setup_.frame.count())));
    server_->update();
  }
  for (auto& c : clients_) {
    c.app->insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(setup_.frame.count())));
    c.app->update();
  }
}

void NetMatch::step_server(int n) {
  for (int i = 0; i < n; ++i) {
    clock_->advance(setup_.frame);
    server_->insert_resource(app::TimeUpdateStrategy::manual(static_cast<std::uint64_t>(setup_.frame.count())));
    server_->update();
  }
}

bool NetMatch::step_until(const std::function<bool()>& pred, int max_frames) {
  for (int i = 0; i < max_frames; ++i) {
    if (pred()) return true;
    step();
  }
  return pred();
}

bool NetMatch::settle(const std::function<bool(app::App& client)>& adopted) {
  if (!step_until([&] { return all_connected(); }, 300)) return false;
  const bool ready = step_until([&] {
    for (auto& c : clients_)
      if (!c.app->world().resource<InputTimeline>().synced || !adopted(*c.app)) return false;
    return true;
  });
  if (ready) steps(120);
  return ready;
}

std::vector<NetMatch::ClientRun> NetMatch::run(int frames) {
  std::vector<std::pair<NetTick, PredictionMetrics>> before;
  for (auto& c : clients_)
    before.emplace_back(c.app->world().resource<LocalTimeline>().tick, c.app->world().resource<PredictionMetrics>());
  steps(frames);
  std::vector<ClientRun> runs;
  for (std::size_t i = 0; i < clients_.size(); ++i) {
    const auto& w = clients_[i].app->world();
    const auto& metrics = w.resource<PredictionMetrics>();
    runs.push_back({ticks_between(before[i].first, w.resource<LocalTimeline>().tick),
                    metrics.rollbacks - before[i].second.rollbacks, metrics.snaps - before[i].second.snaps});
  }
  return runs;
}

bool NetMatch::all_connected() {
  for (auto& c : clients_)
    if (!c.app->world().has<Connected>(c.link)) return false;
  return true;
}

}  // namespace engine::netcode::testing
