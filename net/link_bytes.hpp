#pragma once
// Running totals of the bytes the client's links sent and received, for the telemetry's rates and
// the diagnostics' network graph. They only grow: drops and new links add on top.
#include <cstdint>
#include <map>

#include "engine/app/app.hpp"
#include "engine/ecs/ecs.hpp"
#include "engine/netcode/link.hpp"

namespace brindlemar::net {

struct LinkBytes {
  std::uint64_t sent = 0;
  std::uint64_t received = 0;
};

// What each link had counted when last looked at.
struct LinkBytesSeen {
  std::map<engine::ecs::Entity, std::uint64_t> by_link;
};

// Pre-update, once the frame's datagrams are read; post-update, once they have left.
struct CountedLink {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const engine::netcode::LinkStats&>;
  engine::ecs::Entity link;
  const engine::netcode::LinkStats& stats;
};

void count_received(engine::ecs::Local<LinkBytesSeen> seen, engine::ecs::ResMut<LinkBytes> bytes,
                    engine::ecs::Query<CountedLink> links);
void count_sent(engine::ecs::Local<LinkBytesSeen> seen, engine::ecs::ResMut<LinkBytes> bytes,
                engine::ecs::Query<CountedLink> links);

struct LinkBytesPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::net
