#include "engine/netcode/plugin.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <tuple>
#include <variant>

#include "engine/base/log.hpp"
#include "engine/netcode/replication.hpp"

namespace engine::netcode {

std::string_view label_name(NetSet s) {
  switch (s) {
    case NetSet::Receive: return "Receive";
    case NetSet::Replicate: return "Replicate";
    case NetSet::Sync: return "Sync";
    case NetSet::Rollback: return "Rollback";
    case NetSet::PrepareInput: return "PrepareInput";
    case NetSet::SendPings: return "SendPings";
    case NetSet::BuildPackets: return "BuildPackets";
    case NetSet::CountSent: return "CountSent";
    case NetSet::Flush: return "Flush";
  }
  return "?";
}

std::string_view label_name(InputSystems s) {
  switch (s) {
    case InputSystems::Restore: return "Restore";
    case InputSystems::Buffer: return "Buffer";
    case InputSystems::Apply: return "Apply";
  }
  return "?";
}

std::string_view label_name(PredictionSystems) { return "Record"; }
std::string_view label_name(InterpolationSystems) { return "Interpolate"; }

std::string_view label_name(FrameInterpolationSystems s) {
  switch (s) {
    case FrameInterpolationSystems::Restore: return "Restore";
    case FrameInterpolationSystems::Record: return "Record";
    case FrameInterpolationSystems::Interpolate: return "Interpolate";
  }
  return "?";
}

namespace detail {
NetRegistry& registry_of(app::App& app) {
  auto* r = app.world().resource_ptr<NetRegistry>();
  ENGINE_CHECK(r != nullptr, "net: add NetClientPlugin or NetServerPlugin before registering messages or components");
  return *r;
}
Protocol& protocol_of(app::App& app) {
  auto* p = app.world().resource_ptr<Protocol>();
  ENGINE_CHECK(p != nullptr, "net: add NetClientPlugin or NetServerPlugin before registering messages or components");
  return *p;
}
void set_message_read(app::App& app, MessageKind kind, std::string_view name, bool read) {
  for (MessageHooks& hooks : registry_of(app).messages)
    if (hooks.kind == kind) {
      hooks.read = read;
      return;
    }
  fatal_invariant(fmt::format("net: {} is not a message registered with register_message", name));
}
void warn_receiver_full(std::string_view type, ecs::Entity link, std::uint64_t dropped, std::size_t messages,
                        std::size_t bytes) {
  ENGINE_WARN("net: {} on link {} fill its receiver ({} messages, {} bytes); {} more dropped until it is read",
              type, link, messages, bytes, dropped);
}
}  // namespace detail

namespace {

// The component list counts in the fingerprint, with the rules that change what travels.
void finish_protocol(ecs::World& w) {
  Protocol& protocol = w.resource<Protocol>();
  if (protocol.finished()) return;
  for (const auto& ops : w.resource<NetRegistry>().components)
    protocol.add_fingerprint_entry(
        fmt::format("component {} predicted={} interpolated={}", ops->name, ops->predicted, ops->interpolated));
  protocol.finish();
}

// The kinds this app ignores are dropped by its links as they arrive.
void add_unread_kinds(ecs::World& w, LinkConfig& link) {
  for (const MessageHooks& hooks : w.resource<NetRegistry>().messages)
    if (!hooks.read) link.unread_kinds.push_back(hooks.kind);
}

template <typename Marker>
void set_link_state(ecs::World& w, ecs::Entity e, Marker marker) {
  if constexpr (!std::is_same_v<Marker, Connected>) w.remove<Connected>(e);
  if constexpr (!std::is_same_v<Marker, Connecting>) w.remove<Connecting>(e);
  if constexpr (!std::is_same_v<Marker, Disconnected>) w.remove<Disconnected>(e);
  if (w.exists(e)) w.insert(e, std::move(marker));
}

void copy_stats(ecs::World& w, ecs::Entity e, const LinkStats& stats) {
  if (auto current = w.get_mut<LinkStats>(e)) {
    current.bypass_change_detection() = stats;
    current.set_changed();
  } else if (w.exists(e)) {
    w.insert(e, stats);
  }
}

void attach_receivers(ecs::World& w, ecs::Entity e, Side side) {
  for (const MessageHooks& hooks : w.resource<NetRegistry>().messages)
    if (hooks.read && may_receive(hooks.direction, side) && hooks.local != LocalCopy::Forwarded && w.exists(e))
      hooks.attach(w, e);
}

void pump_received(ecs::World& w, ecs::Entity e, Side side) {
  const auto& hooks_list = w.resource<NetRegistry>().messages;
  for (const MessageHooks& hooks : hooks_list) {
    if (!hooks.read || !may_receive(hooks.direction, side)) continue;
    Link* link = link_of(w, e);
    if (!link) return;
    hooks.pump(w, e, *link, hooks.local);
  }
}

void handle_client_events(ecs::World& w, ecs::Entity e) {
  for (;;) {
    ClientEndpoint* ep = endpoint_of(w, e);
    if (!ep) return;
    const auto event = ep->client->poll_event();
    if (!event) return;
    if (event->connected) {
      set_link_state(w, e, Connected{});
    } else {
      drop_replicated(w, e);
      if (auto sync = w.get_mut<TimeSync>(e)) sync.bypass_change_detection().server_clock.reset();
      set_link_state(w, e, Disconnected{event->reason});
    }
  }
}

void handle_server_events(ecs::World& w) {
  for (;;) {
    auto* net = w.resource_ptr<NetServer>();
    if (!net || !net->server) return;
    const auto event = net->server->poll_event();
    if (!event) return;
    if (event->client >= net->slot_entities.size()) net->slot_entities.resize(event->client + 1);
    const ecs::Entity previous = net->slot_entities[event->client];
    if (event->connected) {
      const ecs::Entity e = w.spawn(RemoteClient{event->client_id, event->client}, LinkStats{});
      w.resource<NetServer>().slot_entities[event->client] = e;
      attach_receivers(w, e, Side::Server);
      if (w.exists(e)) w.insert(e, Connected{});
    } else {
      net->slot_entities[event->client] = ecs::Entity::PLACEHOLDER;
      if (!w.exists(previous)) continue;
      set_link_state(w, previous, Disconnected{event->reason});
      w.despawn(previous);
    }
  }
}

void serve_connect(ecs::Trigger<ecs::OnInsert, Connect> trigger, ecs::World& w) {
  const ecs::Entity e = trigger.entity();
  const auto request = w.take<Connect>(e);
  ClientEndpoint* ep = endpoint_of(w, e);
  if (!ep || !request) {
    ENGINE_WARN("net: connect request on {}, which is not a client link", e);
    return;
  }
  // The old connection ends first, so its markers and observers come in order.
  if (ep->client->connected() || ep->client->connecting()) {
    ep->client->disconnect();
    handle_client_events(w, e);
  }
  set_link_state(w, e, Connecting{});
  ep = endpoint_of(w, e);
  if (!ep) return;
  std::visit(
      [&](const auto& how) {
        using How = std::decay_t<decltype(how)>;
        if constexpr (std::is_same_v<How, ManualConnect>) {
          ep->client->connect(how.server, how.client_id, how.key, how.settings);
        } else {
          ep->client->connect(how);
        }
      },
      request->how);
  // An unusable token ends the attempt at once.
  handle_client_events(w, e);
}

void serve_disconnect(ecs::Trigger<ecs::OnInsert, Disconnect> trigger, ecs::World& w) {
  const ecs::Entity e = trigger.entity();
  const auto request = w.take<Disconnect>(e);
  if (ClientEndpoint* ep = endpoint_of(w, e)) {
    ep->client->disconnect(request && request->reason ? *request->reason : DisconnectReason::DisconnectedLocally);
    handle_client_events(w, e);
    return;
  }
  if (const auto* remote = w.get<RemoteClient>(e)) {
    if (auto* net = w.resource_ptr<NetServer>(); net && net->server) {
      net->server->disconnect(remote->slot);
      handle_server_events(w);
      return;
    }
  }
  ENGINE_WARN("net: disconnect request on {}, which is no link", e);
}

// Orders every pair, not only neighbours: the schedule drops an order that passes through a set
// without members, and some of these sets stay empty in some apps.
template <typename S, typename... Sets>
void order_sets(app::App& app, const S& schedule, const Sets&... in_order) {
  const std::vector<app::Label> labels{app::to_label(in_order)...};
  for (std::size_t i = 0; i < labels.size(); ++i)
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      app.configure_sets(schedule, app::set(labels[j]).after(labels[i]));
}

// Resources and sets both ends share.
void build_common(app::App& app, Side side) {
  auto& w = app.world();
  ENGINE_CHECK(!w.contains_resource<NetSide>(), "net: NetClientPlugin and NetServerPlugin cannot share an app");
  w.insert_resource(NetSide{side});
  register_core_protocol(w.init_resource<Protocol>());
  w.init_resource<NetRegistry>();
  w.init_resource<NetClock>();
  w.init_resource<LocalTimeline>();

  app.add_systems(app::PreStartup, finish_protocol);
  app.add_systems(app::First, follow_app_time);
  app.add_systems(app::FixedFirst, advance_tick);

  order_sets(app, app::PreUpdate, NetSet::Receive, NetSet::Replicate, NetSet::Sync, NetSet::Rollback);
  order_sets(app, app::PostUpdate, NetSet::PrepareInput, NetSet::SendPings, NetSet::BuildPackets, NetSet::CountSent,
             NetSet::Flush);
  // Each set gets its own instance of the condition.
  app.configure_sets(app::PostUpdate,
                     app::sets(NetSet::PrepareInput, NetSet::SendPings, NetSet::BuildPackets).run_if(tick_ran()));
  app.add_systems(app::PostUpdate, app::system(send_pings).in_set(NetSet::SendPings));
  app.add_systems(app::PostUpdate, app::system(build_packets).in_set(NetSet::BuildPackets));
  app.add_systems(app::PostUpdate, app::system(flush_links).in_set(NetSet::Flush));
  app.add_observer(serve_disconnect);
}

}  // namespace

ClientEndpoint* endpoint_of(ecs::World& w, ecs::Entity e) {
  if (!w.exists(e)) return nullptr;
  auto* st = w.find_storage<ClientEndpoint>();
  ClientEndpoint* ep = st ? st->get(e.index) : nullptr;
  return ep && ep->client ? ep : nullptr;
}

Link* link_of(ecs::World& w, ecs::Entity e) {
  if (ClientEndpoint* ep = endpoint_of(w, e)) return &ep->link();
  const auto* remote = w.get<RemoteClient>(e);
  auto* net = w.resource_ptr<NetServer>();
  if (!remote || !net || !net->server) return nullptr;
  return net->server->link(remote->slot);
}

namespace {
void make_client_link(ecs::World& w, ecs::Entity e, std::unique_ptr<Transport> transport, ClientConfig config) {
  ENGINE_CHECK(w.contains_resource<NetSide>() && w.resource<NetSide>().side == Side::Client,
               "net: client links need NetClientPlugin");
  finish_protocol(w);
  add_unread_kinds(w, config.link);
  ClientEndpoint endpoint;
  endpoint.clock = w.resource<NetClock>().shared();
  endpoint.transport = std::move(transport);
  endpoint.client = std::make_unique<Client>(w.resource<Protocol>(), *endpoint.transport, *endpoint.clock, config);
  w.insert(e, std::tuple(ClientMarker{}, std::move(endpoint), LinkStats{}, ReplicationReceiver{}, TimeSync{}));
  attach_receivers(w, e, Side::Client);
  // Present from the start, so its observers see every link, also one that never connects.
  if (w.exists(e)) w.insert(e, Disconnected{});
}
}  // namespace

ecs::Entity spawn_client_link(ecs::World& w, std::unique_ptr<Transport> transport, ClientConfig config) {
  const ecs::Entity e = w.spawn_empty();
  make_client_link(w, e, std::move(transport), config);
  return e;
}

ecs::Entity spawn_client_link(ecs::Commands& commands, std::unique_ptr<Transport> transport, ClientConfig config) {
  const ecs::Entity e = commands.spawn_empty().id();
  commands.queue([e, transport = std::move(transport), config](ecs::World& w) mutable {
    make_client_link(w, e, std::move(transport), config);
  });
  return e;
}

void start_server(ecs::World& w, std::unique_ptr<Transport> transport, ServerConfig config) {
  ENGINE_CHECK(w.contains_resource<NetSide>() && w.resource<NetSide>().side == Side::Server,
               "net: start_server needs NetServerPlugin");
  stop_server(w);
  finish_protocol(w);
  add_unread_kinds(w, config.link);
  NetServer net;
  net.clock = w.resource<NetClock>().shared();
  net.transport = std::move(transport);
  net.slot_entities.assign(config.max_clients, ecs::Entity::PLACEHOLDER);
  net.server = std::make_unique<Server>(w.resource<Protocol>(), std::move(config), *net.transport, *net.clock);
  w.insert_resource(std::move(net));
}

void stop_server(ecs::World& w) {
  auto* net = w.resource_ptr<NetServer>();
  if (!net || !net->server) return;
  net->server->disconnect_all();
  handle_server_events(w);
  net = w.resource_ptr<NetServer>();
  net->server.reset();
  net->transport.reset();
}

void follow_app_time(ecs::World& w) {
  auto& clock = w.resource<NetClock>();
  if (clock.follows_app_time())
    clock.set_app_time(Nanos{static_cast<std::int64_t>(w.resource<app::Time<app::Real>>().elapsed_ns)});
}

void advance_tick(ecs::World& w) { ++w.resource<LocalTimeline>().tick; }

void receive_client_links(ecs::World& w) {
  std::vector<ecs::Entity> links;
  for (auto e : ecs::query<ecs::Entity, ecs::With<ClientEndpoint>>(w)) links.push_back(e);
  for (const ecs::Entity e : links) {
    ClientEndpoint* ep = endpoint_of(w, e);
    if (!ep) continue;
    ep->client->update();
    handle_client_events(w, e);
    ep = endpoint_of(w, e);
    if (!ep) continue;
    const Nanos now = w.resource<NetClock>().now();
    ep->link().drain<ServerTick>([&](const ServerTick& t) {
      if (auto sync = w.get_mut<TimeSync>(e))
        sync.bypass_change_detection().server_clock.sample(t.tick, t.overstep / 256.0, now);
    });
    pump_received(w, e, Side::Client);
    if ((ep = endpoint_of(w, e))) copy_stats(w, e, ep->link().stats());
  }
}

void receive_server(ecs::World& w) {
  auto* net = w.resource_ptr<NetServer>();
  if (!net || !net->server) return;
  net->server->update();
  handle_server_events(w);
  std::vector<ecs::Entity> clients;
  for (auto e : ecs::query<ecs::Entity, ecs::With<RemoteClient>, ecs::With<Connected>>(w)) clients.push_back(e);
  for (const ecs::Entity e : clients) {
    pump_received(w, e, Side::Server);
    if (Link* link = link_of(w, e)) copy_stats(w, e, link->stats());
  }
}

void sync_timelines(ecs::World& w) {
  auto& input = w.resource<InputTimeline>();
  auto& interpolation = w.resource<InterpolationTimeline>();
  auto& virtual_time = w.resource<app::Time<app::Virtual>>();
  const Nanos now = w.resource<NetClock>().now();

  ecs::Entity link_entity = ecs::Entity::PLACEHOLDER;
  for (auto e : ecs::query<ecs::Entity, ecs::With<ClientEndpoint>, ecs::With<Connected>, ecs::With<TimeSync>>(w)) {
    link_entity = e;
    break;
  }
  ClientEndpoint* ep = endpoint_of(w, link_entity);
  if (!ep) {
    if (input.synced || input.relative_speed != 1.0) virtual_time.relative_speed = 1.0;
    input.synced = false;
    input.relative_speed = 1.0;
    interpolation.synced = false;
    return;
  }
  const Link& link = ep->link();
  const ServerClockEstimate& server = w.get<TimeSync>(link_entity)->server_clock;
  if (!server.has_sample() || link.rtt_samples() < input.config.pings_before_sync) return;

  const double arriving = server.arriving_tick(now);
  const double rtt = to_ticks(link.rtt());
  const double jitter = to_ticks(link.jitter());

  // Input timeline: our tick's input must reach the server before it simulates that tick.
  auto& local = w.resource<LocalTimeline>();
  input.target = arriving + rtt + input.config.margin_ticks + input.config.redundancy_ticks +
                 input.config.jitter_margin_factor * jitter;
  // A round trip inflated by a stall must not carry the tick past what may be predicted.
  input.target = std::min(input.target, static_cast<double>(server.newest_tick()) +
                                            static_cast<double>(input.config.max_predicted_ticks));
  const double current = static_cast<double>(local.tick) + w.resource<app::Time<app::Fixed>>().overstep_fraction_f64();
  // Never further ahead of the newest server tick than allowed: the local tick waits there, and
  // only a jump back is still made.
  const bool at_limit = input.synced && ticks_between(server.newest_tick(), local.tick) >=
                                            static_cast<std::int32_t>(input.config.max_predicted_ticks);
  SyncAction action = input.synced ? sync_action(current, input.target, input.config.sync) : SyncAction::Snap;
  if (at_limit && !(action == SyncAction::Snap && input.target < current)) action = SyncAction::Hold;
  if (action == SyncAction::Snap) {
    const double whole = std::floor(std::max(input.target, 0.0));
    local.tick = static_cast<NetTick>(static_cast<std::uint64_t>(whole));
    input.synced = true;
    ++input.snaps;
    // Predictions recorded under the old numbering mean nothing now.
    for (const auto& ops : w.resource<NetRegistry>().components) ops->clear_histories(w);
  }
  const double speed = at_limit && action == SyncAction::Hold ? 0.0 : sync_speed(action, input.config.sync);
  input.last_action = action;
  input.relative_speed = speed;
  virtual_time.relative_speed = speed;

  // Interpolation timeline: behind what arrives, by the interpolation delay.
  const double target = arriving - to_ticks(interpolation.config.delay());
  if (!interpolation.synced) {
    interpolation.tick = target;
    interpolation.relative_speed = 1.0;
    interpolation.synced = true;
  } else {
    interpolation.tick += to_ticks(now - interpolation.last_update) * interpolation.relative_speed;
    const SyncAction a = sync_action(interpolation.tick, target, interpolation.config.sync);
    if (a == SyncAction::Snap) interpolation.tick = target;
    interpolation.relative_speed = sync_speed(a, interpolation.config.sync);
  }
  interpolation.last_update = now;
}

void interpolate_components(ecs::World& w) {
  const auto& timeline = w.resource<InterpolationTimeline>();
  if (!timeline.synced) return;
  for (const auto& ops : w.resource<NetRegistry>().components)
    if (ops->interpolated) ops->interpolate(w, timeline.tick);
}

void send_pings(ecs::World& w) {
  for (auto e : ecs::query<ecs::Entity, ecs::With<ClientEndpoint>>(w))
    if (ClientEndpoint* ep = endpoint_of(w, e)) ep->client->send_pings();
  if (auto* net = w.resource_ptr<NetServer>(); net && net->server) net->server->send_pings();
}

void build_packets(ecs::World& w) {
  for (auto e : ecs::query<ecs::Entity, ecs::With<ClientEndpoint>>(w))
    if (ClientEndpoint* ep = endpoint_of(w, e)) ep->client->build_packets();
  if (auto* net = w.resource_ptr<NetServer>(); net && net->server) net->server->build_packets();
}

void flush_links(ecs::World& w) {
  std::vector<ecs::Entity> links;
  for (auto e : ecs::query<ecs::Entity, ecs::With<ClientEndpoint>>(w)) links.push_back(e);
  for (const ecs::Entity e : links) {
    if (ClientEndpoint* ep = endpoint_of(w, e)) {
      ep->client->flush();
      copy_stats(w, e, ep->link().stats());
    }
  }
  auto* net = w.resource_ptr<NetServer>();
  if (!net || !net->server) return;
  net->server->flush();
  std::vector<ecs::Entity> clients;
  for (auto e : ecs::query<ecs::Entity, ecs::With<RemoteClient>>(w)) clients.push_back(e);
  for (const ecs::Entity e : clients)
    if (Link* link = link_of(w, e)) copy_stats(w, e, link->stats());
}

void NetClientPlugin::build(app::App& app) const {
  build_common(app, Side::Client);
  auto& w = app.world();
  w.insert_resource(InputTimeline{input_timeline});
  w.insert_resource(InterpolationTimeline{interpolation_timeline});
  w.insert_resource(prediction);
  w.init_resource<Rollback>();
  w.init_resource<PredictionMetrics>();

  order_sets(app, app::FixedPreUpdate, InputSystems::Restore, WriteClientInputs{}, InputSystems::Buffer);
  app.configure_sets(app::FixedPreUpdate, app::set(InputSystems::Restore).run_if(in_rollback()));
  app.configure_sets(app::FixedPreUpdate, app::sets(WriteClientInputs{}, InputSystems::Buffer).run_if(not_in_rollback()));

  app.add_systems(app::PreUpdate, app::system(receive_client_links).in_set(NetSet::Receive));
  app.add_systems(app::PreUpdate, app::system(receive_replication).in_set(NetSet::Replicate));
  app.add_systems(app::PreUpdate, app::system(sync_timelines).in_set(NetSet::Sync));
  app.add_systems(app::PreUpdate, app::system(check_rollback).in_set(NetSet::Rollback));
  app.add_systems(app::FixedLast, app::system(record_predictions).in_set(PredictionSystems::Record));
  app.add_systems(app::Update, app::system(interpolate_components).in_set(InterpolationSystems::Interpolate));
  app.add_observer(serve_connect);
}

void NetServerPlugin::build(app::App& app) const {
  build_common(app, Side::Server);
  app.world().init_resource<ServerReplication>();
  app.add_systems(app::PreUpdate, app::system(receive_server).in_set(NetSet::Receive));
  app.add_systems(app::PostUpdate, app::system(send_replication).in_set(NetSet::BuildPackets).before(build_packets));
}

}  // namespace engine::netcode
