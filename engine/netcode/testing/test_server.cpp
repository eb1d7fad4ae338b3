#include "engine/netcode/testing/test_server.hpp"

namespace engine::netcode::testing {

void TestServer::step() {
  server_.update();
  const Nanos now = clock_->now();
  while (const auto e = server_.poll_event()) {
    events_.push_back(*e);
    if (!e->connected) {
      sessions_.erase(e->client);
      continue;
    }
    sessions_[e->client] = {now, {}};
    if (Link* link = server_.link(e->client))
      for (auto& a : on_connect_) a(e->client, *link);
  }
  for (ClientIndex c : server_.clients()) {
    Link* link = server_.link(c);
    for (auto& d : drainers_) d(c, *link);
    Session& s = sessions_[c];
    for (std::size_t i = 0; i < scripts_.size(); ++i) {
      if (s.done.contains(i) || now - s.connected_at < scripts_[i].after) continue;
      s.done.insert(i);
      scripts_[i].action(c, *link);
    }
  }
  server_.send_pings();
  server_.build_packets();
  server_.flush();
}

}  // namespace engine::netcode::testing
