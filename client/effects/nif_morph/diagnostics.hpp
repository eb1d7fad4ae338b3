#pragma once
// A JSON snapshot of the live morph cues as the processor side holds them: which root owns which
// mesh, material and image, whether the drawing entities are bound to exactly those, whether the
// assets are in their stores, the bound meshes' vertex data, material and image settings, and
// visibility. Read by the review runs; it observes nothing on the GPU.
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::nif_morph {

inline constexpr const char* kDiagnosticsSchema = "brindlemar.nif-morph-diagnostics.v1";

// The document ("brindlemar.nif-morph-diagnostics.v1"); reads only, never fails.
core::json::Value diagnostics(const engine::ecs::World& world);

}  // namespace brindlemar::client::nif_morph
