#pragma once
// The standard materials of effect meshes and textured quads: unlit, both faces drawn, no fog, the
// blend of the record; everything else keeps the renderer's defaults.
#include "client/effects/nif_effect/format/materials.hpp"
#include "engine/asset/assets.hpp"
#include "engine/render_records/material.hpp"

namespace brindlemar::client::nif_effect {

using ImageHandle = engine::asset::Handle<engine::render::Image>;
using MaterialHandle = engine::asset::Handle<engine::render::StandardMaterial>;
using MaterialStore = engine::asset::Assets<engine::render::StandardMaterial>;

// A clone, scene or plane mesh's material: the base colour (linear RGBA) over the texture (empty
// handle: none), blended additively, by alpha or opaque.
engine::render::StandardMaterial clone_mesh_material(ImageHandle texture, engine::Vec4 base_colour,
                                                     format::MeshBlend blend);

// A particle batch's own material: the base colour over the texture, by the system's blend.
engine::render::StandardMaterial particle_material(ImageHandle texture, engine::Vec4 base_colour, format::Blend blend);

// A white quad under the texture, blended additively, by alpha or multiplied; added to the store.
MaterialHandle quad_material(MaterialStore& materials, ImageHandle texture, format::Blend blend);

}  // namespace brindlemar::client::nif_effect
