// Flashes and particles through the spawner: admission, sizes, fade steps, lights, shared materials,
// the opacity rule by family, the random source, and the clean-up when the match is left.
#include <gtest/gtest.h>

#include "client/effects/vfx/spawner.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "client/effects/vfx/transients.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::Vec4;
using engine::render::AlphaMode;
using testing::VfxWorld;

// Runs f once inside a real system, so the spawner is built from the world's own resources. The
// system holds f by reference, which works because it runs before this function returns. Tests
// read the spawned entities straight afterwards.
template <typename F>
void with_spawner(VfxWorld& world, F f) {
  auto system = engine::ecs::make_system([&f](VfxSpawner s) { f(s); });
  ASSERT_TRUE(engine::ecs::run_system_once(world.w(), *system));
}

// Remaining time equals lifetime, so the particle starts at age zero. The default of 100 outlasts
// the short steps taken here, so a falling count could not be blamed on expiry.
Particle long_lived(float life = 100.0f) {
  Particle p;
  p.remaining = p.lifetime = life;
  p.start_size = 0.1f;
  p.end_size = 0.1f;
  return p;
}

TEST(VfxRng, DrawsFromTheSeed) {
  VfxRng rng;
  EXPECT_EQ(rng.state, 0x6F4A9C3Du);
  // Each draw is a 24-bit integer divided by 2^24, which a float holds exactly, so exact equality
  // is right. The first draw is 8261794 / 16777216, about 0.4924.
  for (const std::uint32_t out : {8261794u, 11803393u, 11402308u, 8524294u})
    EXPECT_EQ(rng.next(), static_cast<float>(out) / 16777216.0f);
  // The state after four draws is pinned too, so a generator that advanced differently behind the
  // same outputs would fail.
  EXPECT_EQ(rng.state, 0xe7dd4459u);
}

TEST(Admission, AFrameAdmitsUpToTheCap) {
  VfxWorld world;
  with_spawner(world, [](VfxSpawner& s) {
    for (int i = 0; i < 1000; ++i) s.particle(Vec3(0.0f), long_lived(), false, 0.0f);
  });
  // The step recomputes the budget from the particles still alive: 1024 - 1000 leaves 24.
  world.step(0.01);
  EXPECT_EQ(world.w().resource<ParticleAdmission>().budget, 24u);
  // Thirty requests meet a budget of 24, so six are dropped without an error and the total stops
  // at 1024.
  with_spawner(world, [](VfxSpawner& s) {
    for (int i = 0; i < 30; ++i) s.particle(Vec3(0.0f), long_lived(), false, 0.0f);
  });
  EXPECT_EQ(world.all<Particle>().size(), 1024u);
  world.step(0.01);
  EXPECT_EQ(world.w().resource<ParticleAdmission>().budget, 0u);
  // With the budget at zero even a single request is refused, and the count stays the same.
  with_spawner(world, [](VfxSpawner& s) { s.particle(Vec3(0.0f), long_lived(), false, 0.0f); });
  EXPECT_EQ(world.all<Particle>().size(), 1024u);
}

TEST(Flashes, GrowWithTheSquareOfTheirAgeAndDimTheirLight) {
  VfxWorld world;
  engine::ecs::Entity lit, unlit;
  with_spawner(world, [&](VfxSpawner& s) {
    FlashSpec spec;
    spec.colour = Vec4(1, 1, 1, 1);
    spec.lifetime = 1.0f;
    spec.start_size = 1.0f;
    spec.end_size = 3.0f;
    spec.shape = Vec3(1, 2, 1);
    spec.light_intensity = 2.0f;
    spec.light_range = 5.0f;
    lit = s.flash(Vec3(1, 2, 3), spec);
    // The second flash reuses the spec with zero intensity, which must leave it with no VfxLight
    // component at all, not one of zero brightness.
    spec.light_intensity = 0.0f;
    unlit = s.flash(Vec3(0.0f), spec);
  });
  // The starting scale is start_size times shape, 1 x (1, 2, 1), before any step has run.
  EXPECT_EQ(world.get<engine::scene::Transform>(lit).scale, Vec3(1, 2, 1));
  EXPECT_EQ(world.get<VfxLight>(lit).intensity, 2.0f);
  EXPECT_EQ(world.w().get<VfxLight>(unlit), nullptr);
  world.step(0.5);
  // At half its life the size is 2.5, three quarters of the way from 1 to 3. That fits 1 + 2 x (1
  // - 0.5^2): growth is quick at first and slows towards the end. The shape then doubles the y
  // axis to 5.
  EXPECT_EQ(world.get<engine::scene::Transform>(lit).scale, Vec3(2.5f, 5.0f, 2.5f));
  // The light falls in a straight line with the life left, unlike the size: 2 x 0.5 = 1.
  EXPECT_EQ(world.get<VfxLight>(lit).intensity, 1.0f);
  EXPECT_EQ(world.get<Flash>(lit).alpha_step, 16);
  // The fade starts from the look's alpha of 0.6, not the spec's 1, so half way through it is 0.3.
  EXPECT_EQ(world.material_of(lit).base_color.a, 0.6f * 0.5f);
  // This brings the age to exactly the lifetime of 1, and the flash must already be gone at that
  // point, not one frame later.
  world.step(0.5);
  EXPECT_FALSE(world.w().exists(lit));
}

TEST(Particles, WalkTheirRowByAge) {
  VfxWorld world;
  engine::ecs::Entity p;
  with_spawner(world, [&](VfxSpawner& s) {
    // A lifetime of 1 makes elapsed time equal to the fraction of life used, so the steps below
    // can be read directly.
    Particle spec = long_lived(1.0f);
    spec.palette_row = 3;
    spec.velocity = Vec3(1, 0, 0);
    s.particle(Vec3(0.0f), spec, false, 0.0f);
  });
  p = world.all<Particle>().at(0);
  const auto& table = world.assets().particle_materials;
  const auto material = [&] { return world.get<engine::render::MeshMaterial3d<>>(p).handle; };
  // A step of zero time runs the systems without ageing the particle, so it must sit in the first
  // column of its row.
  world.step(0.0);
  EXPECT_EQ(world.get<Particle>(p).fade_step, 0u);
  EXPECT_EQ(material(), table[3][0]);
  world.step(0.5);
  // The steps fit the age fraction times ten, rounded down: 0.5 gives 5, and 0.95 below gives 9.
  // The step is the column and palette_row the row of the material table.
  EXPECT_EQ(world.get<Particle>(p).fade_step, 5u);
  EXPECT_EQ(material(), table[3][5]);
  EXPECT_EQ(world.get<engine::scene::Transform>(p).translation, Vec3(0.5f, 0, 0));
  world.step(0.45);
  EXPECT_EQ(world.get<Particle>(p).fade_step, 9u);
  // The age reaches 1.05, past the lifetime, so the particle is removed.
  world.step(0.1);
  EXPECT_FALSE(world.w().exists(p));
}

TEST(Flashes, TheSameColourSharesOneMaterial) {
  VfxWorld world;
  engine::ecs::Entity a, b, c;
  with_spawner(world, [&](VfxSpawner& s) {
    FlashSpec spec;
    spec.colour = Vec4(3, 2, 1, 0.8f);
    spec.lifetime = 1.0f;
    a = s.flash(Vec3(0.0f), spec);
    b = s.flash(Vec3(5.0f), spec);
    // Only the family changes here; the colour stays the same. The look differs by family, so this
    // flash needs a material of its own.
    spec.family = SpellFamily::WaterIce;
    c = s.flash(Vec3(0.0f), spec);
  });
  const auto handle = [&](engine::ecs::Entity e) { return world.get<engine::render::MeshMaterial3d<>>(e).handle; };
  EXPECT_EQ(handle(a), handle(b));
  EXPECT_NE(handle(a), handle(c));
  // Three flashes make two entries: position plays no part in the sharing, colour and family do.
  EXPECT_EQ(world.w().resource<FadeMaterials>().size(), 2u);
}

TEST(FlashLook, OpacityAndBlendingByFamily) {
  struct Case {
    SpellFamily family;
    SupportFidelity fidelity;
    bool legacy;
    Vec4 colour;
    AlphaMode::Kind mode;
  };
  for (const Case& c : {Case{SpellFamily::WaterIce, SupportFidelity::Current, false, {1, 1, 1, 0.4f}, AlphaMode::Kind::Blend},
                        Case{SpellFamily::Energy, SupportFidelity::Current, false, {1, 1, 1, 0.6f}, AlphaMode::Kind::Add},
                        Case{SpellFamily::Void, SupportFidelity::Current, false, {1, 1, 1, 0.6f}, AlphaMode::Kind::Add},
                        Case{SpellFamily::WaterIce, SupportFidelity::Current, true, {1, 1, 1, 1}, AlphaMode::Kind::Add},
                        Case{SpellFamily::Energy, SupportFidelity::Current, true, {1, 1, 1, 1}, AlphaMode::Kind::Add},
                        Case{SpellFamily::HealingSupport, SupportFidelity::Current, false, {1, 1, 1, 0.35f},
                             AlphaMode::Kind::Blend},
                        Case{SpellFamily::HealingSupport, SupportFidelity::Soft, false, {0.5f, 0.5f, 0.5f, 0.15f},
                             AlphaMode::Kind::Blend}}) {
    // The input is opaque white, so each expected colour reads directly as the scale and opacity
    // applied. The legacy cases return it unchanged and additive, whatever the family's usual
    // limit.
    const FlashLook look = flash_look(Vec4(1, 1, 1, 1), c.family, c.fidelity, c.legacy);
    EXPECT_EQ(look.colour, c.colour) << static_cast<int>(c.family);
    EXPECT_EQ(look.alpha_mode.kind, c.mode) << static_cast<int>(c.family);
  }
  // A bright support colour is held down to the fidelity's scale.
  const FlashLook bright = flash_look(Vec4(40, 10, 0, 1), SpellFamily::HealingSupport, SupportFidelity::Dimmer, false);
  // The peak is channel x scale x alpha = 40 x 0.4 x 0.15 = 2.4, above the limit of 0.4. A further
  // factor of 0.4 / 2.4 brings red from 16 to about 2.67, which at alpha 0.15 is 0.4 again.
  const float peak = 40.0f * 0.4f * 0.15f;
  EXPECT_FLOAT_EQ(bright.colour.x, 40.0f * 0.4f * (0.4f / peak));
}

TEST(Transients, LeavingTheMatchClearsFlashesParticlesBeamsAndTreatedMaterials) {
  VfxWorld world;
  with_spawner(world, [&](VfxSpawner& s) {
    FlashSpec spec;
    spec.colour = Vec4(1.0f);
    // This lifetime and the particle's 100 are long, so what disappears below goes because the
    // match was left, not through age.
    spec.lifetime = 10.0f;
    s.flash(Vec3(0.0f), spec);
    s.particle(Vec3(0.0f), long_lived(), false, 0.0f);
  });
  const auto beam = world.w().spawn(Beam{1, 1, 0}, engine::scene::Transform{});
  // The segment carries no Beam of its own and is tied to the beam by ChildOf alone, so it goes
  // only if the beam is removed together with its children.
  const auto segment = world.w().spawn(engine::ecs::ChildOf{beam}, engine::scene::Transform{});
  // The entry is put in by hand with a default handle, since the test needs only the cache's size
  // and not a usable material.
  world.w().resource<SpellMaterialCache>().put({engine::asset::AssetIndex{1, 0}, SpellFamily::Energy,
                                                SupportFidelity::Current, false},
                                               MaterialHandle());
  // The count is taken before leaving because the flash materials are meant to survive, while the
  // treated scene materials are emptied.
  const std::size_t fades = world.w().resource<FadeMaterials>().size();
  world.leave_match();
  EXPECT_TRUE(world.all<Flash>().empty());
  EXPECT_TRUE(world.all<Particle>().empty());
  EXPECT_FALSE(world.w().exists(beam));
  EXPECT_FALSE(world.w().exists(segment));
  EXPECT_EQ(world.w().resource<SpellMaterialCache>().size(), 0u);
  EXPECT_EQ(world.w().resource<FadeMaterials>().size(), fades);
}

}  // namespace
}  // namespace brindlemar::client::vfx
