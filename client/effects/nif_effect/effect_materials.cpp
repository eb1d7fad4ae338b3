/*
 * Builds the unlit materials that effect meshes, particle batches and textured quads are drawn
 * with. Each public function turns its blend value into an alpha mode through a small local table
 * and hands texture, colour and mode to one shared helper, so the three differ just in table,
 * colour and where the result goes. Mesh and particle materials are returned by value, while the
 * quad's goes straight into the material store and comes back as a handle.
 */
#include "client/effects/nif_effect/effect_materials.hpp"

namespace brindlemar::client::nif_effect {

namespace render = engine::render;

namespace {

render::StandardMaterial effect_material(ImageHandle texture, engine::Vec4 base, render::AlphaMode mode) {
  render::StandardMaterial m;
  // The components are passed on as linear values, with no sRGB conversion.
  m.base_color = render::Color::linear_rgba(base.r, base.g, base.b, base.a);
  m.base_color_texture = std::move(texture);
  m.emissive = render::Color::linear_rgba(0, 0, 0, 1);
  m.alpha_mode = mode;
  m.unlit = true;
  m.double_sided = false;
  // The empty cull mode is what keeps both faces drawn; double_sided stays false even so.
  m.cull_mode = std::nullopt;
  m.fog_enabled = false;
  return m;
}

}  // namespace

render::StandardMaterial clone_mesh_material(ImageHandle texture, engine::Vec4 base_colour, format::MeshBlend blend) {
  // Entries follow the order of MeshBlend and the index is not range-checked. Index 2 is opaque
  // here but multiply in the two tables below, so the tables can't be merged.
  const render::AlphaMode kModes[] = {render::AlphaMode::add(), render::AlphaMode::blend(),
                                          render::AlphaMode::opaque()};
  return effect_material(std::move(texture), base_colour, kModes[static_cast<std::size_t>(blend)]);
}

render::StandardMaterial particle_material(ImageHandle texture, engine::Vec4 base_colour, format::Blend blend) {
  const render::AlphaMode kModes[] = {render::AlphaMode::add(), render::AlphaMode::blend(),
                                      render::AlphaMode::multiply()};
  return effect_material(std::move(texture), base_colour, kModes[static_cast<std::size_t>(blend)]);
}

MaterialHandle quad_material(MaterialStore& materials, ImageHandle texture, format::Blend blend) {
  const render::AlphaMode kModes[] = {render::AlphaMode::add(), render::AlphaMode::blend(),
                                          render::AlphaMode::multiply()};
  // Vec4(1.0f) is white at full alpha, so the texture's own colours come through unscaled.
  return materials.add(effect_material(std::move(texture), engine::Vec4(1.0f), kModes[static_cast<std::size_t>(blend)]));
}

}  // namespace brindlemar::client::nif_effect
