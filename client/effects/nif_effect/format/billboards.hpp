#pragma once
// Camera-facing nodes of the source scene that a particle system or a clone mesh hangs under.
#include <cstdint>
#include <optional>

#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// The billboard of a particle system; the system is placed at (node frame) * below. Mode 2 faces
// the camera at the effect's origin (or E * to_effect); mode 0 without to_effect stands at
// E * pivot with the scale scale / units_per_metre. The effect build accepts only modes 0 (not in
// world space) and 2.
struct BillboardDef {
  std::uint32_t mode = 0;
  Vec3 pivot{};
  float scale = 0;
  Mat4 below{};
  std::optional<Mat4> to_effect;
  friend bool operator==(const BillboardDef&, const BillboardDef&) = default;
};

// The billboard of one clone mesh: each particle draws the mesh at
// (particle frame) * (to_clone turned to the camera) * below, in place of the mesh's own to_clone.
// The effect build accepts only mode 0, not nested, under a system without a billboard.
struct CloneBillboardDef {
  std::uint32_t mode = 0;
  Mat4 to_clone{};
  Mat4 below{};
  // "outer" held a value other than null: the billboard is nested inside another. The value
  // itself is not kept.
  bool outer = false;
  friend bool operator==(const CloneBillboardDef&, const CloneBillboardDef&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
