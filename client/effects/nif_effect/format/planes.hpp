#pragma once
// Plane meshes: flat meshes that rune plane effects draw on a board.
#include <cstdint>
#include <optional>
#include <vector>

#include "client/effects/nif_effect/format/keys.hpp"
#include "client/effects/nif_effect/format/scenes.hpp"
#include "client/effects/nif_effect/format/values.hpp"

namespace brindlemar::client::nif_effect::format {

// The node of a plane mesh.
struct PlaneNode {
  Mat4 to_effect{};
  Mat4 local{};
  float scale = 0;
  std::vector<Key> scale_keys;
  TimeDef time;  // timing of the node's tracks
  std::vector<VisibilityStep> visibility;
  friend bool operator==(const PlaneNode&, const PlaneNode&) = default;
};

// The billboard of a plane mesh; rune planes accept only mode 1.
struct PlaneBoard {
  std::uint32_t mode = 0;
  friend bool operator==(const PlaneBoard&, const PlaneBoard&) = default;
};

// One plane mesh. Its object holds these keys and, side by side, every key of its CloneMeshDef; it
// has no array form. The mesh's sampler is read but not used: plane textures always go through
// the asset server.
struct PlaneDef {
  PlaneNode node;
  PlaneBoard board;
  Mat4 to_board{};
  std::vector<Key> alpha_keys;  // opacity
  std::optional<TimeDef> alpha_time;
  CloneMeshDef mesh;
  friend bool operator==(const PlaneDef&, const PlaneDef&) = default;
};

}  // namespace brindlemar::client::nif_effect::format
