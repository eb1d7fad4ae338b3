#pragma once
// The mesh of a clone mesh, scene mesh or plane: its geometry keys as a triangle list with
// positions, normals and texture coordinates (and a vertex colour when lit and modulated).
#include <string>

#include "client/effects/nif_effect/format/scenes.hpp"
#include "engine/base/result.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::nif_effect {

// A wrong count of normals gives every vertex (0, 0, 1); uvs may only be missing without a texture.
// Fails with "{} uvs for {} vertices" or "triangle index out of range", in that order. The mesh is
// added to no store.
engine::Result<engine::render::Mesh, std::string> clone_mesh(const format::CloneMeshDef& def);

}  // namespace brindlemar::client::nif_effect
