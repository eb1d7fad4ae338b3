// Cast and impact visuals from the combat messages: counts and colours by look, the class default for
// a slot beyond the list, and the authored presentations they step aside for, with the random draws
// each case takes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/effects/nif_effect/nif_effects.hpp"
#include "client/effects/vfx/cast_impact.hpp"
#include "client/effects/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::Vec3;
using engine::Vec4;
using engine::ecs::Entity;
using testing::VfxWorld;

// Casts and hits are written as messages, a zero step turns them into flashes and particles, and
// shown_at collects what appeared around one point. Events that share a world are placed many
// units apart so that their visuals are not mixed up. The particle velocities double as a record
// of the random draws: equal lists mean that the generator stood at the same place when the burst
// was made. second_hit relies on this to tell whether an unseen first hit used up draws. Coverage
// by the effect library is also checked directly through hit_covered, without a world.
struct Shown {
  std::vector<Entity> flashes;
  std::vector<Vec3> velocities;  // of the particles, in spawn order
};

// Flashes must stand exactly on the point, while particles may start up to 0.2 units away from it.
// Call it right after a zero step, before movement can carry particles out of that radius.
Shown shown_at(VfxWorld& world, Vec3 point) {
  Shown out;
  for (auto [e, at, flash] :
       engine::ecs::query<Entity, const engine::scene::Transform&, const Flash&>(world.w()))
    if (at.translation == point) out.flashes.push_back(e);
  for (auto [at, particle] : engine::ecs::query<const engine::scene::Transform&, const Particle&>(world.w()))
    if (glm::distance(at.translation, point) < 0.2f) out.velocities.push_back(particle.velocity);
  return out;
}

Entity wizard(VfxWorld& world) { return world.w().spawn(sim::ClassKind::Wizard); }

// `identity` and `rune_reference` keep their defaults, so this is an ordinary hit unless the test
// sets them.
sim::SpellHit hit_of(Entity attacker, Entity target, Vec3 point, std::uint8_t slot) {
  sim::SpellHit h;
  h.attacker = attacker;
  h.target = target;
  h.point = point;
  h.spell = slot;
  return h;
}

const SpellLook& look(std::string_view name) { return SPELL_LOOKS[*look_index_of(name)]; }

TEST(CastVfx, AFlashAndASprayInTheLooksColours) {
  VfxWorld world;
  const Entity caster = wizard(world);
  const Vec3 origin(1, 2, 3);
  world.w().write_message(sim::SpellCast{caster, origin, Vec3(0, 0, -1), 0});
  // Slot 9 has no spell among the Wizard's five, so the cast falls back to the class's default
  // look, and its cue bears the name firebolt.
  world.w().write_message(sim::SpellCast{caster, Vec3(20, 0, 0), Vec3(0, 0, -1), 9});  // beyond the list
  world.step(0.0);
  const Shown cast = shown_at(world, origin);
  ASSERT_EQ(cast.flashes.size(), 1u);
  EXPECT_EQ(cast.velocities.size(), 7u);  // 7 x cast scale 1
  const Flash& flash = world.get<Flash>(cast.flashes[0]);
  // The alpha is 0.85 times 0.6, which is 0.51; the colour channels may exceed 1.
  EXPECT_EQ(flash.colour, Vec4(6, 3.2f, 1, 0.85f * 0.6f));
  EXPECT_EQ(flash.lifetime, 0.11f);
  EXPECT_EQ(world.get<SpellCue>(cast.flashes[0]).name, "firebolt");
  EXPECT_EQ(world.get<VfxLight>(cast.flashes[0]).intensity, look("firebolt").cast_light);
  const Shown beyond = shown_at(world, Vec3(20, 0, 0));
  ASSERT_EQ(beyond.flashes.size(), 1u);
  EXPECT_EQ(world.get<SpellCue>(beyond.flashes[0]).name, "firebolt");
}

TEST(CastVfx, TheLibrarysCastEffectReplacesTheProceduralOne) {
  VfxWorld world;
  // A non-null pointer is all it takes to hold the procedural cast back; the definition itself is
  // empty.
  world.w().init_resource<nif_effect::NifEffects>().cast = std::make_shared<const nif_effect::EffectDef>();
  const Entity caster = wizard(world);
  world.w().write_message(sim::SpellCast{caster, Vec3(0.0f), Vec3(0, 0, -1), 0});
  world.step(0.0);
  EXPECT_TRUE(world.all<Flash>().empty());
  EXPECT_TRUE(world.all<Particle>().empty());
  // The cast was consumed: without the library it does not show late.
  world.w().init_resource<nif_effect::NifEffects>().cast = nullptr;
  world.step(0.0);
  EXPECT_TRUE(world.all<Flash>().empty());
}

TEST(ImpactVfx, TwoFlashesAndABurstByTheImpactScale) {
  VfxWorld world;
  const Entity caster = wizard(world);
  const Entity target = world.w().spawn();
  struct Case {
    std::uint8_t slot;
    std::string_view name;
    std::size_t particles;
  };
  float x = 0;
  for (const Case& c : {Case{0, "firebolt", 14}, Case{1, "fireball", 26}, Case{2, "ice_shards_i", 14}}) {
    // The cases share one world, so each impact gets its own point at x = 10, 20 or 30. The ice
    // check after the loop finds its flash again at 30.
    const Vec3 point(x += 10, 0, 0);
    world.w().write_message(hit_of(caster, target, point, c.slot));
    world.step(0.0);
    const Shown impact = shown_at(world, point);
    ASSERT_EQ(impact.flashes.size(), 2u) << c.name;
    EXPECT_EQ(impact.velocities.size(), c.particles) << c.name;
    const float s = look(c.name).impact_scale;
    // The order of the flashes matters here: the first one scales with the impact and carries the
    // light, and the second has no light component.
    EXPECT_EQ(world.get<Flash>(impact.flashes[0]).start_size, 0.2f * s) << c.name;
    EXPECT_EQ(world.get<VfxLight>(impact.flashes[0]).intensity, 1'300'000.0f * s) << c.name;
    EXPECT_EQ(world.w().get<VfxLight>(impact.flashes[1]), nullptr) << c.name;
  }
  // Ice is alpha-blended at its family's opacity.
  const Shown ice = shown_at(world, Vec3(30, 0, 0));
  EXPECT_EQ(world.get<Flash>(ice.flashes[0]).alpha_mode, engine::render::AlphaMode::blend());
  // 0.9 times 0.4 gives an alpha of 0.36.
  EXPECT_EQ(world.get<Flash>(ice.flashes[0]).colour.w, 0.9f * 0.4f);
}

// Two hits in one frame; the second lands at `second`. The first is shown, hidden or skipped.
std::vector<Vec3> second_hit(bool first_on_local, bool first_from_rune, bool library_covers) {
  // Each call builds a new world, so the random sequence starts from the same state and the
  // results of separate calls can be compared.
  VfxWorld world;
  if (library_covers)
    world.w().init_resource<nif_effect::NifEffects>().deaths.push_back(
        {"fireball", std::make_shared<const nif_effect::EffectDef>()});
  const Entity caster = wizard(world);
  const Entity local = world.w().spawn(LocalPlayer{});
  const Entity other = world.w().spawn();
  // The first hit is a fireball and the second a firebolt, so a library entry for fireball covers
  // the first alone.
  sim::SpellHit first = hit_of(caster, first_on_local ? local : other, Vec3(50, 0, 0), 1);
  if (first_from_rune) first.rune_reference = 278;
  world.w().write_message(first);
  world.w().write_message(hit_of(caster, other, Vec3(-50, 0, 0), 0));
  world.step(0.0);
  const Shown hidden = shown_at(world, Vec3(50, 0, 0));
  // Any one of the three conditions is enough to keep the first hit from showing.
  const bool shows_first = !first_on_local && !first_from_rune && !library_covers;
  EXPECT_EQ(hidden.flashes.size(), shows_first ? 2u : 0u);
  EXPECT_EQ(hidden.velocities.size(), shows_first ? 26u : 0u);
  // The velocities reveal how many draws were taken before the second hit.
  return shown_at(world, Vec3(-50, 0, 0)).velocities;
}

TEST(ImpactVfx, AHiddenHitTakesItsDrawsAndARuneHitTakesNone) {
  const std::vector<Vec3> after_shown = second_hit(false, false, false);
  ASSERT_EQ(after_shown.size(), 14u);
  EXPECT_EQ(second_hit(true, false, false), after_shown);   // on the local player
  EXPECT_EQ(second_hit(false, false, true), after_shown);   // the library's death effect shows it
  // A rune's hit draws nothing, so the second hit draws what a first hit would have.
  VfxWorld alone;
  // Same spell and point as the second hit above, but with nothing before it.
  alone.w().write_message(hit_of(wizard(alone), alone.w().spawn(), Vec3(-50, 0, 0), 0));
  alone.step(0.0);
  const std::vector<Vec3> first_draws = shown_at(alone, Vec3(-50, 0, 0)).velocities;
  // Without this check the equalities would prove little, since they would also hold if the draws
  // made no difference to the velocities.
  EXPECT_NE(first_draws, after_shown);
  EXPECT_EQ(second_hit(false, true, false), first_draws);
}

// A team's death effect covers a hit only if the hit carries an identity with that same team. A
// missing identity, another team, or a slot without a spell leaves it uncovered.
TEST(ImpactVfx, CoveredHits) {
  nif_effect::NifEffects effects;
  const auto effect = std::make_shared<const nif_effect::EffectDef>();
  effects.team_deaths.push_back({"fireball", sim::Team::Blue, effect});
  LoadedContent content{testing::small_content()};
  sim::SpellHit hit;
  hit.spell = 1;  // fireball
  EXPECT_FALSE(hit_covered(hit, sim::ClassKind::Wizard, &content, &effects));
  hit.identity = sim::ProjectileCastIdentity{sim::ClassKind::Wizard, sim::Team::Blue};
  EXPECT_TRUE(hit_covered(hit, sim::ClassKind::Wizard, &content, &effects));
  hit.identity->team = sim::Team::Red;
  EXPECT_FALSE(hit_covered(hit, sim::ClassKind::Wizard, &content, &effects));
  EXPECT_FALSE(hit_covered(hit, sim::ClassKind::Wizard, nullptr, &effects));
  // Blue was covered above, so after this the missing library is the one thing that can turn the
  // answer to false.
  hit.identity->team = sim::Team::Blue;
  EXPECT_FALSE(hit_covered(hit, sim::ClassKind::Wizard, &content, nullptr));
  hit.spell = 7;  // beyond the Wizard's spells
  EXPECT_FALSE(hit_covered(hit, sim::ClassKind::Wizard, &content, &effects));
}

}  // namespace
}  // namespace brindlemar::client::vfx
