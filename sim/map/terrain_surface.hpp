#pragma once
// Small value types shared by the terrain queries: surfaces, solid spans, contacts, ray hits.
#include <cstdint>

#include "engine/base/math.hpp"

namespace brindlemar::sim {

using engine::Vec3;

// An open vertical interval of a column; top may be +infinity.
struct Surface {
  float floor = 0.0f;
  float top = 0.0f;
  friend bool operator==(const Surface&, const Surface&) = default;
};

// Heights a glacier solid occupies over a footprint.
struct SolidInterval {
  float lo = 0.0f;
  float hi = 0.0f;
  friend bool operator==(const SolidInterval&, const SolidInterval&) = default;
};

// First touch of a swept box: t is the fraction of the segment, normal the outward face normal
// in world axes (zero when the box already overlapped at the start).
struct Contact {
  float t = 0.0f;
  Vec3 normal{0.0f};
};

struct TerrainSurface {
  enum class Kind : std::uint8_t { AxisFace = 0, Plane = 1 };

  Kind kind = Kind::AxisFace;
  // AxisFace: each component -1, 0 or +1. Plane: a unit normal.
  Vec3 normal{0.0f};

  static TerrainSurface axis_face(Vec3 n) { return {Kind::AxisFace, n}; }
  static TerrainSurface plane(Vec3 n) { return {Kind::Plane, n}; }

  bool is_up() const { return normal.x == 0.0f && normal.y == 1.0f && normal.z == 0.0f; }

  // Plane: v - 2(v.n)n. AxisFace: each component times (1 - 2|n_i|).
  Vec3 reflect(Vec3 v) const;

  friend bool operator==(const TerrainSurface&, const TerrainSurface&) = default;
};

struct RayHit {
  TerrainSurface surface;
  float distance = 0.0f;
  friend bool operator==(const RayHit&, const RayHit&) = default;
};

}  // namespace brindlemar::sim
