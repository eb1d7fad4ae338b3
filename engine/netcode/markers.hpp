#pragma once
// How entities take part in replication and prediction.
#include <cstdint>
#include <optional>

namespace engine::netcode {

// Client: the entity was created by replication from the server. It also carries Predicted or
// Interpolated when the server asked for either, on the same entity.
struct Replicated {};
// Client: the entity is simulated ahead from our own inputs and rolled back on a misprediction.
struct Predicted {};
// Client: the entity's interpolated components are shown between two received server states.
struct Interpolated {};
// Client: during a re-simulation the entity is neither restored nor advanced; its replicated
// components are taken straight from the server.
struct RollbackExcluded {};

enum class ReplicateRole : std::uint8_t { Plain = 0, Predicted = 1, Interpolated = 2 };

// Server: send this entity and its registered components to every connected client.
struct Replicate {
  // The client (by id) that predicts the entity and whose inputs drive it.
  std::optional<std::uint64_t> owner;
  // How every other client shows it.
  ReplicateRole others = ReplicateRole::Plain;

  ReplicateRole role_for(std::uint64_t client_id) const {
    return owner && *owner == client_id ? ReplicateRole::Predicted : others;
  }
};

}  // namespace engine::netcode
