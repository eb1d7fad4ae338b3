/*
 * Builds at startup the images, meshes and materials that spell effects share, and publishes them
 * as one resource beside the spell lookup. The builder functions turn a look or a particle row
 * into a material and touch no shared state; `init_vfx_assets` calls them and stores the handles.
 * Opacity follows a family's group: 0 adds light, 1 and 2 blend, and legacy opacity makes
 * particles and glows additive and cores opaque. The soft-glow image has to come first because the
 * materials take its handle.
 */
#include "client/effects/vfx/assets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "client/base/content.hpp"
#include "client/effects/vfx/overrides.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "core/num.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/base/fatal.hpp"
#include "engine/render/primitives.hpp"

namespace brindlemar::client::vfx {

using engine::Vec2;
using engine::Vec3;
using engine::Vec4;
namespace render = engine::render;
namespace ecs = engine::ecs;
namespace asset = engine::asset;

namespace {


struct RampKey {
  // Position along the ramp. Keys run in ascending order from 0 to 1, which the search in
  // `particle_ramp` depends on.
  float time;
  Vec4 colour;
};
using Ramp = std::array<RampKey, 4>;

// Seven ramps, built once on the first call. Colour channels may exceed 1, and each ramp ends at
// alpha 0 so that a particle fades out fully.
const std::array<Ramp, 7>& ramps() {
  static const std::array<Ramp, 7> table = {{
      {{{0.0f, {7.0f, 4.2f, 1.6f, 0.9f}}, {0.3f, {4.0f, 1.3f, 0.18f, 0.8f}}, {0.65f, {1.5f, 0.22f, 0.03f, 0.55f}},
        {1.0f, {0.12f, 0.02f, 0.0f, 0.0f}}}},
      {{{0.0f, {3.5f, 7.5f, 8.5f, 0.9f}}, {0.3f, {1.2f, 4.0f, 6.5f, 0.8f}}, {0.65f, {0.9f, 0.6f, 3.0f, 0.5f}},
        {1.0f, {0.08f, 0.04f, 0.4f, 0.0f}}}},
      {{{0.0f, {3.4f, 0.7f, 6.4f, 0.85f}}, {0.3f, {1.9f, 0.25f, 4.0f, 0.7f}}, {0.65f, {0.55f, 0.08f, 1.5f, 0.45f}},
        {1.0f, {0.03f, 0.0f, 0.12f, 0.0f}}}},
      {{{0.0f, {7.5f, 5.8f, 2.2f, 0.9f}}, {0.35f, {4.6f, 3.5f, 1.2f, 0.8f}}, {0.7f, {1.7f, 1.65f, 1.4f, 0.5f}},
        {1.0f, {0.45f, 0.47f, 0.5f, 0.0f}}}},
      {{{0.0f, {9.0f, 5.0f, 1.4f, 0.95f}}, {0.25f, {5.5f, 1.5f, 0.15f, 0.85f}}, {0.6f, {2.2f, 0.35f, 0.04f, 0.6f}},
        {1.0f, {0.25f, 0.04f, 0.0f, 0.0f}}}},
      {{{0.0f, {5.0f, 1.2f, 9.0f, 0.9f}}, {0.3f, {2.8f, 0.5f, 6.0f, 0.75f}}, {0.65f, {0.9f, 0.15f, 2.4f, 0.5f}},
        {1.0f, {0.05f, 0.0f, 0.2f, 0.0f}}}},
      {{{0.0f, {9.0f, 7.5f, 3.0f, 0.95f}}, {0.35f, {6.0f, 4.6f, 1.6f, 0.85f}}, {0.75f, {2.6f, 2.3f, 1.6f, 0.55f}},
        {1.0f, {0.6f, 0.6f, 0.55f, 0.0f}}}},
  }};
  return table;
}

float brightest(Vec4 c) { return std::max({c.x, c.y, c.z}); }

// The opacity rule of a particle group, shared by the particle table and the glow materials.
Vec4 group_opacity(Vec4 c, std::uint32_t group, const VfxSwitches& s) {
  // Legacy mode skips the group rule altogether and keeps the colour's own alpha.
  if (s.legacy_opacity) return c;
  if (group == 0) return {c.x, c.y, c.z, c.w * 0.6f};
  if (group == 1) return {c.x, c.y, c.z, c.w * 0.4f};
  if (s.support_fidelity == SupportFidelity::Current) return {c.x, c.y, c.z, c.w * 0.35f};
  const float k = support_glow_scale(s.support_fidelity);
  const float a = c.w * 0.15f;
  // Dims by k, then caps alpha times the brightest channel at k. With Soft (k = 0.5) and colour
  // (9, 7.5, 3, 0.95), a is 0.1425 and peak 0.641, so f is 0.39; the red channel becomes 3.51, and
  // 3.51 * 0.1425 is 0.5.
  const float peak = a * k * brightest(c);
  const float f = k * (peak > k ? k / peak : 1.0f);
  return {c.x * f, c.y * f, c.z * f, a};
}

render::StandardMaterial unlit_material(Vec4 colour, render::AlphaMode mode) {
  render::StandardMaterial m;
  m.base_color = render::Color::linear_rgba(colour.x, colour.y, colour.z, colour.w);
  m.unlit = true;
  m.alpha_mode = mode;
  return m;
}

bool drawn_textured(SpellFamily f) {
  return f == SpellFamily::Energy || f == SpellFamily::WaterIce || f == SpellFamily::HealingSupport;
}

// These are the families that `family_group` puts in groups 1 and 2. Keep the two in step, or a
// glow would take one group's alpha with the other's blend mode.
bool blended(SpellFamily f) { return f == SpellFamily::WaterIce || f == SpellFamily::HealingSupport; }

MeshHandle add_icosphere(asset::Assets<render::Mesh>& meshes, float radius, std::uint32_t subdivisions) {
  auto sphere = render::icosphere(radius, subdivisions);
  // The sizes passed in are constants in this code, so a failure is a programming error and there
  // is nothing to recover.
  if (!sphere) engine::fatal_invariant("valid icosphere");
  return meshes.add(std::move(*sphere));
}

}  // namespace

float support_glow_scale(SupportFidelity fidelity) {
  switch (fidelity) {
    case SupportFidelity::Soft: return 0.5f;
    case SupportFidelity::Dimmer: return 0.4f;
    case SupportFidelity::Current: break;
  }
  // Reached by `Current`, which leaves the brightness alone.
  return 1.0f;
}

std::uint32_t family_group(SpellFamily family) {
  if (family == SpellFamily::WaterIce) return 1;
  if (family == SpellFamily::HealingSupport) return 2;
  return 0;
}

render::Image soft_glow_image() {
  constexpr std::uint32_t kSide = 128;
  render::Image image = render::Image::solid(kSide, kSide, 255, 255, 255, 0, render::TextureFormat::Rgba8Unorm);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      // Centring on 63.5 maps pixel 0 to -1 and pixel 127 to +1, so the card is symmetric with no
      // single middle pixel.
      const float u = (static_cast<float>(x) - 63.5f) / 63.5f;
      const float v = (static_cast<float>(y) - 63.5f) / 63.5f;
      // The corners lie outside the unit circle (1 - 2 = -1). Without the clamp, squaring would
      // turn that into full opacity there.
      const float falloff = std::max(0.0f, 1.0f - (u * u + v * v));
      // Squaring softens the rim: halfway out the falloff is 0.75, which gives 0.5625 * 255, or
      // alpha 143.
      const auto alpha = std::min<std::uint32_t>(core::sat_round<std::uint32_t>(255.0f * falloff * falloff), 255);
      // Only the alpha byte is written; the colour stays white, so the material's own colour tints
      // the card.
      image.data[(std::size_t{y} * kSide + x) * 4 + 3] = static_cast<std::uint8_t>(alpha);
    }
  image.sampler.descriptor = render::SamplerDescriptor{};  // linear, clamped, lod 0 to 32, no anisotropy
  return image;
}

render::Mesh glint_mesh() {
  const auto point = [](int k) {
    // Even points reach out to 0.5 and odd ones stay at 0.07, which makes a four-pointed star.
    const float r = k % 2 == 0 ? 0.5f : 0.07f;
    const float a = static_cast<float>(k) * std::numbers::pi_v<float> / 4.0f;
    return Vec3(r * std::cos(a), r * std::sin(a), 0.0f);
  };
  render::Mesh m;
  // Eight separate triangles fan out from the centre, 24 vertices without an index list; the
  // modulo joins the last point to the first.
  for (int i = 0; i < 8; ++i)
    for (const Vec3 p : {Vec3(0.0f), point(i), point((i + 1) % 8)}) {
      m.positions.push_back(p);
      m.normals.push_back(Vec3(0.0f, 0.0f, 1.0f));
      m.uv0.push_back(Vec2(p.x + 0.5f, p.y + 0.5f));
    }
  return m;
}

render::Mesh beam_mesh() {
  render::Mesh m = render::cylinder(1.0f, 1.0f, 16);
  // Upright along Y turned to lie along Z (a quarter turn about X keeps the winding).
  for (Vec3& p : m.positions) p = Vec3(p.x, -p.z, p.y);
  // Normals need the same turn as positions, or the light would fall on the beam as if it still
  // stood upright.
  for (Vec3& n : m.normals) n = Vec3(n.x, -n.z, n.y);
  return m;
}

Vec4 particle_ramp(std::uint32_t ramp, float t) {
  // The index is bounds-checked, so a ramp of 7 or more throws instead of reading past the table.
  const Ramp& keys = ramps().at(ramp);
  if (t <= 0.0f) return keys[0].colour;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const RampKey& a = keys[i];
    const RampKey& b = keys[i + 1];
    if (t <= b.time) {
      // Blends between the two keys around t: ramp 0 at 0.15 is halfway from 7.0 to 4.0 in red, so
      // 5.5. The small minimum keeps two keys at one time from dividing by zero.
      const float f = core::clamp_f((t - a.time) / std::max(b.time - a.time, 0.000001f), 0.0f, 1.0f);
      return a.colour + (b.colour - a.colour) * f;
    }
  }
  return keys.back().colour;
}

render::StandardMaterial particle_material(std::uint32_t row, std::uint32_t step, const VfxSwitches& switches,
                                           const std::optional<ImageHandle>& soft_glow) {
  // Rows are grouped in sevens, one per ramp: row 16 is group 2 with ramp 2. Step 0 is the start
  // of the ramp and step 9 its end.
  const std::uint32_t group = row / 7;
  const float t = static_cast<float>(step) / 9.0f;
  const Vec4 colour = group_opacity(particle_ramp(row % 7, t), group, switches);
  const bool additive = switches.legacy_opacity || group == 0;
  render::StandardMaterial m = unlit_material(colour, additive ? render::AlphaMode::add() : render::AlphaMode::blend());
  if (soft_glow) m.base_color_texture = *soft_glow;
  return m;
}

render::StandardMaterial core_material(const SpellLook& look, const VfxSwitches& switches,
                                       const std::optional<ImageHandle>& soft_glow) {
  render::StandardMaterial m;
  // A dark look returns early: opaque, unlit and without glow or texture, whatever the switches
  // say.
  if (look.dark) {
    m.base_color = look.dark_colour;
    m.emissive = render::Color::linear_rgba(0, 0, 0, 1);
    m.unlit = true;
    m.alpha_mode = render::AlphaMode::opaque();
    return m;
  }
  const bool solid = switches.legacy_opacity || look.family == SpellFamily::Void || look.family == SpellFamily::Physical;
  const bool support = look.family == SpellFamily::HealingSupport;
  const bool dimmed = support && switches.support_fidelity != SupportFidelity::Current;
  float alpha = 1.0f;
  if (!solid) {
    if (look.family == SpellFamily::Energy) alpha = 0.6f;
    else if (look.family == SpellFamily::WaterIce) alpha = 0.4f;
    else alpha = dimmed ? 0.15f : 0.35f;
  }
  m.base_color = look.dark_colour.with_alpha(alpha);
  Vec4 emissive = look.core_emissive.to_linear();
  if (dimmed) {
    const float s = support_glow_scale(switches.support_fidelity);
    // As in `group_opacity`, the glow is scaled by s and then held down further when its weighted
    // peak would pass s.
    const float peak = brightest(emissive) * s * 0.0225f;
    const float f = s * (peak > s ? s / peak : 1.0f);
    emissive = Vec4(emissive.x * f, emissive.y * f, emissive.z * f, emissive.w);
  }
  m.emissive = render::Color::linear_rgba(emissive.x, emissive.y, emissive.z, emissive.w);
  m.unlit = false;
  if (solid) m.alpha_mode = render::AlphaMode::opaque();
  else if (look.family == SpellFamily::Energy) m.alpha_mode = render::AlphaMode::add();
  else m.alpha_mode = render::AlphaMode::blend();
  // Only some families take the card on their core, whereas `glow_material` applies it to every
  // family.
  if (soft_glow && drawn_textured(look.family)) m.base_color_texture = *soft_glow;
  return m;
}

render::StandardMaterial glow_material(const SpellLook& look, const VfxSwitches& switches,
                                       const std::optional<ImageHandle>& soft_glow) {
  const Vec4 colour = group_opacity(look.glow_colour.to_linear(), family_group(look.family), switches);
  const bool additive = switches.legacy_opacity || !blended(look.family);
  render::StandardMaterial m = unlit_material(colour, additive ? render::AlphaMode::add() : render::AlphaMode::blend());
  if (soft_glow) m.base_color_texture = *soft_glow;
  return m;
}

// The order of the steps matters. Switches come before whatever they steer, the image before the
// materials that hold its handle, and the developer art before both the lookup's publication and
// the looks read through `row_look`.
void init_vfx_assets(ecs::Commands commands, ecs::Res<asset::AssetServer> server,
                     ecs::ResMut<asset::Assets<render::Mesh>> meshes,
                     ecs::ResMut<asset::Assets<render::StandardMaterial>> materials,
                     ecs::ResMut<asset::Assets<render::Image>> images, ecs::Res<LoadedContent> content,
                     std::optional<ecs::Res<VfxDeveloperHooks>> hooks) {
  // 1-2. A developer run's switches (it stops the program on a combination it refuses).
  const VfxSwitches switches = hooks && (*hooks)->switches ? (*hooks)->switches() : VfxSwitches{};

  VfxAssets vfx;
  vfx.legacy_opacity = switches.legacy_opacity;
  vfx.support_fidelity = switches.support_fidelity;
  // 3. The soft-glow card.
  if (switches.soft_glow) {
    // Without the switch this handle stays unset, and the material builders then leave their
    // texture out.
    vfx.soft_glow_image = images->add(soft_glow_image());
    vfx.card_mesh = meshes->add(render::rectangle(Vec2(1.0f, 1.0f)));
  }
  // 4. The lookup.
  const asset::AssetServer& loader = *server;
  const SceneLoad load = [&loader](std::string_view path) { return loader.load<engine::scene::Scene>(path); };
  SpellLookup lookup = build_spell_lookup(content->content, load);
  // 5. A developer run's art takes the place of its slots' models.
  std::vector<ArtOverride> art;
  // Both the hooks resource and the function inside it may be absent; `art` then stays empty and
  // the steps below do nothing with it.
  if (hooks && (*hooks)->art) art = (*hooks)->art(content->content, load, commands);
  // Must run before the lookup is moved into its resource, after which this local no longer holds
  // it.
  for (const ArtOverride& o : art) replace_model_scene(lookup, o.class_kind, o.slot, o.scene);
  // Stores a copy, because `row_look` still reads `art` below.
  if (!art.empty()) commands.insert_resource(ArtOverrides{art});
  // 6.
  commands.insert_resource(std::move(lookup));
  // 7. The particle table.
  for (std::uint32_t row = 0; row < kParticleRows; ++row)
    for (std::uint32_t step = 0; step < kParticleSteps; ++step)
      vfx.particle_materials[row][step] = materials->add(particle_material(row, step, switches, vfx.soft_glow_image));
  // 8. The bolt materials of every look.
  vfx.looks.reserve(kSpellLookCount);
  for (std::uint32_t index = 0; index < kSpellLookCount; ++index) {
    const SpellLook& look = row_look(index, art);
    // Pushed in index order, core first and then glow, so an entry's position is its look's index.
    vfx.looks.push_back({materials->add(core_material(look, switches, vfx.soft_glow_image)),
                         materials->add(glow_material(look, switches, vfx.soft_glow_image))});
  }
  // 9. The meshes.
  vfx.bolt_core_mesh = add_icosphere(*meshes, 0.13f, 2);
  vfx.bolt_glow_mesh = add_icosphere(*meshes, 0.27f, 2);
  vfx.particle_sphere = add_icosphere(*meshes, 1.0f, 1);
  vfx.glint_mesh = meshes->add(glint_mesh());
  vfx.flash_mesh = add_icosphere(*meshes, 1.0f, 2);
  vfx.beam_mesh = meshes->add(beam_mesh());
  // 10.
  commands.insert_resource(std::move(vfx));
}

}  // namespace brindlemar::client::vfx
