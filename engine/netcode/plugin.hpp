#pragma once
// The networking plugins of a client app and of a server app.
//
// Both put the Protocol in a resource for the app to add its channels, messages and components to
// while it is built (the plugins' own come first); it is finished at PreStartup. A frame runs:
//   First          the net clock follows the app's real time (unless a clock was handed in)
//   PreUpdate      NetSet::Receive, Replicate, Sync, Rollback
//   fixed step     FixedFirst advances LocalTimeline; FixedPreUpdate InputSystems::Restore,
//                  WriteClientInputs, InputSystems::Buffer (client) or InputSystems::Apply (server);
//                  FixedLast PredictionSystems::Record
//   Update         InterpolationSystems::Interpolate
//   PostUpdate     NetSet::PrepareInput, SendPings, BuildPackets (each only when a tick ran since
//                  its previous run, by its own tick_ran), CountSent, Flush
//
// Client: spawn a link with spawn_client_link and insert Connect on it. Connection events become the
// Connecting / Connected / Disconnected markers, so observers of those fire. Server: start_server;
// every connecting client gets a RemoteClient entity with Connected, which loses it, gains
// Disconnected and is despawned when the client leaves.
#include <algorithm>
#include <memory>

#include "engine/app/app.hpp"
#include "engine/netcode/interpolation.hpp"
#include "engine/netcode/link_entity.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/netcode/prediction.hpp"
#include "engine/netcode/registry.hpp"
#include "engine/netcode/replication.hpp"
#include "engine/netcode/sets.hpp"
#include "engine/netcode/timeline.hpp"

namespace engine::netcode {

struct NetClientPlugin {
  InputTimelineConfig input_timeline;
  InterpolationTimelineConfig interpolation_timeline;
  PredictionConfig prediction;

  void build(app::App& app) const;
};

struct NetServerPlugin {
  void build(app::App& app) const;
};

// Server: C of an entity that has an owner goes only to its owner (Audience::Owner) or only to the
// other clients (Audience::Others). After NetServerPlugin and the component's registration.
template <typename C>
void set_audience(app::App& app, Audience audience) {
  const auto& types = detail::registry_of(app).component_types;
  const auto found = std::find(types.begin(), types.end(), type_id<C>());
  ENGINE_CHECK(found != types.end(), "net: an audience for a component that is not replicated");
  set_audience(app.world(), static_cast<std::size_t>(found - types.begin()), audience);
}

// A client link over `transport`, disconnected until Connect is inserted on it. The commands form
// returns the reserved entity at once.
ecs::Entity spawn_client_link(ecs::World& world, std::unique_ptr<Transport> transport, ClientConfig config = {});
ecs::Entity spawn_client_link(ecs::Commands& commands, std::unique_ptr<Transport> transport,
                              ClientConfig config = {});

// Starts (or restarts) the server of a server app on `transport`.
void start_server(ecs::World& world, std::unique_ptr<Transport> transport, ServerConfig config);
void stop_server(ecs::World& world);

// The endpoint of a client link entity; null for anything else.
ClientEndpoint* endpoint_of(ecs::World& world, ecs::Entity e);
// The Link of a client link entity or of a server's RemoteClient entity; null for anything else.
Link* link_of(ecs::World& world, ecs::Entity e);

// The systems, public so apps can order against single steps.
void follow_app_time(ecs::World& world);
void advance_tick(ecs::World& world);
void receive_client_links(ecs::World& world);
void receive_server(ecs::World& world);
void sync_timelines(ecs::World& world);
void interpolate_components(ecs::World& world);
void send_pings(ecs::World& world);
void build_packets(ecs::World& world);
void flush_links(ecs::World& world);

// Queues typed messages on links. A system parameter:
//   void send_hello(MessageSender<ClientHello> hello, Query<Entity, With<ClientMarker>, With<Connected>> links)
template <typename T>
class MessageSender {
 public:
  explicit MessageSender(ecs::World& world) : world_(&world) {}

  template <typename C>
  SendResult send(ecs::Entity link, const T& message, float priority = 1.0f) {
    Link* l = link_of(*world_, link);
    return l ? l->send<C>(message, priority) : SendResult::NotConnected;
  }
  // On every connected link: the client's link(s), or every client of a server. Returns how many took it.
  template <typename C>
  std::size_t send_to_all(const T& message, float priority = 1.0f) {
    std::vector<ecs::Entity> links;
    for (auto e : ecs::query<ecs::Entity, ecs::With<Connected>, ecs::Or<ecs::With<ClientEndpoint>, ecs::With<RemoteClient>>>(*world_))
      links.push_back(e);
    std::size_t sent = 0;
    for (ecs::Entity e : links) sent += send<C>(e, message, priority) == SendResult::Ok ? 1 : 0;
    return sent;
  }

 private:
  ecs::World* world_;
};

}  // namespace engine::netcode

namespace engine::ecs {
template <typename T>
struct Param<netcode::MessageSender<T>> {
  struct State {};
  static State init(World&, SystemMeta&) { return {}; }
  static netcode::MessageSender<T> fetch(State&, World& w, SystemMeta&) { return netcode::MessageSender<T>(w); }
};
}  // namespace engine::ecs
