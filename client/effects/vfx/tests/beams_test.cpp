// Beams from resolved beam messages: the look by the caster's last cast of the frame, the two flashes,
// the beam body above its minimum length, the density of its sparks, the library's cast effect taking
// only the muzzle flash, the support fidelity's colours, and the beam thinning and fading away.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/vfx/beams.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::Vec4;
using engine::ecs::Entity;
using testing::VfxWorld;

// The name must be in the table, since the lookup result is dereferenced unchecked.
const SpellLook& look(std::string_view name) { return SPELL_LOOKS[*look_index_of(name)]; }

// Entity ids taken at one moment; components are read from the world afterwards, so take a new
// snapshot after each step that may spawn or remove something.
struct Shown {
  std::vector<Entity> flashes;  // in entity order
  std::vector<Entity> beams;
  std::size_t sparks = 0;
};

Shown shown(VfxWorld& world) {
  return {world.all<Flash>(), world.all<Beam>(), world.all<Particle>().size()};
}

sim::BeamCast beam(Entity caster, Vec3 from, Vec3 to) { return sim::BeamCast{caster, std::nullopt, from, to}; }

// Covers a caster with no cast this frame, with two casts in either order, and without a class.
TEST(BeamVfx, TheLookComesFromTheCastersLastCastOfTheFrameElseSlotZero) {
  struct Case {
    std::optional<sim::ClassKind> caster_class;
    std::vector<std::uint8_t> casts;  // this frame's casts of the caster
    std::string_view look;
  };
  // The pair {0, 1} against {1, 0} shows that the last cast decides, not the highest slot.
  for (const Case& c : {Case{sim::ClassKind::Wizard, {}, "firebolt"}, Case{sim::ClassKind::Wizard, {0, 1}, "fireball"},
                        Case{sim::ClassKind::Wizard, {1, 0}, "firebolt"},
                        // Without a class the caster counts as a psionic, whose slot 0 is beyond its list here.
                        Case{std::nullopt, {}, "mind_lance"}}) {
    VfxWorld world;
    const Entity caster = c.caster_class ? world.w().spawn(*c.caster_class) : world.w().spawn();
    // Casts and beam are written before the single step, so the system meets them all in the same
    // frame.
    for (std::uint8_t slot : c.casts) world.w().write_message(sim::SpellCast{caster, Vec3(0.0f), Vec3(0, 0, -1), slot});
    world.w().write_message(beam(caster, Vec3(0, 1, 0), Vec3(0, 1, -10)));
    // A zero step runs the systems without passing time, so everything is seen at its starting
    // size and brightness.
    world.step(0.0);
    const Shown s = shown(world);
    ASSERT_EQ(s.beams.size(), 1u) << c.look;
    EXPECT_EQ(world.get<SpellCue>(s.beams[0]).name, c.look);
  }
}

TEST(BeamVfx, FlashesAtBothEndsAndABodyBetween) {
  VfxWorld world;
  const Entity caster = world.w().spawn(sim::ClassKind::Wizard);
  world.w().write_message(beam(caster, Vec3(0, 1, 0), Vec3(0, 1, -10)));
  world.step(0.0);
  const Shown s = shown(world);
  ASSERT_EQ(s.flashes.size(), 2u);
  const SpellLook& fire = look("firebolt");
  // Indexing relies on the muzzle flash being spawned before the impact flash.
  const auto& muzzle = world.get<engine::scene::Transform>(s.flashes[0]);
  // The muzzle flash sits 0.05 along the beam, here towards -Z, while the impact flash sits
  // exactly on the end point.
  EXPECT_NEAR(glm::distance(muzzle.translation, Vec3(0, 1, -0.05f)), 0.0f, 1e-6f);
  EXPECT_EQ(world.get<Flash>(s.flashes[0]).lifetime, 0.12f);
  EXPECT_EQ(world.get<Flash>(s.flashes[0]).shape, Vec3(1, 1, 0.07f));
  EXPECT_EQ(world.get<Flash>(s.flashes[0]).end_size, 0.55f * fire.cast_scale);
  EXPECT_EQ(world.get<engine::scene::Transform>(s.flashes[1]).translation, Vec3(0, 1, -10));
  EXPECT_EQ(world.get<Flash>(s.flashes[1]).end_size, 1.15f * fire.impact_scale);
  // Neither flash carries a light; the beam's third child supplies it.
  EXPECT_EQ(world.w().get<VfxLight>(s.flashes[0]), nullptr);
  EXPECT_EQ(world.w().get<VfxLight>(s.flashes[1]), nullptr);

  ASSERT_EQ(s.beams.size(), 1u);
  const Entity root = s.beams[0];
  // The root stands at the midpoint, so its children stretch equally towards both ends.
  EXPECT_EQ(world.get<engine::scene::Transform>(root).translation, Vec3(0, 1, -5));
  EXPECT_EQ(world.get<Beam>(root).lifetime, 0.16f);
  // Child order matters to the checks below: core, glow, light.
  const auto& kids = world.get<engine::ecs::Children>(root);
  ASSERT_EQ(kids.size(), 3u);
  const BeamPart& core = world.get<BeamPart>(kids[0]);
  const BeamPart& glow = world.get<BeamPart>(kids[1]);
  EXPECT_EQ(core.width, fire.beam_core_radius);
  EXPECT_EQ(glow.width, fire.beam_glow_radius);
  // The beam mesh reaches from -1 to 1 along z, so a length of 10 needs a scale of 5.
  EXPECT_EQ(world.get<engine::scene::Transform>(kids[0]).scale, Vec3(fire.beam_core_radius, fire.beam_core_radius, 5));
  // The glow is 3% longer than the core, 5.15 against 5, and so sticks out a little at both ends.
  EXPECT_EQ(world.get<engine::scene::Transform>(kids[1]).scale.z, 1.03f * 10.0f / 2.0f);
  EXPECT_EQ(core.colour.w, fire.beam_core_colour.to_linear().w * 0.6f);  // energy: additive at 60%
  EXPECT_EQ(core.alpha_mode, engine::render::AlphaMode::add());
  EXPECT_NE(world.w().get<engine::render::NotShadowCaster>(kids[0]), nullptr);
  EXPECT_NE(world.w().get<engine::render::NotShadowReceiver>(kids[1]), nullptr);
  EXPECT_EQ(world.get<VfxLight>(kids[2]).intensity, 420'000.0f);
  EXPECT_EQ(world.get<VfxLight>(kids[2]).range, 9.0f);
}

// The counts fit 0.4 sparks per unit of length, rounded up, with at least 4: length 11.2 gives
// 4.48 and so 5. At 0.2 and at 0 the body is dropped, yet both flashes and the minimum sparks
// remain, even though a zero length has no direction.
TEST(BeamVfx, SparkDensityAndTheShortestBody) {
  struct Case {
    float length;
    std::size_t beams;
    std::size_t sparks;
  };
  for (const Case& c : {Case{30, 1, 12}, Case{10, 1, 4}, Case{11.2f, 1, 5}, Case{0.2f, 0, 4}, Case{0, 0, 4}}) {
    // Checks the count function by itself first, then that the system spawns that many.
    EXPECT_EQ(beam_spark_count(c.length), c.sparks) << c.length;
    VfxWorld world;
    world.w().write_message(beam(world.w().spawn(sim::ClassKind::Wizard), Vec3(0, 1, 0), Vec3(0, 1, -c.length)));
    world.step(0.0);
    const Shown s = shown(world);
    EXPECT_EQ(s.flashes.size(), 2u) << c.length;
    EXPECT_EQ(s.beams.size(), c.beams) << c.length;
    EXPECT_EQ(s.sparks, c.sparks) << c.length;
  }
}

TEST(BeamVfx, TheLibrarysCastEffectTakesOnlyTheMuzzleFlash) {
  VfxWorld world;
  // An empty effect definition is enough: having a cast effect at all is what suppresses the
  // muzzle flash.
  world.w().init_resource<nif_effect::NifEffects>().cast = std::make_shared<const nif_effect::EffectDef>();
  world.w().write_message(beam(world.w().spawn(sim::ClassKind::Wizard), Vec3(0, 1, 0), Vec3(0, 1, -10)));
  world.step(0.0);
  const Shown s = shown(world);
  ASSERT_EQ(s.flashes.size(), 1u);
  // The flash left over is the one at the far end, so the impact is still shown.
  EXPECT_EQ(world.get<engine::scene::Transform>(s.flashes[0]).translation, Vec3(0, 1, -10));
  EXPECT_EQ(s.beams.size(), 1u);
  EXPECT_EQ(s.sparks, 4u);
}

TEST(BeamVfx, SupportFidelityColours) {
  // Needs no world, because beam_look reads only the settings in the assets passed to it.
  VfxAssets assets;
  struct Case {
    SupportFidelity fidelity;
    Vec4 colour;
  };
  // Dimmer: alpha 0.15, and the peak 0.4 x 0.15 x 2 = 0.12 stays under 0.4, so the colour scales by 0.4.
  for (const Case& c : {Case{SupportFidelity::Dimmer, Vec4(0.8f, 0.8f, 0.8f, 0.15f)},
                        Case{SupportFidelity::Soft, Vec4(1, 1, 1, 0.15f)},
                        Case{SupportFidelity::Current, Vec4(2, 2, 2, 0.35f)}}) {
    assets.support_fidelity = c.fidelity;
    const FlashLook healing = beam_look(Vec4(2, 2, 2, 1), SpellFamily::HealingSupport, assets);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(healing.colour[i], c.colour[i], 1e-6f) << i;
    EXPECT_EQ(healing.alpha_mode, engine::render::AlphaMode::blend());
  }
  // Fidelity is still Current from the last case, so this shows a non-support family getting 0.4
  // where healing gets 0.35.
  EXPECT_EQ(beam_look(Vec4(1, 1, 1, 1), SpellFamily::WaterIce, assets).colour.w, 0.4f);
  // Legacy opacity overrides the family rule: full alpha, and additive even for healing.
  assets.legacy_opacity = true;
  EXPECT_EQ(beam_look(Vec4(1, 1, 1, 1), SpellFamily::HealingSupport, assets).colour.w, 1.0f);
  EXPECT_EQ(beam_look(Vec4(1, 1, 1, 1), SpellFamily::HealingSupport, assets).alpha_mode,
            engine::render::AlphaMode::add());
}

// At 0.08 of 0.16 seconds half the life is left: width and light follow it directly, opacity
// follows its square, 0.5 * 0.5 = 0.25.
TEST(BeamVfx, HalfwayThroughItsLifeABeamIsHalfAsWideAQuarterAsOpaqueAndHalfAsBright) {
  VfxWorld world;
  world.w().write_message(beam(world.w().spawn(sim::ClassKind::Wizard), Vec3(0, 1, 0), Vec3(0, 1, -10)));
  world.step(0.0);
  const Entity root = world.all<Beam>().at(0);
  // Copied rather than referenced, so the ids stay usable across the next step.
  const auto kids = world.get<engine::ecs::Children>(root).list;
  const SpellLook& fire = look("firebolt");
  world.step(0.08);
  const auto& core_at = world.get<engine::scene::Transform>(kids[0]);
  EXPECT_NEAR(core_at.scale.x, 0.5f * fire.beam_core_radius, 1e-6f);
  EXPECT_NEAR(core_at.scale.y, 0.5f * fire.beam_core_radius, 1e-6f);
  EXPECT_EQ(core_at.scale.z, 5.0f);  // the length stays
  const BeamPart& core = world.get<BeamPart>(kids[0]);
  EXPECT_EQ(core.alpha_step, 16u);
  // The part keeps its starting colour and the fade shows only in its material, so each frame can
  // scale from the original value.
  EXPECT_EQ(world.material_of(kids[0]).base_color.to_linear().w, core.colour.w * 0.25f);
  EXPECT_NEAR(world.get<engine::scene::Transform>(kids[1]).scale.x, 0.5f * fire.beam_glow_radius, 1e-6f);
  EXPECT_NEAR(world.get<VfxLight>(kids[2]).intensity, 210'000.0f, 1.0f);
  // Brings the age to 0.161, just past the lifetime, so the check does not hang on rounding at
  // exactly 0.16. The parts must go together with their root.
  world.step(0.081);
  EXPECT_TRUE(world.all<Beam>().empty());
  EXPECT_TRUE(world.all<BeamPart>().empty());
}

}  // namespace
}  // namespace brindlemar::client::vfx
