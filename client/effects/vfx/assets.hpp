#pragma once
// The shared meshes and precomputed materials every procedural spell visual draws with, made once at
// start-up by init_vfx_assets together with the spell lookup, and the switches a developer run may set
// that change them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/base/content.hpp"
#include "client/effects/vfx/spell_looks.hpp"
#include "engine/asset/handle.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/result.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/image.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"

namespace brindlemar::client::vfx {

enum class SupportFidelity : std::uint8_t { Current = 0, Soft = 1, Dimmer = 2 };

// How bright support visuals are drawn under a fidelity: 0.5 for Soft, 0.4 for Dimmer.
float support_glow_scale(SupportFidelity fidelity);

using MaterialHandle = engine::asset::Handle<engine::render::StandardMaterial>;
using MeshHandle = engine::asset::Handle<engine::render::Mesh>;
using ImageHandle = engine::asset::Handle<engine::render::Image>;

inline constexpr std::size_t kParticleRows = 21;  // 7 ramps in each of 3 groups
inline constexpr std::size_t kParticleSteps = 10;

struct LookMats {
  MaterialHandle core;
  MaterialHandle glow;
};

// Resource, inserted once.
struct VfxAssets {
  std::vector<LookMats> looks;  // one per row of the look table, in table order
  MeshHandle card_mesh;         // the default handle unless soft glow is on
  MeshHandle bolt_core_mesh;
  MeshHandle bolt_glow_mesh;
  MeshHandle particle_sphere;
  MeshHandle glint_mesh;
  MeshHandle flash_mesh;
  MeshHandle beam_mesh;  // unit radius along Z, half-length 1: scaled by (r, r, length / 2)
  std::array<std::array<MaterialHandle, kParticleSteps>, kParticleRows> particle_materials;
  std::optional<ImageHandle> soft_glow_image;
  bool legacy_opacity = false;
  SupportFidelity support_fidelity = SupportFidelity::Current;
};

// The switches a developer run sets (overrides.hpp); the game's own are the defaults.
struct VfxSwitches {
  bool legacy_opacity = false;
  bool soft_glow = false;
  SupportFidelity support_fidelity = SupportFidelity::Current;
};

// The particle group of a family: 1 for WaterIce, 2 for HealingSupport, 0 for the rest.
std::uint32_t family_group(SpellFamily family);
// The row offset of a family's group in the particle material table.
inline std::uint32_t family_row_offset(SpellFamily family) { return family_group(family) * 7; }

// Built on the CPU; pure.
engine::render::Image soft_glow_image();
engine::render::Mesh glint_mesh();
engine::render::Mesh beam_mesh();
// Ramp `ramp` (0 to 6) at age fraction t, linear RGBA.
engine::Vec4 particle_ramp(std::uint32_t ramp, float t);
// The materials made at start-up; `soft_glow` is the soft-glow image when soft glow is on.
engine::render::StandardMaterial particle_material(std::uint32_t row, std::uint32_t step, const VfxSwitches& switches,
                                                   const std::optional<ImageHandle>& soft_glow);
engine::render::StandardMaterial core_material(const SpellLook& look, const VfxSwitches& switches,
                                               const std::optional<ImageHandle>& soft_glow);
engine::render::StandardMaterial glow_material(const SpellLook& look, const VfxSwitches& switches,
                                               const std::optional<ImageHandle>& soft_glow);

struct VfxDeveloperHooks;

// Start-up system; inserts VfxAssets and SpellLookup (and the art of a developer run) through its
// commands, asking the run's hooks at their places.
void init_vfx_assets(engine::ecs::Commands commands, engine::ecs::Res<engine::asset::AssetServer> server,
                     engine::ecs::ResMut<engine::asset::Assets<engine::render::Mesh>> meshes,
                     engine::ecs::ResMut<engine::asset::Assets<engine::render::StandardMaterial>> materials,
                     engine::ecs::ResMut<engine::asset::Assets<engine::render::Image>> images,
                     engine::ecs::Res<LoadedContent> content,
                     std::optional<engine::ecs::Res<VfxDeveloperHooks>> hooks);

}  // namespace brindlemar::client::vfx
