#pragma once
// The system sets of the networking plugins, for the app to order its own systems against.
#include <cstdint>
#include <string_view>

#include "engine/app/label.hpp"

namespace engine::netcode {

enum class NetSet : std::uint8_t {
  // PreUpdate, in this order.
  Receive,    // endpoints read their datagrams; connection markers; typed receivers filled
  Replicate,  // replication applied (client) / inputs taken in (server)
  Sync,       // timelines steered towards the server's
  Rollback,   // predictions checked against the server; re-simulation on a mismatch
  // PostUpdate, in this order. The first three run only in frames in which a tick ran.
  PrepareInput,  // the client's input message
  SendPings,
  BuildPackets,  // replication (server), then the packets
  CountSent,     // byte counters
  Flush,         // datagrams leave; keep-alives and handshakes, never paced
};
std::string_view label_name(NetSet s);

// FixedPreUpdate: where the client app writes the input of the tick (InputState<T> of the entity
// with LocalInput<T>). Not run while re-simulating; the buffered inputs are replayed instead.
struct WriteClientInputs : app::SystemSet {};

enum class InputSystems : std::uint8_t {
  Restore,  // FixedPreUpdate, client, before WriteClientInputs: buffered inputs back (re-simulation only)
  Buffer,   // FixedPreUpdate, client, after WriteClientInputs: the tick's input into the buffer
  Apply,    // FixedPreUpdate, server: each tick's received input, or the last one again on a gap
};
std::string_view label_name(InputSystems s);

enum class PredictionSystems : std::uint8_t {
  Record,  // FixedLast: predicted values into their histories
};
std::string_view label_name(PredictionSystems s);

enum class InterpolationSystems : std::uint8_t {
  Interpolate,  // Update: interpolated components shown at the interpolation timeline
};
std::string_view label_name(InterpolationSystems s);

enum class FrameInterpolationSystems : std::uint8_t {
  Restore,      // PreUpdate, before NetSet::Receive: the tick's own value back
  Record,       // FixedPostUpdate: previous and current tick values
  Interpolate,  // PostUpdate, before transform propagation: the value between them
};
std::string_view label_name(FrameInterpolationSystems s);

}  // namespace engine::netcode
