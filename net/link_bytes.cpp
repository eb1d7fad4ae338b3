#include "net/link_bytes.hpp"

#include "engine/netcode/sets.hpp"

namespace brindlemar::net {

namespace {

// Adds what each link counted since the last look. A link's own count starts again when its
// connection does; its whole count is then new.
std::uint64_t grown(LinkBytesSeen& seen, engine::ecs::Query<CountedLink>& links,
                    std::uint64_t engine::netcode::LinkStats::*field) {
  std::uint64_t added = 0;
  std::map<engine::ecs::Entity, std::uint64_t> now;
  for (auto row : links) {
    const std::uint64_t total = row.stats.*field;
    const auto before = seen.by_link.find(row.link);
    const std::uint64_t last = before == seen.by_link.end() ? 0 : before->second;
    added += total >= last ? total - last : total;
    now.emplace(row.link, total);
  }
  seen.by_link = std::move(now);
  return added;
}

}  // namespace

void count_received(engine::ecs::Local<LinkBytesSeen> seen, engine::ecs::ResMut<LinkBytes> bytes,
                    engine::ecs::Query<CountedLink> links) {
  bytes->received += grown(*seen, links, &engine::netcode::LinkStats::bytes_received);
}

void count_sent(engine::ecs::Local<LinkBytesSeen> seen, engine::ecs::ResMut<LinkBytes> bytes,
                engine::ecs::Query<CountedLink> links) {
  bytes->sent += grown(*seen, links, &engine::netcode::LinkStats::bytes_sent);
}

void LinkBytesPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  using engine::netcode::NetSet;
  app.init_resource<LinkBytes>();
  app.add_systems(PreUpdate, system(count_received).after(NetSet::Receive).before(NetSet::Replicate));
  // The datagrams are counted as they leave, so after the flush.
  app.add_systems(PostUpdate, system(count_sent).after(NetSet::Flush));
}

}  // namespace brindlemar::net
