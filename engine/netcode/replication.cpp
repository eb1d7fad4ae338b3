#include "engine/netcode/replication.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>

#include "engine/app/time.hpp"
#include "engine/base/log.hpp"
#include "engine/netcode/plugin.hpp"
#include "engine/netcode/registry.hpp"
#include "engine/netcode/replication_rate.hpp"

namespace engine::netcode {
namespace {

std::uint32_t read_u32(Reader& r) { return static_cast<std::uint32_t>(r.leb128(VarWidth::U32)); }

std::uint16_t read_u16(Reader& r) { return static_cast<std::uint16_t>(r.leb128(VarWidth::U16)); }

// Entity bits whose low half is zero name no entity, and a batch never speaks of no entity.
std::uint64_t read_entity(Reader& r) {
  const std::uint64_t v = r.leb128();
  if ((v & 0xFFFFFFFFull) == 0) r.fail(DecodeError::InvalidValue);
  return v;
}

std::uint8_t overstep_byte(double fraction) {
  if (!(fraction > 0.0)) return 0;
  return static_cast<std::uint8_t>(std::min(255.0, std::floor(fraction * 256.0)));
}

ReplicationReceiver* receiver_of(ecs::World& w, ecs::Entity link) {
  if (!w.exists(link)) return nullptr;
  auto* st = w.find_storage<ReplicationReceiver>();
  return st ? st->get(link.index) : nullptr;
}

EntityMap* entity_map_of(ecs::World& w, ecs::Entity link) {
  ClientEndpoint* ep = endpoint_of(w, link);
  return ep ? &ep->link().entity_map() : nullptr;
}

// The server holds the client to more than it keeps: it is told goodbye, and what it replicated
// goes with the link.
void refuse_past_budget(ecs::World& w, ecs::Entity link, DisconnectReason reason) {
  if (ClientEndpoint* ep = endpoint_of(w, link)) ep->link().note_drop(Drop::ReplicationBudget);
  ENGINE_WARN("net: link {}: {}; disconnecting", link, to_string(reason));
  w.insert(link, Disconnect{reason});
}

}  // namespace

std::optional<DisconnectReason> apply_replication_batch(ecs::World& w, ecs::Entity link,
                                                        const ReplicationBatch& batch) {
  const NetRegistry& registry = w.resource<NetRegistry>();
  ReplicationReceiver* receiver = receiver_of(w, link);
  if (!receiver) return std::nullopt;
  const ApplyContext context{batch.tick, receiver->last_tick};

  // Spawns first, so references between entities of one batch resolve.
  for (const auto& spawn : batch.spawns) {
    EntityMap* map = entity_map_of(w, link);
    ReplicationReceiver* r = receiver_of(w, link);
    if (!map || !r) return std::nullopt;
    const ecs::Entity remote = ecs::Entity::from_bits(spawn.entity);
    // A handle still in use, or an entity spawned twice, is a server fault: the first stays.
    if (r->by_handle.contains(spawn.handle) || map->find(remote)) {
      ++r->unknown_entities;
      continue;
    }
    if (r->entities.size() >= kMaxReplicatedEntities) return DisconnectReason::ReplicationBudgetExceeded;
    if (spawn.role == ReplicateRole::Predicted && r->predicted.size() >= kMaxPredictedEntities)
      return DisconnectReason::PredictionBudgetExceeded;
    r->by_handle.emplace(spawn.handle, remote);
    const ecs::Entity local = w.spawn_empty();
    map->insert(remote, local);
    r->entities.insert(local);
    if (spawn.role == ReplicateRole::Predicted) r->predicted.insert(local);
    // The role marker first: observers of Replicated see it.
    if (spawn.role == ReplicateRole::Predicted) w.insert(local, Predicted{});
    if (spawn.role == ReplicateRole::Interpolated) w.insert(local, Interpolated{});
    w.insert(local, Replicated{});
  }

  auto remote_of = [&](std::uint32_t handle) -> std::optional<ecs::Entity> {
    ReplicationReceiver* r = receiver_of(w, link);
    if (!r) return std::nullopt;
    const auto found = r->by_handle.find(handle);
    if (found == r->by_handle.end()) {
      ++r->unknown_entities;
      return std::nullopt;
    }
    return found->second;
  };
  auto local_of = [&](std::uint32_t handle) -> std::optional<ecs::Entity> {
    const auto remote = remote_of(handle);
    EntityMap* map = entity_map_of(w, link);
    if (!remote || !map) return std::nullopt;
    const auto local = map->find(*remote);
    if (!local || !w.exists(*local)) {
      if (auto* r = receiver_of(w, link)) ++r->unknown_entities;
      return std::nullopt;
    }
    return local;
  };
  auto bad_component = [&] {
    if (auto* r = receiver_of(w, link)) ++r->bad_components;
  };

  for (const auto& entity : batch.writes) {
    const auto local = local_of(entity.handle);
    if (!local) continue;
    for (const auto& write : entity.writes) {
      if (write.component >= registry.components.size()) {
        bad_component();
        continue;
      }
      EntityMap* map = entity_map_of(w, link);
      if (!map || !w.exists(*local)) break;
      Reader in(write.payload);
      in.limit_counts(kMaxReplicatedListLength);
      if (registry.components[write.component]->apply(w, *local, in, *map, context)) continue;
      if (in.error() == DecodeError::OverBudget) return DisconnectReason::ListBudgetExceeded;
      bad_component();
    }
  }

  for (const auto& entity : batch.removals) {
    const auto local = local_of(entity.handle);
    if (!local) continue;
    for (const std::uint16_t index : entity.components) {
      if (index >= registry.components.size()) {
        bad_component();
        continue;
      }
      if (w.exists(*local)) registry.components[index]->remove(w, *local);
    }
  }

  for (const std::uint32_t handle : batch.despawns) {
    const auto remote = remote_of(handle);
    if (!remote) continue;
    if (auto* r = receiver_of(w, link)) r->by_handle.erase(handle);
    EntityMap* map = entity_map_of(w, link);
    if (!map) return std::nullopt;
    const auto local = map->find(*remote);
    if (!local) continue;
    map->remove(*remote);
    if (auto* r = receiver_of(w, link)) {
      r->entities.erase(*local);
      r->predicted.erase(*local);
    }
    w.despawn(*local);
  }

  if (auto* r = receiver_of(w, link)) {
    r->last_tick = batch.tick;
    r->unchecked = true;
  }
  return std::nullopt;
}

void encode_batch(const ReplicationBatch& b, Writer& w) {
  w.leb128(b.tick);
  w.leb128(b.spawns.size());
  for (const auto& s : b.spawns) {
    w.leb128(s.handle);
    w.leb128(s.entity);
    w.u8(static_cast<std::uint8_t>(s.role));
  }
  w.leb128(b.writes.size());
  for (const auto& e : b.writes) {
    w.leb128(e.handle);
    w.leb128(e.writes.size());
    for (const auto& c : e.writes) {
      w.leb128(c.component);
      w.leb128(c.payload.size());
      w.bytes(c.payload);
    }
  }
  w.leb128(b.removals.size());
  for (const auto& e : b.removals) {
    w.leb128(e.handle);
    w.leb128(e.components.size());
    for (const std::uint16_t c : e.components) w.leb128(c);
  }
  w.leb128(b.despawns.size());
  for (const std::uint32_t d : b.despawns) w.leb128(d);
}

std::optional<ReplicationBatch> decode_batch(Reader& r) {
  ReplicationBatch b;
  b.tick = read_u32(r);
  // Every count is checked against the bytes left before anything is reserved for it.
  const std::size_t spawns = r.count_leb128(3);
  b.spawns.reserve(spawns);
  for (std::size_t i = 0; i < spawns && r.ok(); ++i) {
    ReplicationBatch::Spawn s;
    s.handle = read_u32(r);
    s.entity = read_entity(r);
    const std::uint8_t role = r.u8();
    if (role > static_cast<std::uint8_t>(ReplicateRole::Interpolated)) r.fail(DecodeError::InvalidValue);
    s.role = static_cast<ReplicateRole>(role);
    b.spawns.push_back(s);
  }
  const std::size_t writers = r.count_leb128(2);
  b.writes.reserve(writers);
  for (std::size_t i = 0; i < writers && r.ok(); ++i) {
    ReplicationBatch::EntityWrites e;
    e.handle = read_u32(r);
    const std::size_t n = r.count_leb128(2);
    e.writes.reserve(n);
    for (std::size_t k = 0; k < n && r.ok(); ++k) {
      ReplicationBatch::Write c;
      c.component = read_u16(r);
      const std::uint64_t len = r.leb128();
      if (len > r.remaining()) {
        r.fail(DecodeError::InvalidValue);
        break;
      }
      const ByteSpan payload = r.bytes(static_cast<std::size_t>(len));
      c.payload.assign(payload.begin(), payload.end());
      e.writes.push_back(std::move(c));
    }
    b.writes.push_back(std::move(e));
  }
  const std::size_t removers = r.count_leb128(2);
  b.removals.reserve(removers);
  for (std::size_t i = 0; i < removers && r.ok(); ++i) {
    ReplicationBatch::EntityRemovals e;
    e.handle = read_u32(r);
    const std::size_t n = r.count_leb128(1);
    e.components.reserve(n);
    for (std::size_t k = 0; k < n && r.ok(); ++k) e.components.push_back(read_u16(r));
    b.removals.push_back(std::move(e));
  }
  const std::size_t despawns = r.count_leb128(1);
  b.despawns.reserve(despawns);
  for (std::size_t i = 0; i < despawns && r.ok(); ++i) b.despawns.push_back(read_u32(r));
  if (!r.ok()) return std::nullopt;
  return b;
}

MessageCodec<ReplicationBatch> batch_codec() {
  return {[](const ReplicationBatch& b, Writer& w) { encode_batch(b, w); },
          [](Reader& r) { return decode_batch(r); }};
}

MessageCodec<ServerTick> server_tick_codec() {
  return {[](const ServerTick& m, Writer& w) {
            w.leb128(m.tick);
            w.u8(m.overstep);
          },
          [](Reader& r) -> std::optional<ServerTick> {
            ServerTick m;
            m.tick = read_u32(r);
            m.overstep = r.u8();
            if (!r.ok()) return std::nullopt;
            return m;
          }};
}

void register_core_protocol(Protocol& p) {
  if (p.find_kind<ReplicationBatch>()) return;
  p.add_channel<ReplicationChannel>({ChannelMode::OrderedReliable, Direction::ServerToClient, 5.0f},
                                    "netcode/ReplicationChannel");
  p.add_channel<TickChannel>({ChannelMode::UnorderedUnreliable, Direction::Bidirectional, 10.0f},
                             "netcode/TickChannel");
  p.add_message<ReplicationBatch>(Direction::ServerToClient, batch_codec(), "netcode/ReplicationBatch");
  p.add_message<ServerTick>(Direction::ServerToClient, server_tick_codec(), "netcode/ServerTick");
}

void send_replication(ecs::World& w) {
  auto* net = w.resource_ptr<NetServer>();
  if (!net || !net->server) return;
  auto& state = w.resource<ServerReplication>();
  const NetRegistry& registry = w.resource<NetRegistry>();
  const std::size_t n = registry.components.size();
  const NetTick tick = w.resource<LocalTimeline>().tick;
  if (auto* rate = w.resource_ptr<ReplicationRate>()) {
    if (rate->last_sent && ticks_between(*rate->last_sent, tick) < static_cast<std::int32_t>(rate->every_ticks)) return;
    rate->last_sent = tick;
  }
  const ServerTick stamp{tick, overstep_byte(w.resource<app::Time<app::Fixed>>().overstep_fraction_f64())};

  // Encode everything once; a version moves only when the bytes or the presence change.
  for (auto& [e, entry] : state.entities) entry.live = false;
  Bytes scratch;
  for (auto [e, replicate] : ecs::query<ecs::Entity, const Replicate&>(w)) {
    auto& entry = state.entities[e];
    entry.replicate = replicate;
    entry.live = true;
    entry.components.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      auto& cached = entry.components[i];
      const ComponentOps& ops = *registry.components[i];
      if (ops.present(w, e)) {
        scratch.clear();
        Writer out(scratch);
        ops.encode(w, e, out);
        if (!cached.present || cached.bytes != scratch) {
          cached.present = true;
          cached.bytes = scratch;
          ++cached.version;
        }
      } else if (cached.present) {
        cached.present = false;
        cached.bytes.clear();
        ++cached.version;
      }
    }
  }

  std::vector<std::pair<ecs::Entity, RemoteClient>> clients;
  for (auto [e, client] : ecs::query<ecs::Entity, const RemoteClient&, ecs::With<Connected>>(w))
    clients.emplace_back(e, client);
  std::erase_if(state.clients, [&](const auto& kv) { return !w.exists(kv.first); });
  state.audiences.resize(n, Audience::Everyone);
  state.traffic.resize(n);

  for (const auto& [link_entity, client] : clients) {
    Link* link = net->server->link(client.slot);
    if (!link || !link->is_open()) continue;
    auto& held_by_client = state.clients[link_entity];
    ReplicationBatch batch;
    batch.tick = tick;
    // A handle freed here is given out again only from the next batch: the client applies a
    // batch's spawns before its despawns.
    std::vector<std::uint32_t> freed;
    for (auto it = held_by_client.entities.begin(); it != held_by_client.entities.end();) {
      const auto found = state.entities.find(it->first);
      if (found == state.entities.end() || !found->second.live) {
        batch.despawns.push_back(it->second.handle);
        freed.push_back(it->second.handle);
        it = held_by_client.entities.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& [e, entry] : state.entities) {
      if (!entry.live) continue;
      auto [slot, fresh] = held_by_client.entities.try_emplace(e);
      auto& held = slot->second;
      if (fresh) {
        held.versions.assign(n, 0);
        if (held_by_client.free_handles.empty()) {
          held.handle = held_by_client.next_handle++;
        } else {
          held.handle = *held_by_client.free_handles.begin();
          held_by_client.free_handles.erase(held_by_client.free_handles.begin());
        }
        batch.spawns.push_back({held.handle, e.to_bits(), entry.replicate.role_for(client.id)});
      }
      const bool owned = entry.replicate.owner.has_value();
      const bool owner = owned && *entry.replicate.owner == client.id;
      ReplicationBatch::EntityWrites writes{held.handle, {}};
      ReplicationBatch::EntityRemovals removals{held.handle, {}};
      for (std::size_t i = 0; i < n; ++i) {
        const auto& cached = entry.components[i];
        const Audience audience = state.audiences[i];
        const bool sent_here = !owned || audience == Audience::Everyone || (audience == Audience::Owner) == owner;
        if (sent_here && cached.present && held.versions[i] != cached.version) {
          writes.writes.push_back({static_cast<std::uint16_t>(i), cached.bytes});
          held.versions[i] = cached.version;
          ++state.traffic[i].writes;
          state.traffic[i].payload_bytes += cached.bytes.size();
        } else if ((!sent_here || !cached.present) && held.versions[i] != 0) {
          removals.components.push_back(static_cast<std::uint16_t>(i));
          held.versions[i] = 0;
        }
      }
      if (!writes.writes.empty()) batch.writes.push_back(std::move(writes));
      if (!removals.components.empty()) batch.removals.push_back(std::move(removals));
    }
    held_by_client.free_handles.insert(freed.begin(), freed.end());
    const SendResult sent = link->send<ReplicationChannel>(batch);
    if (sent != SendResult::Ok) {
      // What this client holds is no longer known; it cannot follow the match any more.
      ENGINE_WARN("net: replication to client {} failed ({}); disconnecting it", client.id, to_string(sent));
      net->server->disconnect(client.slot);
      state.clients.erase(link_entity);
      continue;
    }
    link->send<TickChannel>(stamp);
  }
  std::erase_if(state.entities, [](const auto& kv) { return !kv.second.live; });
}

void set_audience(ecs::World& w, std::size_t component, Audience audience) {
  auto& audiences = w.resource<ServerReplication>().audiences;
  if (audiences.size() <= component) audiences.resize(component + 1, Audience::Everyone);
  audiences[component] = audience;
}

void receive_replication(ecs::World& w) {
  std::vector<ecs::Entity> links;
  for (auto e : ecs::query<ecs::Entity, ecs::With<ClientEndpoint>, ecs::With<ReplicationReceiver>>(w))
    links.push_back(e);
  for (const ecs::Entity link : links) {
    for (;;) {
      ClientEndpoint* ep = endpoint_of(w, link);
      if (!ep) break;
      const auto batch = ep->link().receive<ReplicationBatch>();
      if (!batch) break;
      if (const auto refused = apply_replication_batch(w, link, *batch)) {
        refuse_past_budget(w, link, *refused);
        break;
      }
    }
  }
}

void drop_replicated(ecs::World& w, ecs::Entity link) {
  ReplicationReceiver* receiver = receiver_of(w, link);
  if (!receiver) return;
  const std::set<ecs::Entity> entities = std::move(receiver->entities);
  *receiver = ReplicationReceiver{};
  if (ClientEndpoint* ep = endpoint_of(w, link)) {
    ep->link().entity_map().clear();
    // What is still queued belongs to the session that ended.
    ep->link().drain<ReplicationBatch>([](const ReplicationBatch&) {});
  }
  for (const ecs::Entity e : entities) w.despawn(e);
}

}  // namespace engine::netcode
