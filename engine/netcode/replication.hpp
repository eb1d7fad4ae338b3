#pragma once
// Replication, server to client. After its fixed steps of a frame the server encodes every
// registered component of every Replicate entity; each connected client then gets one batch,
// stamped with the server tick, holding what changed for it since its previous batch: spawns (with
// the client's role for the entity), component writes, removals and despawns. Batches travel in
// order on a reliable channel, one per tick that ran (empty ones too), so a batch of tick T tells
// the client the complete server state of T.
//
// Within a link an entity is named by a small handle the server gives it in its spawn (the lowest
// one free on that link; reused only after the despawn that freed it, which travels before it).
// The spawn also carries the server's entity bits, which other messages name the entity by.
// A component may go only to the entity's owner or only to the others (see Audience).
//
// The client applies batches in the PreUpdate Replicate set: spawned entities get Replicated and
// their role marker on the same entity and enter the link's entity map; components are decoded with
// entity references mapped (an unknown reference becomes the placeholder) and applied by role
// (see ComponentOps::apply). When the link goes down, the entities it replicated are despawned.
// A link holds at most kMaxReplicatedEntities, of them kMaxPredictedEntities predicted, and no list
// inside a component longer than kMaxReplicatedListLength: a server past any is disconnected.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "engine/ecs/world.hpp"
#include "engine/netcode/bytes.hpp"
#include "engine/netcode/client.hpp"
#include "engine/netcode/markers.hpp"
#include "engine/netcode/protocol.hpp"
#include "engine/netcode/replication_budget.hpp"
#include "engine/netcode/timeline.hpp"

namespace engine::netcode {

// The plugins' own channels: replication batches (ordered, reliable) and the per-tick stream of
// inputs up and server ticks down (unreliable; inputs are sent redundantly instead).
struct ReplicationChannel {};
struct TickChannel {};

struct ReplicationBatch {
  struct Spawn {
    std::uint32_t handle = 0;
    std::uint64_t entity = 0;  // the server's entity bits
    ReplicateRole role = ReplicateRole::Plain;
    friend bool operator==(const Spawn&, const Spawn&) = default;
  };
  struct Write {
    std::uint16_t component = 0;
    Bytes payload;
    friend bool operator==(const Write&, const Write&) = default;
  };
  struct EntityWrites {
    std::uint32_t handle = 0;
    std::vector<Write> writes;
    friend bool operator==(const EntityWrites&, const EntityWrites&) = default;
  };
  struct EntityRemovals {
    std::uint32_t handle = 0;
    std::vector<std::uint16_t> components;
    friend bool operator==(const EntityRemovals&, const EntityRemovals&) = default;
  };

  NetTick tick = 0;
  std::vector<Spawn> spawns;
  std::vector<EntityWrites> writes;
  std::vector<EntityRemovals> removals;
  std::vector<std::uint32_t> despawns;  // handles

  bool empty() const { return spawns.empty() && writes.empty() && removals.empty() && despawns.empty(); }
  friend bool operator==(const ReplicationBatch&, const ReplicationBatch&) = default;
};

// All integers LEB128: tick; spawns (count, then handle, entity bits and role byte each); writes
// (count, then per entity its handle and a count of (component index, payload length, payload));
// removals (count, then per entity its handle and a count of component indices); despawns (count,
// then handles).
void encode_batch(const ReplicationBatch& batch, Writer& out);
std::optional<ReplicationBatch> decode_batch(Reader& in);
MessageCodec<ReplicationBatch> batch_codec();

// The server's tick, sent unreliably with every batch, for the client's timelines.
struct ServerTick {
  NetTick tick = 0;
  std::uint8_t overstep = 0;  // the server's fixed-clock overstep in 1/256 of a tick
  friend bool operator==(const ServerTick&, const ServerTick&) = default;
};
MessageCodec<ServerTick> server_tick_codec();

// The plugins' channels and messages, registered first on both ends.
void register_core_protocol(Protocol& protocol);

// Client: a link's replication state, on the link entity.
struct ReplicationReceiver {
  std::set<ecs::Entity> entities;       // what this link replicated; at most kMaxReplicatedEntities
  std::set<ecs::Entity> predicted;      // those of them spawned Predicted; at most kMaxPredictedEntities
  std::map<std::uint32_t, ecs::Entity> by_handle;  // the server's entity of each handle in use
  std::optional<NetTick> last_tick;     // server tick of the newest batch applied
  bool unchecked = false;               // a batch arrived that prediction has not looked at yet
  std::uint64_t unknown_entities = 0;   // writes or despawns of entities never spawned here
  std::uint64_t bad_components = 0;     // payloads that did not decode or named no component
};

// Client: the server clock as the link's ServerTick messages show it, on the link entity.
struct TimeSync {
  ServerClockEstimate server_clock;
};

// Server: who gets a component of an entity that has an owner. An entity without one sends every
// component to every client.
enum class Audience : std::uint8_t { Everyone, Owner, Others };

// Server: what has been encoded and what each client has been sent.
struct ServerReplication {
  struct Cached {
    bool present = false;
    std::uint32_t version = 0;  // changes whenever the bytes or the presence change
    Bytes bytes;
  };
  struct Entry {
    Replicate replicate;
    std::vector<Cached> components;
    bool live = false;
  };
  struct Held {
    std::uint32_t handle = 0;
    std::vector<std::uint32_t> versions;  // of each component the client holds (0: none)
  };
  struct Client {
    std::map<ecs::Entity, Held> entities;
    std::set<std::uint32_t> free_handles;  // below next_handle
    std::uint32_t next_handle = 0;
  };
  // What went out per component, over every client, for finding what the bytes are spent on.
  struct Traffic {
    std::uint64_t writes = 0;
    std::uint64_t payload_bytes = 0;
  };
  std::map<ecs::Entity, Entry> entities;
  std::map<ecs::Entity, Client> clients;  // by client link entity
  std::vector<Audience> audiences;        // by component index; absent: Everyone
  std::vector<Traffic> traffic;           // by component index
};

// Server: gives the component of index `component` the audience (see set_audience<C> in plugin.hpp).
void set_audience(ecs::World& world, std::size_t component, Audience audience);

// Server, PostUpdate BuildPackets: the tick's batch and ServerTick to every connected client.
void send_replication(ecs::World& world);
// Client, PreUpdate Replicate: applies every batch waiting on every link. A batch past a budget
// disconnects its link for the budget's reason, counted as Drop::ReplicationBudget.
void receive_replication(ecs::World& world);
// Client: applies one batch as if it had arrived on `link` (the fuzzer feeds it directly). When it
// would take the link past a budget of replication_budget.hpp it stops there and gives the reason
// to disconnect for: a spawn past the entities or the predicted ones, a payload whose list is
// longer than kMaxReplicatedListLength (refused as it decodes, before anything is kept of it).
std::optional<DisconnectReason> apply_replication_batch(ecs::World& world, ecs::Entity link,
                                                        const ReplicationBatch& batch);
// Client: despawns what a link replicated, forgets its mapping and drops the batches still queued
// on it; when the link goes down.
void drop_replicated(ecs::World& world, ecs::Entity link);

}  // namespace engine::netcode
