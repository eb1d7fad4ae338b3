// Effect instances in a headless world: first frame, anchors, expiry, looping systems, world-space
// carry, morph cue children, draw sets, the pool and the per-frame draw updates.
#include <gtest/gtest.h>

#include <limits>

#include "client/effects/nif_effect/overlay_timer.hpp"
#include "client/effects/nif_effect/tests/effect_world.hpp"
#include "client/effects/nif_morph/lifecycle.hpp"
#include "client/effects/nif_morph/testing/fixtures.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using engine::Vec3;
using testing::EffectApp;
using testing::file_with;
using testing::particle_system;
namespace scene = engine::scene;
namespace ecs = engine::ecs;

// Spawns effect instances in a headless world, steps it by chosen amounts of time and inspects the
// entities, meshes and materials that result. An instance is built in its first step, which plays
// it at time zero whatever the step's length, so most tests take one step before they look at its
// set or change it. Later steps move time on, update the particles and rewrite the draw data; step
// also reports how many meshes and materials changed. When an instance ends, its set can go into a
// pool kept per effect and serve a later instance.
EffectAnchor fixed(Vec3 at = Vec3(0.0f)) { return {EffectAnchor::Fixed{at}}; }

// A single triangle whose colour is the one thing that varies, so that the colour decides which
// triangles can share a material.
format::CloneMeshDef triangle(format::Vec3 colour) {
  format::CloneMeshDef m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.triangles = {{0, 1, 2}};
  m.emissive = colour;
  m.alpha = 1;
  return m;
}

TEST(Playback, FirstFramePlaysAtZeroWithPreroll) {
  EffectApp app;
  format::SystemDef s = particle_system(20);
  s.params.preroll = 0.5f;
  const ecs::Entity e = app.spawn(app.effect(file_with({s})), fixed());
  // The step is 0.1 s long, yet the time checked below is 0: the first frame does not advance the
  // effect.
  app.step(0.1);
  NifEffectInstance& inst = app.instance(e);
  EXPECT_TRUE(inst.built);
  EXPECT_EQ(inst.time, 0.0f);
  ASSERT_TRUE(inst.previous_transform);
  EXPECT_EQ(inst.set.systems[0].particles.size(), 10u);  // half a second at 20 per second
  const ecs::Entity batch = inst.set.systems[0].draw_entities.at(0);
  EXPECT_TRUE(app.visible(batch));
  app.step(0.1);
  // From the second step on, the step's length is added to the time.
  EXPECT_FLOAT_EQ(app.instance(e).time, 0.1f);
}

TEST(Playback, FollowRotation) {
  EffectApp app;
  format::EffectFile f = file_with({particle_system()});
  f.heading = {1, 0, 0};
  f.up = {0, 0, 1};
  const EffectHandle effect = app.effect(f);
  const ecs::Entity still = app.w().spawn(scene::Transform::from_xyz(1, 2, 3));
  // Almost vertical on purpose: using +Y as the reference up would be nearly parallel to the
  // direction of travel and leave the rotation ill-defined.
  const ecs::Entity rising = app.w().spawn(scene::Transform{}, sim::Velocity{{0.01f, 5.0f, 0.0f}});
  const ecs::Entity a = app.spawn(effect, {EffectAnchor::Follow{still}});
  const ecs::Entity b = app.spawn(effect, {EffectAnchor::Follow{rising}});
  const engine::Mat3 before = app.instance(a).rotation;
  app.step(0.1);
  EXPECT_EQ(app.instance(a).rotation, before);  // no Velocity: the spawn rotation stays
  const engine::Mat3 r = app.instance(b).rotation;
  // Nearly straight up: the reference up is +Z, so the authored up (+Z) lands on +Z.
  EXPECT_NEAR((r * Vec3(0, 0, 1)).z, 1.0f, 1e-3f);
  // The authored heading, +X, points along the velocity, which is close to +Y.
  EXPECT_NEAR((r * Vec3(1, 0, 0)).y, 1.0f, 1e-3f);
  // Follow draw entities stay unparented; fixed ones are children of the instance.
  const ecs::Entity follow_batch = app.instance(a).set.systems[0].draw_entities[0];
  EXPECT_FALSE(app.w().parent_of(follow_batch));
  const ecs::Entity f2 = app.spawn(effect, fixed());
  app.step(0.0);
  EXPECT_EQ(app.w().parent_of(app.instance(f2).set.systems[0].draw_entities[0]), f2);
}

TEST(Playback, EndsByHealthLifetimeAndKeepsLastingOverlays) {
  EffectApp app;
  format::EffectFile f = file_with({particle_system()});
  f.one_shot = true;
  f.duration = 0.25f;
  const EffectHandle effect = app.effect(f);
  const ecs::Entity target = app.w().spawn(scene::Transform{}, sim::Health{10, 10});
  const ecs::Entity attached = app.spawn(effect, {EffectAnchor::Attached{Vec3(0, 1, 0), target}});
  const ecs::Entity timed = app.spawn(effect, fixed());
  const ecs::Entity lasting = app.spawn(effect, fixed());
  // An overlay timer with its flag off marks the overlay as lasting, which exempts it from the
  // effect's duration of 0.25 s.
  app.w().insert(lasting, OverlayTimer{false, 0});
  app.step(0.0);
  app.w().get_mut<sim::Health>(target)->current = 0;
  // Just 0.1 s has been played here, less than the duration, so it is the target's health and not
  // the lifetime that ends the attached effect.
  app.step(0.1);
  EXPECT_FALSE(app.w().exists(attached));  // gone in the frame its target's health reached 0
  // Brings the total to 0.5 s, past the duration of 0.25 s, for both remaining instances.
  for (int i = 0; i < 4; ++i) app.step(0.1);
  EXPECT_FALSE(app.w().exists(timed));
  EXPECT_TRUE(app.w().exists(lasting));
}

TEST(Playback, LoopedSystemResets) {
  EffectApp app;
  format::SystemDef s = particle_system(10, 64);
  // Longer than the whole test, so no particle dies of age and a smaller count can come from
  // nothing but the reset.
  s.params.life = 5;
  s.time = format::TimeDef{0, 1, 1, 0, format::Cycle::Loop};
  const ecs::Entity e = app.spawn(app.effect(file_with({s})), fixed());
  app.step(0.0);
  for (int i = 0; i < 9; ++i) app.step(0.1);
  const std::size_t before = app.instance(e).set.systems[0].particles.size();
  // Nine steps at 10 per second owe 9 births; one fewer is accepted because the summed fractions
  // may round down.
  EXPECT_GE(before, 8u);
  app.step(0.15);  // local time wraps from 0.9 to 0.05
  EXPECT_LT(app.instance(e).set.systems[0].particles.size(), before);
  EXPECT_NEAR(app.instance(e).set.systems[0].last_time, 0.05f, 1e-4f);
}

TEST(Playback, WorldSpaceParticlesStayWhereTheyWereBornWhenTheEmitterMoves) {
  struct Case {
    bool world_space;
    float x;  // of the particle in system space after the emitter moved +1 in x
  };
  for (const Case c : {Case{true, -1.0f}, Case{false, 0.0f}}) {
    EffectApp app;
    // Emits nothing, so the one particle is the one added by hand below, with room for it under
    // the cap of 4.
    format::SystemDef s = particle_system(0, 4);
    s.params.speed = 0;
    s.world_space = c.world_space;
    const ecs::Entity e = app.spawn(app.effect(file_with({s})), fixed());
    // Builds the set; before this step there is no system to add the particle to.
    app.step(0.0);
    app.instance(e).set.systems[0].particles.push_back(Particle{});
    app.step(0.1);
    // Moves the emitter from x = 0 to x = 1. A world-space particle stays at world x = 0, which is
    // 0 - 1 = -1 seen from the system; the other one is carried along and stays at 0.
    std::get<EffectAnchor::Fixed>(app.instance(e).anchor.place).position = Vec3(1, 0, 0);
    app.step(0.1);
    const auto& particles = app.instance(e).set.systems[0].particles;
    ASSERT_EQ(particles.size(), 1u) << c.world_space;
    EXPECT_NEAR(particles[0].position.x, c.x, 1e-5f) << "world space " << c.world_space;
  }
}

// A source morph cue rides each instance as a child: a fixed one where the instance stands, for the
// effect's child lifetime; an attached one on its target, as long as a timed overlay's timer or, for
// a lasting overlay, the largest finite lifetime; a following one for as long as it is there.
TEST(Playback, MorphChildrenByAnchorAndTimer) {
  constexpr double kForever = std::numeric_limits<double>::max();
  struct Case {
    const char* name;
    bool attached;
    bool follow;
    std::optional<OverlayTimer> timer;
    double lifetime;
  };
  // Lifetimes are compared exactly. The timer holds a float, so the expected value is 0.4f widened
  // to double, which is not the same number as 0.4.
  const Case cases[] = {
      {"fixed", false, false, std::nullopt, 1.0},
      {"attached", true, false, std::nullopt, 1.0},
      {"attached, timed 0.4 s", true, false, OverlayTimer{true, 0.4f}, static_cast<double>(0.4f)},
      {"attached, lasting", true, false, OverlayTimer{false, 0}, kForever},
      {"following", false, true, std::nullopt, kForever},
  };
  for (const Case& c : cases) {
    EffectApp app;
    // The definition is copied so that the cue and the child lifetime can be set on it; the file
    // used here describes neither.
    auto def = std::make_shared<EffectDef>(*app.effect(file_with({})));
    def->morph_cue = nif_morph::testing::cue_of({nif_morph::testing::band()});
    def->child_lifetime = 1.0f;
    const ecs::Entity target = app.w().spawn(scene::Transform::from_xyz(2, 0, 0));
    EffectAnchor anchor = fixed(Vec3(1, 0, 2));
    if (c.attached) anchor = {EffectAnchor::Attached{Vec3(0, 1, 0), target}};
    if (c.follow) anchor = {EffectAnchor::Follow{target}};
    const ecs::Entity e = app.spawn(def, anchor);
    // Set before the first step, as is the timer below, because the child is created then from
    // what the instance holds.
    app.instance(e).origin = Vec3(0, 0.5f, 0);
    if (c.timer) app.w().insert(e, *c.timer);
    app.step(0.0);
    const auto* children = app.w().get<ecs::Children>(e);
    ecs::Entity root = ecs::Entity::PLACEHOLDER;
    if (children)
      for (ecs::Entity child : children->list)
        if (app.w().has<nif_morph::MorphInstance>(child)) root = child;
    ASSERT_FALSE(root.is_placeholder()) << c.name;
    EXPECT_EQ(app.w().get<nif_morph::MorphInstance>(root)->lifetime, c.lifetime) << c.name;
    // Moving the target after the child exists tests that an attached child is placed anew and
    // that a fixed one is not affected.
    app.w().get_mut<scene::Transform>(target)->translation = Vec3(3, 0, 0);
    app.step(0.1);
    if (c.follow) continue;  // placed by the morph cue code, on the instance that follows
    const Vec3 at = app.w().get<scene::Transform>(root)->translation;
    // Attached: target (3, 0, 0) plus offset (0, 1, 0) plus origin (0, 0.5, 0). Fixed: anchor (1,
    // 0, 2) plus the same origin.
    const Vec3 want = c.attached ? Vec3(3, 1.5f, 0) : Vec3(1, 0.5f, 2);
    EXPECT_NEAR(glm::length(at - want), 0.0f, 1e-5f) << c.name;
  }
}

TEST(DrawSet, BatchesAndEmptyMeshes) {
  EffectApp app;
  format::SystemDef clones = particle_system();
  clones.draws = format::Draws::Meshes;
  // The first source has a red and a green mesh, the second a red one. Batches go by material, so
  // red collects members from both sources.
  clones.clones = {format::CloneSourceDef{{triangle({1, 0, 0}), triangle({0, 1, 0})}},
                   format::CloneSourceDef{{triangle({1, 0, 0})}}};
  // Room for no particles still gives a draw entity, with an empty mesh, unlike the system below
  // that draws nothing and gets no entity.
  format::SystemDef empty = particle_system(10, 0);
  format::SystemDef nothing = particle_system();
  nothing.draws = format::Draws::Nothing;
  const ecs::Entity e = app.spawn(app.effect(file_with({clones, empty, nothing})), fixed());
  app.step(0.0);
  const InstanceSet& set = app.instance(e).set;
  ASSERT_EQ(set.systems.size(), 3u);
  ASSERT_EQ(set.systems[0].draw_entities.size(), 2u);  // two materials, the red pair shares one
  EXPECT_EQ(set.systems[0].batch_members[0], (BatchMembers{{0, 0}, {1, 0}}));
  // Buffers are sized for the particle limit, not for the live count: 16 particles with two red
  // triangles of 3 vertices each.
  EXPECT_EQ(app.mesh(set.systems[0].draw_entities[0])->positions.size(), 16u * 6u);
  const auto* zero = app.mesh(set.systems[1].draw_entities.at(0));
  EXPECT_TRUE(zero->positions.empty());
  EXPECT_TRUE(zero->indices.empty());
  EXPECT_TRUE(set.systems[2].draw_entities.empty());
}

TEST(Pool, ReleaseReuseAndLimit) {
  EffectApp app;
  const EffectHandle effect = app.effect(file_with({particle_system()}));
  std::vector<ecs::Entity> instances;
  // One more than the 32 sets the pool keeps for an effect.
  for (int i = 0; i < 33; ++i) instances.push_back(app.spawn(effect, fixed()));
  app.step(0.0);
  const ecs::Entity last_batch = app.instance(instances.back()).set.systems[0].draw_entities[0];
  const ecs::Entity first_batch = app.instance(instances.front()).set.systems[0].draw_entities[0];
  // Released in spawn order, so the last instance is the one that finds the pool full.
  for (ecs::Entity e : instances) release_effect_now(app.w(), e);
  EXPECT_EQ(app.w().resource<NifPool>().effects.at(effect.get()).sets.size(), 32u);
  EXPECT_FALSE(app.w().exists(last_batch));  // the 33rd release despawns its set
  EXPECT_TRUE(app.w().exists(first_batch));
  // A pooled batch no longer belongs to the instance that used it.
  EXPECT_FALSE(app.w().parent_of(first_batch));

  // The most recent pooled set is broken by someone else: it is discarded, the next one reused.
  const InstanceSet& top = app.w().resource<NifPool>().effects.at(effect.get()).sets.back();
  const ecs::Entity broken = top.systems[0].draw_entities[0];
  // The top of the 32 sets is index 31, so index 30 is the one to be tried after it.
  const ecs::Entity next = app.w().resource<NifPool>().effects.at(effect.get()).sets[30].systems[0].draw_entities[0];
  const auto next_mesh = app.w().get<engine::render::Mesh3d>(next)->handle;
  app.w().despawn(broken);
  const ecs::Entity e = app.spawn(effect, fixed());
  app.step(0.0);
  EXPECT_EQ(app.instance(e).set.systems[0].draw_entities[0], next);
  EXPECT_EQ(app.w().get<engine::render::Mesh3d>(next)->handle, next_mesh) << "rewritten in place under its handle";
  // Of the 32 sets one was discarded and one is in use again.
  EXPECT_EQ(app.w().resource<NifPool>().effects.at(effect.get()).sets.size(), 30u);
}

TEST(DrawUpdate, QuadsFaceZWithoutCameraAndDeadBatchesZeroOnce) {
  EffectApp app;
  // The high rate fills the cap of 4 within the first 0.05 s, and emission stops after that
  // moment, so no new particle hides the deaths checked later.
  format::SystemDef s = particle_system(1000, 4);
  s.params.life = 0.15f;
  s.params.speed = 0;
  s.params.emit_stop = 0.05f;
  const ecs::Entity e = app.spawn(app.effect(file_with({s})), fixed(Vec3(5, 0, 0)));
  app.step(0.0);
  app.step(0.05);
  const ecs::Entity batch = app.instance(e).set.systems[0].draw_entities[0];
  const auto& p = app.mesh(batch)->positions;
  ASSERT_EQ(app.instance(e).set.systems[0].particles.size(), 4u);
  EXPECT_FLOAT_EQ(p[0].z, p[2].z);  // a quad lies in a plane of constant z: it faces +Z
  EXPECT_FLOAT_EQ(p[0].x - p[1].x, 1.0f);  // right (1, 0, 0), half-size 0.5
  EXPECT_FLOAT_EQ(p[0].y - p[3].y, 1.0f);  // up (0, 1, 0)
  // Longer than the life of 0.15 s, so all four particles retire in this step.
  app.step(0.2);
  EXPECT_FALSE(app.visible(batch));
  // Zeroed positions collapse the quads, so no stale shape is left in the mesh.
  for (const Vec3& v : app.mesh(batch)->positions) EXPECT_EQ(v, Vec3(0.0f));
  EXPECT_EQ(app.step(0.1).meshes, 0u);  // hidden and empty: untouched
}

TEST(DrawUpdate, StillEffectWritesNothing) {
  EffectApp app;
  format::SystemDef s = particle_system(0);
  format::EffectFile f = file_with({s});
  f.scene = format::SceneFile{};
  format::SceneNodeDef root;
  root.scale = 1;
  root.rotation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  f.scene->nodes = {root};
  format::SceneMeshDef mesh;
  mesh.mesh = triangle({0.5f, 0.5f, 0.5f});
  f.scene->meshes = {mesh};
  app.spawn(app.effect(f), fixed());
  app.step(0.0);
  // The first two steps may still write while the effect is being built and settles; the count is
  // taken from the third.
  app.step(0.1);
  const auto changes = app.step(0.1);
  EXPECT_EQ(changes.meshes, 0u);
  EXPECT_EQ(changes.materials, 0u);
}

// Systems coloured per vertex (a colour ramp or lighting) keep the white material they were built
// with; playback recolours only the others, which would otherwise tint the vertex colours twice.
TEST(DrawUpdate, VertexColouredSystemsKeepAWhiteMaterial) {
  struct Case {
    const char* name;
    bool ramp;
    bool lit;
    engine::render::Color material;
  };
  // The plain system's colour has three different channels, so it cannot be mistaken for the white
  // that the other two keep.
  const Case cases[] = {
      {"plain", false, false, engine::render::Color::linear_rgba(1, 0.5f, 0.25f, 1)},
      {"colour ramp", true, false, engine::render::Color::linear_rgba(1, 1, 1, 1)},
      {"lit", false, true, engine::render::Color::linear_rgba(1, 1, 1, 1)},
  };
  for (const Case& c : cases) {
    EffectApp app;
    format::SystemDef s = particle_system(20);
    if (c.ramp) s.colour_over_life = {{0.0f, {1, 0, 0}}, {1.0f, {0, 0, 1}}};
    if (c.lit) s.lit = format::LitDef{{1, 1, 1}, {}, {}};
    const ecs::Entity e = app.spawn(app.effect(file_with({s})), fixed());
    app.step(0.0);
    // The second step runs the update on a set that is already built, where a recolouring would
    // overwrite the white.
    app.step(0.1);
    const auto& state = app.instance(e).set.systems[0];
    ASSERT_TRUE(state.material) << c.name;
    EXPECT_EQ(app.w().resource<MaterialStore>().get(*state.material)->base_color, c.material) << c.name;
  }
}

TEST(DrawUpdate, InstanceLooksByGeneration) {
  EffectApp app;
  format::SystemDef s = particle_system(0, 8);
  s.draws = format::Draws::Instances;
  s.half_size = 1;
  // The file's own texture is the look of generation 0 and the two listed here follow it. Three
  // replacements but two looks leave generation 3 without one of its own.
  s.spawn_on_death = format::SpawnOnDeath{3, {{"b.png", 2, {}}, {"c.png", 3, {}}}};
  format::EffectFile f = file_with({s});
  f.texture = "a.png";
  const ecs::Entity e = app.spawn(app.effect(f), fixed());
  app.step(0.0);
  auto& state = app.instance(e).set.systems[0];
  ASSERT_EQ(state.draw_entities.size(), 3u);
  for (std::uint32_t g : {0u, 1u, 2u, 3u}) {
    Particle p;
    p.generation = g;
    state.particles.push_back(p);
  }
  // A step of zero length draws the added particles without ageing them.
  app.step(0.0);
  const auto quads = [&](std::size_t b) {
    std::size_t n = 0;
    const auto& pos = app.mesh(state.draw_entities[b])->positions;
    // Four vertices make a quad. Quads without a particle are zeroed, so a first corner away from
    // the origin means one that is drawn.
    for (std::size_t k = 0; k + 3 < pos.size(); k += 4) n += pos[k] != Vec3(0.0f) ? 1 : 0;
    return n;
  };
  EXPECT_EQ(quads(0), 1u);
  EXPECT_EQ(quads(1), 1u);
  EXPECT_EQ(quads(2), 2u);  // generations 2 and 3 both draw with the last look
  // The first corner lies one half-size to the right of a particle at the origin, so 3 comes from
  // the last look's size.
  EXPECT_FLOAT_EQ(app.mesh(state.draw_entities[2])->positions[0].x, 3.0f);
}

TEST(DrawUpdate, FlipbookFramesOnHalfOpenSpans) {
  EffectApp app;
  format::EffectFile f = file_with({});
  // The frames cover 0 to 0.5 and 0.5 to 1, and share the moment 0.5.
  f.flipbook = format::FlipbookFile{{{"a.png", 1, 0, 0.5f, {}}, {"b.png", 1, 0.5f, 1, {}}}};
  const ecs::Entity e = app.spawn(app.effect(f), fixed());
  app.step(0.0);
  const auto quads = app.instance(e).set.frame_quads;
  EXPECT_TRUE(app.visible(quads[0]));
  EXPECT_FALSE(app.visible(quads[1]));
  // Lands exactly on the shared moment. Each span includes its start and excludes its end, so
  // there is one visible frame, neither two nor none.
  app.step(0.5);
  EXPECT_FALSE(app.visible(quads[0]));  // at its end the next frame shows
  EXPECT_TRUE(app.visible(quads[1]));
}

TEST(DrawUpdate, SceneVisibilityAndLitWhite) {
  EffectApp app;
  format::EffectFile f = file_with({});
  f.scene = format::SceneFile{};
  format::SceneNodeDef root;
  root.scale = 1;
  root.visibility = {{0, false}};
  // Copied before the parent index and keys are changed, so the child starts with the root's
  // scale.
  format::SceneNodeDef child = root;
  child.parent = 0;
  child.visibility = {{0, true}};
  f.scene->nodes = {root, child};
  format::SceneMeshDef lit;
  lit.node = 1;
  lit.mesh = triangle({0.2f, 0.4f, 0.6f});
  lit.mesh.lit = format::LitDef{{1, 1, 1}, {}, {}};
  f.scene->meshes = {lit};
  const ecs::Entity e = app.spawn(app.effect(f), fixed());
  app.step(0.0);
  const SceneMeshEntity drawn = app.instance(e).set.mesh_entities.at(0);
  EXPECT_FALSE(app.visible(drawn.entity));  // a hidden parent hides it whatever its own keys say
  const auto* material = app.w().resource<MaterialStore>().get(drawn.material);
  EXPECT_EQ(material->base_color, engine::render::Color::linear_rgba(1, 1, 1, 1));
  ASSERT_TRUE(drawn.mesh);
  // The lit colour goes into the vertices: with this light it equals the mesh's own colour, and
  // alpha 1 is the fourth component. The white material then leaves it unchanged.
  EXPECT_EQ(app.w().resource<MeshStore>().get(*drawn.mesh)->colors.at(0), engine::Vec4(0.2f, 0.4f, 0.6f, 1.0f));
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
