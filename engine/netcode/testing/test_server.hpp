#pragma once
// A server for tests: accepts connections, echoes chosen messages and plays scripted sends. Runs
// in-process on any transport and clock, or as the brindlemar-testserver program.
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "engine/netcode/server.hpp"

namespace engine::netcode::testing {

class TestServer {
 public:
  using Action = std::function<void(ClientIndex, Link&)>;

  TestServer(const Protocol& protocol, ServerConfig config, Transport& transport, const Clock& clock)
      : clock_(&clock), server_(protocol, std::move(config), transport, clock) {}

  // Every T a client sends comes back to it unchanged on `channel`.
  template <typename T>
  void echo(ChannelId channel) {
    on<T>([channel](ClientIndex, Link& link, const T& m) { link.send(channel, m); });
  }
  template <typename T>
  void on(std::function<void(ClientIndex, Link&, const T&)> handler) {
    drainers_.push_back([h = std::move(handler)](ClientIndex c, Link& link) {
      link.drain<T>([&](const T& m) { h(c, link, m); });
    });
  }
  void on_connect(Action action) { on_connect_.push_back(std::move(action)); }
  // Runs `action` once per client, `after` its connection.
  void schedule(Nanos after, Action action) { scripts_.push_back({after, std::move(action)}); }

  // One frame: receive, react, send.
  void step();

  Server& server() { return server_; }
  // Every connection event seen so far.
  const std::vector<ServerEvent>& events() const { return events_; }

 private:
  struct Script {
    Nanos after;
    Action action;
  };
  struct Session {
    Nanos connected_at;
    std::set<std::size_t> done;
  };

  const Clock* clock_;
  Server server_;
  std::vector<Action> drainers_;
  std::vector<Action> on_connect_;
  std::vector<Script> scripts_;
  std::map<ClientIndex, Session> sessions_;
  std::vector<ServerEvent> events_;
};

}  // namespace engine::netcode::testing
