// The start-up assets: the soft-glow image, the glint and beam meshes, the particle table and the
// bolt materials, and what init_vfx_assets inserts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::Vec4;
using engine::render::AlphaMode;
using Vars = std::map<std::string, std::string, std::less<>>;

// The falloff lives in alpha alone. Colour stays white up to the clear corners, so a material's
// tint is not darkened where the glow fades.
TEST(SoftGlowImage, ClearCornersOpaqueCentreWhiteEverywhere) {
  const engine::render::Image image = soft_glow_image();
  ASSERT_EQ(image.width, 128u);
  ASSERT_EQ(image.height, 128u);
  EXPECT_EQ(image.format, engine::render::TextureFormat::Rgba8Unorm);
  ASSERT_EQ(image.data.size(), 128u * 128u * 4u);
  // Four bytes per pixel with alpha last: pixel (127, 127) is at 16383 * 4 + 3 = 65535, the final
  // byte of the buffer.
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) { return image.data[(y * 128 + x) * 4 + 3]; };
  for (auto [x, y] : {std::pair{0u, 0u}, {127u, 0u}, {0u, 127u}, {127u, 127u}}) EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  // With an even side the centre falls between pixels 63 and 64, so the four around it must all be
  // opaque.
  for (auto [x, y] : {std::pair{63u, 63u}, {64u, 63u}, {63u, 64u}, {64u, 64u}}) EXPECT_EQ(alpha(x, y), 255) << x << "," << y;
  // Asserts rather than expects, so a wrong image stops at its first bad byte instead of reporting
  // thousands.
  for (std::size_t i = 0; i < image.data.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(image.data[i + c], 255) << i;
  ASSERT_TRUE(image.sampler.descriptor);
  EXPECT_EQ(image.sampler.descriptor->address_u, engine::render::AddressMode::ClampToEdge);
  EXPECT_EQ(image.sampler.descriptor->min_filter, engine::render::FilterMode::Linear);
}

// The glint has no index list, so its 24 positions are eight separate triangles, all flat in the z
// = 0 plane and facing +Z.
TEST(VfxMeshes, TheGlintIsAFourPointedStarAndTheBeamLiesAlongZ) {
  const engine::render::Mesh glint = glint_mesh();
  ASSERT_EQ(glint.positions.size(), 24u);
  EXPECT_TRUE(glint.indices.empty());
  float reach_x = 0, reach_y = 0;
  for (std::size_t i = 0; i < glint.positions.size(); ++i) {
    const Vec3 p = glint.positions[i];
    EXPECT_EQ(p.z, 0.0f);
    EXPECT_EQ(glint.normals[i], Vec3(0, 0, 1));
    // Maps positions from -0.5..0.5 onto texture coordinates 0..1, so a texture covers the star's
    // bounding square exactly once.
    EXPECT_EQ(glint.uv0[i], engine::Vec2(p.x + 0.5f, p.y + 0.5f));
    reach_x = std::max(reach_x, std::abs(p.x));
    reach_y = std::max(reach_y, std::abs(p.y));
  }
  EXPECT_FLOAT_EQ(reach_x, 0.5f);
  EXPECT_FLOAT_EQ(reach_y, 0.5f);
  EXPECT_EQ(glint.positions[1], Vec3(0.5f, 0, 0));  // triangle 0 runs from the +X point

  const engine::render::Mesh beam = beam_mesh();
  // Half extents of 1 mean the mesh is 2 long, which is why a beam is scaled along z by half its
  // length.
  const auto box = beam.compute_aabb();
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->half_extents.x, 1.0f, 1e-5f);
  EXPECT_NEAR(box->half_extents.y, 1.0f, 1e-5f);
  EXPECT_NEAR(box->half_extents.z, 1.0f, 1e-5f);
  // The box alone would also accept a square section, whose corner (1, 1) gives 2 here; this keeps
  // the section within the unit circle.
  for (const Vec3 p : beam.positions) EXPECT_LE(p.x * p.x + p.y * p.y, 1.0f + 1e-5f);
}

// Each expected alpha is the ramp's own alpha times an opacity for the row's group: 0.6 for rows 0
// and 6, 0.4 for row 7 and 0.35 for row 14. The legacy switch drops that factor and makes row 7
// additive again.
TEST(ParticleTable, RampsUnderEachGroupsOpacity) {
  struct Case {
    std::uint32_t row, step;
    VfxSwitches switches;
    Vec4 colour;
    AlphaMode::Kind mode;
  };
  const VfxSwitches normal{};
  const VfxSwitches legacy{true, false, SupportFidelity::Current};
  for (const Case& c : {Case{0, 0, normal, {7, 4.2f, 1.6f, 0.9f * 0.6f}, AlphaMode::Kind::Add},
                        Case{7, 0, normal, {7, 4.2f, 1.6f, 0.9f * 0.4f}, AlphaMode::Kind::Blend},
                        Case{14, 0, normal, {7, 4.2f, 1.6f, 0.9f * 0.35f}, AlphaMode::Kind::Blend},
                        Case{0, 0, legacy, {7, 4.2f, 1.6f, 0.9f}, AlphaMode::Kind::Add},
                        Case{7, 0, legacy, {7, 4.2f, 1.6f, 0.9f}, AlphaMode::Kind::Add},
                        Case{6, 0, normal, {9, 7.5f, 3, 0.95f * 0.6f}, AlphaMode::Kind::Add}}) {
    // No glow image is passed, so only ramp, opacity and blending are under test.
    const auto m = particle_material(c.row, c.step, c.switches, std::nullopt);
    EXPECT_EQ(m.base_color.to_linear(), c.colour) << c.row;
    EXPECT_EQ(m.alpha_mode.kind, c.mode) << c.row;
    EXPECT_TRUE(m.unlit);
  }
  EXPECT_EQ(particle_material(0, 0, normal, std::nullopt).base_color.a, 0.54f);
  EXPECT_FLOAT_EQ(particle_material(7, 0, normal, std::nullopt).base_color.a, 0.36f);
  // Every row must be fully transparent at step 9, or particles would vanish with a visible pop.
  for (std::uint32_t row = 0; row < kParticleRows; ++row)
    EXPECT_EQ(particle_material(row, 9, normal, std::nullopt).base_color.a, 0.0f) << row;
  // Between the keys at 0 and 0.3 of ramp 0, a ninth of the way in.
  const Vec4 mid = particle_ramp(0, 1.0f / 9.0f);
  // Linear between the keys: 7 - 3 * 0.1111 / 0.3 is about 5.889.
  EXPECT_NEAR(mid.x, 7.0f + (4.0f - 7.0f) * (1.0f / 9.0f) / 0.3f, 1e-5f);
}

// Fire adds light, ice blends, and a dark look pairs an opaque core with an additive glow.
TEST(LookMaterials, CoresAndGlowsByFamily) {
  const VfxSwitches normal{};
  const VfxSwitches soft{false, true, SupportFidelity::Current};
  // A made-up handle with no image stored behind it; the materials only carry it, and the test
  // compares identity.
  const ImageHandle glow_image(engine::asset::AssetId<engine::render::Image>{engine::asset::AssetIndex{5, 0}});
  const SpellLook& fire = SPELL_LOOKS[0];
  const SpellLook& ice = SPELL_LOOKS[*look_index_of("ice_shards_i")];
  const SpellLook& voidbolt = SPELL_LOOKS[*look_index_of("void_bolt")];

  const auto fire_core = core_material(fire, normal, std::nullopt);
  EXPECT_EQ(fire_core.alpha_mode.kind, AlphaMode::Kind::Add);
  EXPECT_FALSE(fire_core.unlit);
  // The base is black and gives only the opacity; the colour comes from the emissive term checked
  // next.
  EXPECT_EQ(fire_core.base_color, engine::render::Color::linear_rgba(0, 0, 0, 0.6f));
  EXPECT_EQ(fire_core.emissive, fire.core_emissive);
  EXPECT_EQ(core_material(ice, normal, std::nullopt).alpha_mode.kind, AlphaMode::Kind::Blend);
  EXPECT_EQ(core_material(ice, normal, std::nullopt).base_color.a, 0.4f);

  // A dark look's core stays an opaque unlit body, soft glow or not.
  const auto dark = core_material(voidbolt, soft, glow_image);
  EXPECT_EQ(dark.alpha_mode.kind, AlphaMode::Kind::Opaque);
  EXPECT_TRUE(dark.unlit);
  EXPECT_FALSE(dark.base_color_texture);
  EXPECT_EQ(dark.base_color, voidbolt.dark_colour);
  EXPECT_EQ(core_material(fire, soft, glow_image).base_color_texture, glow_image);

  const auto fire_glow = glow_material(fire, normal, std::nullopt);
  EXPECT_EQ(fire_glow.alpha_mode.kind, AlphaMode::Kind::Add);
  EXPECT_EQ(fire_glow.base_color.to_linear(), Vec4(2.6f, 0.8f, 0.15f, 0.55f * 0.6f));
  EXPECT_EQ(glow_material(ice, normal, std::nullopt).alpha_mode.kind, AlphaMode::Kind::Blend);
  EXPECT_EQ(glow_material(voidbolt, normal, std::nullopt).alpha_mode.kind, AlphaMode::Kind::Add);
  EXPECT_EQ(glow_material(voidbolt, soft, glow_image).base_color_texture, glow_image);
}

TEST(InitVfxAssets, WithoutSwitchesTheProductionSet) {
  testing::VfxWorld world;
  const VfxAssets& a = world.assets();
  EXPECT_FALSE(a.soft_glow_image);
  EXPECT_FALSE(a.card_mesh);
  EXPECT_EQ(a.support_fidelity, SupportFidelity::Current);
  EXPECT_FALSE(a.legacy_opacity);
  ASSERT_EQ(a.looks.size(), kSpellLookCount);
  // Collects ids, so two entries sharing one material would lower the count checked below.
  std::set<engine::asset::AssetId<engine::render::StandardMaterial>> distinct;
  const auto& store = world.w().resource<engine::asset::Assets<engine::render::StandardMaterial>>();
  for (const auto& row : a.particle_materials)
    for (const auto& m : row) {
      EXPECT_TRUE(store.get(m));
      distinct.insert(m.id());
    }
  for (const LookMats& l : a.looks) {
    distinct.insert(l.core.id());
    distinct.insert(l.glow.id());
  }
  // The first term is for the particle table, the second for a core and a glow per look. An exact
  // total shows that none of them share a material.
  EXPECT_EQ(distinct.size(), 210u + 212u);
  const auto& meshes = world.w().resource<engine::asset::Assets<engine::render::Mesh>>();
  // The card mesh is left out because it exists only with soft glow.
  for (const auto* h : {&a.bolt_core_mesh, &a.bolt_glow_mesh, &a.particle_sphere, &a.glint_mesh, &a.flash_mesh,
                        &a.beam_mesh})
    EXPECT_TRUE(meshes.get(*h));
  EXPECT_TRUE(world.w().contains_resource<SpellLookup>());
}

// Soft glow must both create the card mesh and hand its image to the particle materials; one table
// cell is sampled for the latter.
TEST(InitVfxAssets, SoftGlowAddsTheCard) {
  testing::VfxWorld world(testing::small_content(), VfxSwitches{.soft_glow = true});
  const VfxAssets& a = world.assets();
  ASSERT_TRUE(a.soft_glow_image);
  EXPECT_TRUE(world.w().resource<engine::asset::Assets<engine::render::Mesh>>().get(a.card_mesh));
  EXPECT_EQ(world.w().resource<engine::asset::Assets<engine::render::StandardMaterial>>()
                .get(a.particle_materials[3][4])
                ->base_color_texture,
            *a.soft_glow_image);
}

}  // namespace
}  // namespace brindlemar::client::vfx
