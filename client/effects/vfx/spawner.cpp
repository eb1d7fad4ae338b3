/*
 * Turns a flash or particle request into an entity with a mesh, a material and marker components.
 * A flash passes through the family's colour rule, then through a cache that hands back one shared
 * material for equal colour, alpha mode and texture, and is then spawned. A particle takes one
 * unit of a frame budget and picks a ready-made material from a table instead. The budget has to
 * be set before particles are requested in a frame, because each accepted request lowers it.
 */
#include "client/effects/vfx/spawner.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <functional>

#include "engine/base/fatal.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace render = engine::render;
namespace scene = engine::scene;
using engine::Vec3;
using engine::Vec4;

// Feeds all the fields of the key into one running value. Equality compares the same fields, so
// equal keys hash alike, as the unordered map requires. A field added to Key joins the comparison
// by itself but must be mixed in here by hand, or keys that differ only in it will all collide.
std::size_t FadeMaterials::KeyHash::operator()(const Key& k) const {
  std::size_t h = 0;
  const auto mix = [&h](std::uint64_t v) {
    // The running value is shifted and added back in at each step, so the order of the calls
    // matters: two colours with swapped channels generally get different hashes.
    h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  // Two 32-bit fields share one 64-bit word. The widening comes before the shift, since shifting a
  // 32-bit value by 32 is undefined.
  mix((std::uint64_t{k.r} << 32) | k.g);
  mix((std::uint64_t{k.b} << 32) | k.a);
  mix((std::uint64_t{static_cast<std::uint8_t>(k.mode)} << 32) | k.cutoff);
  mix((std::uint64_t{k.texture.generation} << 32) | k.texture.index);
  return h;
}

// Looks the material up by key and makes it on a miss, so repeated calls with equal arguments
// return the same handle and add one asset in total. Since the material is shared, changing it
// through the handle would change the look of each flash that uses it.
MaterialHandle FadeMaterials::get(engine::asset::Assets<render::StandardMaterial>& materials, Vec4 colour,
                                  render::AlphaMode mode, const std::optional<ImageHandle>& texture) {
  // Colours are compared by their bits, not by value: there is no tolerance, so 0.5 and the next
  // float above it are two entries, and 0.0 and -0.0 are too. The cutoff enters the key for the
  // Mask mode alone; other modes store 0, so a leftover cutoff can't split otherwise equal
  // materials.
  Key key{std::bit_cast<std::uint32_t>(colour.x), std::bit_cast<std::uint32_t>(colour.y),
          std::bit_cast<std::uint32_t>(colour.z), std::bit_cast<std::uint32_t>(colour.w), mode.kind,
          mode.kind == render::AlphaMode::Kind::Mask ? std::bit_cast<std::uint32_t>(mode.cutoff) : 0u,
          texture ? texture->id().raw : engine::asset::AssetIndex{}};
  if (const auto it = cache_.find(key); it != cache_.end()) return it->second;
  render::StandardMaterial m;
  m.base_color = render::Color::linear_rgba(colour.x, colour.y, colour.z, colour.w);
  if (texture) m.base_color_texture = *texture;
  m.alpha_mode = mode;
  m.unlit = true;
  MaterialHandle handle = materials.add(std::move(m));
  cache_.emplace(key, handle);
  return handle;
}

// The rules are tried from top to bottom and the first match wins, so the legacy flag overrides
// both family and fidelity. The factors scale alpha: with an incoming alpha of 0.5, WaterIce gets
// 0.2 blended, a family other than WaterIce and HealingSupport gets 0.3 additive, and
// HealingSupport at Current fidelity gets 0.175 blended. The remaining support fidelities also dim
// the colour, as worked out below.
FlashLook flash_look(Vec4 c, SpellFamily family, SupportFidelity fidelity, bool legacy_opacity) {
  if (legacy_opacity) return {c, render::AlphaMode::add()};
  if (family == SpellFamily::WaterIce) return {{c.x, c.y, c.z, c.w * 0.4f}, render::AlphaMode::blend()};
  if (family != SpellFamily::HealingSupport) return {{c.x, c.y, c.z, c.w * 0.6f}, render::AlphaMode::add()};
  if (fidelity == SupportFidelity::Current) return {{c.x, c.y, c.z, c.w * 0.35f}, render::AlphaMode::blend()};
  const float a = c.w * 0.15f;
  const float t = support_glow_scale(fidelity);
  // This is what the brightest channel would add to the picture after scaling by t and weighting
  // by alpha. The next lines cap that contribution at t.
  const float peak = std::max({c.x, c.y, c.z}) * t * a;
  // Lowering all three channels by one factor keeps the hue. With t 0.5 and a colour of (10, 4, 2)
  // at alpha 1, a is 0.15 and peak is 0.75, so k is 2/3 and f is 1/3; the red channel becomes
  // 3.33, and 3.33 times 0.15 is the cap of 0.5. A peak at or below t gives k of 1, which also
  // keeps a zero peak away from the division.
  const float k = peak > t ? t / peak : 1.0f;
  const float f = t * k;
  return {{c.x * f, c.y * f, c.z * f, a}, render::AlphaMode::blend()};
}

// Applies the family rule first, because both the shared material and the Flash component need the
// resulting colour and alpha mode. The id can be returned at once, though the components arrive
// when the commands are applied.
ecs::Entity VfxSpawner::flash(Vec3 position, FlashSpec spec) {
  const VfxAssets& assets = *vfx;
  const FlashLook look = flash_look(spec.colour, spec.family, assets.support_fidelity, assets.legacy_opacity);
  const MaterialHandle material = fades->get(*materials, look.colour, look.alpha_mode, assets.soft_glow_image);
  // The scale is the shape times the starting size: shape (1, 2, 1) with size 0.5 starts at (0.5,
  // 1, 0.5).
  scene::Transform at{position, spec.rotation, spec.shape * spec.start_size};
  auto e = commands.spawn(Flash{look.alpha_mode, spec.lifetime, spec.lifetime, spec.start_size, spec.end_size,
                                spec.shape, spec.light_intensity, look.colour, 32},
                          render::Mesh3d{assets.soft_glow_image ? assets.card_mesh : assets.flash_mesh},
                          render::MeshMaterial3d<>{material}, at, render::NotShadowCaster{},
                          render::NotShadowReceiver{});
  // The same condition picked the card mesh above, so the billboard component and the card go
  // together; the other flash mesh gets none. Change both tests as a pair.
  if (assets.soft_glow_image) e.insert(SoftGlowBillboard{1.0f});
  if (spec.light_intensity > 0.0f) e.insert(VfxLight{spec.light_colour, spec.light_intensity, spec.light_range});
  return e.id();
}

void VfxSpawner::particle(Vec3 position, const Particle& spec, bool glint, float twinkle_rate) {
  ParticleAdmission& gate = *admission;
  // The budget is unsigned, so this test must come before the decrement; taking one from 0 would
  // wrap to a huge allowance.
  if (gate.budget == 0) return;
  --gate.budget;
  const VfxAssets& assets = *vfx;
  // Both numbers index the material table directly below, so a value at or past either limit has
  // to stop here rather than read beyond the table.
  if (spec.palette_row >= kParticleRows || spec.fade_step >= kParticleSteps)
    engine::fatal_invariant(
        fmt::format("vfx: particle row {} step {} beyond the material table", spec.palette_row, spec.fade_step));
  // A glint keeps its own mesh even when a soft glow image exists. Other particles use the card
  // with that image and the sphere without it.
  const render::Mesh3d mesh{glint                        ? assets.glint_mesh
                            : assets.soft_glow_image ? assets.card_mesh
                                                     : assets.particle_sphere};
  auto e = commands.spawn(mesh, render::MeshMaterial3d<>{assets.particle_materials[spec.palette_row][spec.fade_step]},
                          scene::Transform{position, engine::Quat(1.0f, 0.0f, 0.0f, 0.0f), Vec3(spec.start_size)},
                          render::NotShadowCaster{}, render::NotShadowReceiver{}, Particle(spec));
  if (glint) e.insert(GlintTwinkle{twinkle_rate});
  // This covers exactly the two meshes other than the sphere, so it has to follow the mesh choice
  // above.
  if (glint || assets.soft_glow_image) e.insert(SoftGlowBillboard{1.0f});
}

// Sets the allowance to the room left under the cap, counting the particles that exist when the
// system runs. Particles still queued in commands aren't in that count, so running it again in
// mid-frame could hand out the same room twice.
void reset_particle_admission(ecs::Query<ecs::Entity, ecs::With<Particle>> particles,
                              ecs::ResMut<ParticleAdmission> admission) {
  const std::size_t live = particles.count();
  // The comparison guards an unsigned subtraction: 1000 live particles leave 24, 1024 leave 0, and
  // 1100 also give 0 instead of wrapping round.
  admission->budget = live <= kMaxParticles ? static_cast<std::uint32_t>(kMaxParticles - live) : 0u;
}

}  // namespace brindlemar::client::vfx
