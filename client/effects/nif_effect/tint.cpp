/*
 * Overwrites the constant colours and alpha of a loaded effect in place, before its tracks are
 * evaluated. tint_cast resets alpha to 1, so set_alpha has to come after it when both are wanted.
 */
#include "client/effects/nif_effect/tint.hpp"

namespace brindlemar::client::nif_effect {

namespace {

// The colouring keys that a tint replaces, of a scene mesh or a particle system.
template <typename Record>
void recolour(format::Vec3& emissive, float& alpha, std::optional<format::LitDef>& lit, Record& keys,
              const format::Vec3& rgb) {
  emissive = rgb;
  alpha = 1.0f;
  if (lit) {
    lit->diffuse = rgb;
    lit->diffuse_keys.clear();
  }
  // Keys win over the constants in scene_mesh_colour, so any left here would hide the tint.
  keys.colour_keys.clear();
  keys.alpha_keys.clear();
}

}  // namespace

void tint_cast(format::EffectFile& file, std::uint32_t colour) {
  // For example 0x0000FF80 gives red 128 / 255, green 1 and blue 0; bits 24 to 31 are ignored.
  const auto channel = [colour](int shift) { return static_cast<float>((colour >> shift) & 0xFFu) / 255.0f; };
  const format::Vec3 rgb = {channel(0), channel(8), channel(16)};
  if (file.scene)
    for (format::SceneMeshDef& m : file.scene->meshes) recolour(m.mesh.emissive, m.mesh.alpha, m.mesh.lit, m, rgb);
  for (format::SystemDef& s : file.systems) recolour(s.emissive, s.alpha, s.lit, s, rgb);
}

// Sets the constant alone, which scene_mesh_colour uses when a mesh has no alpha keys, as after
// tint_cast.
void set_alpha(format::EffectFile& file, float alpha) {
  if (file.scene)
    for (format::SceneMeshDef& m : file.scene->meshes) m.mesh.alpha = alpha;
  for (format::SystemDef& s : file.systems) s.alpha = alpha;
}

}  // namespace brindlemar::client::nif_effect
