#pragma once
// Key tracks and time windows: the float key curve `Key`, the rotation keys of scene nodes and of
// the source node chain, visibility keys and steps, and the local time window `TimeDef`.
#include <cstdint>
#include <optional>
#include <vector>

#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// What a time window does with times past its end: "clamp" or "loop".
enum class Cycle : std::uint8_t { Clamp, Loop };

// The local time window of a path, a particle system, a scene node or a key track:
// local = t * frequency + phase, wrapped into [begin, end) by "loop", then clamped into
// [begin, max(begin, end)].
struct TimeDef {
  float begin = 0;
  float end = 0;
  float frequency = 1.0f;
  float phase = 0.0f;
  Cycle cycle = Cycle::Clamp;
  friend bool operator==(const TimeDef&, const TimeDef&) = default;
};

// One key of a Hermite curve; a curve is a list of keys sorted by time. `value`, `tangent_in` and
// `tangent_out` hold one number per component (3 for a colour or a position, 1 for a scalar);
// tangents are used as written, not scaled by the segment's duration.
struct Key {
  float time = 0;
  std::vector<float> value;
  std::vector<float> tangent_in;   // used when this key ends a segment
  std::vector<float> tangent_out;  // used when this key starts a segment
  friend bool operator==(const Key&, const Key&) = default;
};

// A rotation key of a scene node.
struct QuatKey {
  float time = 0;
  Quat quat{};  // a unit quaternion, w first
  friend bool operator==(const QuatKey&, const QuatKey&) = default;
};

// A key of a source node's position track, in the source scene's double precision, with the cubic
// coefficients of the segment that starts at it (a quadratic or TCB track has them on every key
// but the last; the morph cue loader checks that).
struct PositionKey {
  double time = 0;
  DVec3 v{};
  std::optional<DVec3> tout;  // first-order coefficient
  std::optional<DVec3> c2;    // second-order coefficient
  std::optional<DVec3> c3;    // third-order coefficient
  friend bool operator==(const PositionKey&, const PositionKey&) = default;
};

// A key of a source node's rotation track. `mode` and `spins` are carried over from the source
// scene; the morph cue loader decides which values it admits.
struct RotationKey {
  double time = 0;
  DQuat q{};             // w first
  std::optional<DQuat> a;  // control rotation when this key starts a quadrangle segment
  std::optional<DQuat> b;  // control rotation when this key ends one
  std::uint32_t mode = 0;
  std::int32_t spins = 0;
  friend bool operator==(const RotationKey&, const RotationKey&) = default;
};

// A source node is shown from `time` on when `visible`; before the first key the first key holds.
struct VisibilityKey {
  double time = 0;
  bool visible = false;
  friend bool operator==(const VisibilityKey&, const VisibilityKey&) = default;
};

// One step of a scene node's or plane node's visibility track, written as [time, visible].
struct VisibilityStep {
  float time = 0;
  bool visible = false;
  friend bool operator==(const VisibilityStep&, const VisibilityStep&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
