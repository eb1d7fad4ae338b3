// Spawning and ending live cues.
#include <gtest/gtest.h>

#include <limits>

#include "client/camera/camera.hpp"
#include "client/effects/nif_morph/attributes.hpp"
#include "client/effects/nif_morph/material_keys.hpp"
#include "client/effects/nif_morph/parent_chain.hpp"
#include "client/effects/nif_morph/tests/world.hpp"
#include "cmake/test_support/log_capture.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::nif_morph {
namespace {

namespace render = engine::render;
namespace scene = engine::scene;
using engine::Vec3;
using testing::MorphApp;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// Index 0 is the unlit shape 3 and index 1 the lit shape 4; the tests below rely on this order.
// Each call builds a new cue, so tests that need sharing must keep one handle.
CueHandle two_shapes(float units_per_metre = 1.0f) {
  return testing::cue_of({testing::band({.shape = 3}), testing::band({.lit = true, .shape = 4})}, units_per_metre);
}

// The table has two groups: bad numbers passed by the caller give kInvalidPlacement, and a cue
// whose own heading cannot form a frame gives kInvalidSourceFrame.
TEST(MorphLifecycle, RefusedSpawnsLeaveNothingBehind) {
  MorphApp a;
  auto zero_heading = std::make_shared<MorphCue>();
  zero_heading->file.heading = {0, 0, 0};
  auto parallel = std::make_shared<MorphCue>();
  // The length of 2 is no fault in itself; the case expects a refusal because this heading lies
  // along the file's default up.
  parallel->file.heading = {0, 0, 2};
  struct Case {
    const char* what;
    CueHandle cue;
    Vec3 position, direction;
    double lifetime;
    Text error;
  };
  const Case cases[] = {
      {"zero lifetime", two_shapes(), Vec3(0), Vec3(0, 0, -1), 0.0, kInvalidPlacement},
      {"negative lifetime", two_shapes(), Vec3(0), Vec3(0, 0, -1), -1.0, kInvalidPlacement},
      {"infinite lifetime", two_shapes(), Vec3(0), Vec3(0, 0, -1), kInf, kInvalidPlacement},
      {"NaN lifetime", two_shapes(), Vec3(0), Vec3(0, 0, -1), std::nan(""), kInvalidPlacement},
      {"NaN position", two_shapes(), Vec3(0, kNaNf, 0), Vec3(0, 0, -1), 1.0, kInvalidPlacement},
      {"infinite direction", two_shapes(), Vec3(0), Vec3(0, 0, -kInf), 1.0, kInvalidPlacement},
      {"zero heading", zero_heading, Vec3(0), Vec3(0, 0, -1), 1.0, kInvalidSourceFrame},
      {"heading along up", parallel, Vec3(0), Vec3(0, 0, -1), 1.0, kInvalidSourceFrame},
  };
  // Counted after the cases are built, so a difference at the end can come only from the refused
  // spawns.
  const std::size_t entities = a.w().entity_count();
  for (const Case& c : cases) {
    // The table itself holds the cue, and the two hand-made cues have a further handle above, so
    // the count is compared with its value before the call and not with 1.
    const long holders = c.cue.use_count();
    const auto root = spawn(a.w(), c.cue, c.position, c.direction, c.lifetime);
    ASSERT_FALSE(root) << c.what;
    EXPECT_EQ(root.error(), c.error) << c.what;
    EXPECT_EQ(c.cue.use_count(), holders) << c.what << ": the cue is released";
  }
  EXPECT_EQ(a.w().entity_count(), entities);
  EXPECT_TRUE(a.w().resource<OwnedCues>().roots.empty());
  EXPECT_EQ(a.stored<render::Mesh>(), 0u);
  EXPECT_EQ(a.stored<render::Image>(), 0u);
  // The largest finite double is accepted: a lifetime has to be finite, but has no upper limit
  // below that.
  EXPECT_TRUE(spawn(a.w(), two_shapes(), Vec3(0), Vec3(0, 0, -1), std::numeric_limits<double>::max()));

  // Without the plugin's record of cues.
  a.w().remove_resource<OwnedCues>();
  // The same arguments are valid while the record exists, so this error comes from its absence
  // alone.
  const auto uninitialised = spawn(a.w(), two_shapes(), Vec3(0), Vec3(0, 0, -1), 1.0);
  ASSERT_FALSE(uninitialised);
  EXPECT_EQ(uninitialised.error(), kNotInitialized);
}

// The vertical part of the direction is dropped, so (1, 5, 0) acts like (1, 0, 0). A direction
// with no horizontal part, straight up or zero, falls back to (0, 0, -1).
TEST(MorphLifecycle, RootTurnsTheSourceHeadingOntoTheHorizontalCastDirection) {
  MorphApp a;
  struct Case {
    Vec3 direction;
    Vec3 heading;  // where the source heading (+x) ends up
  };
  const Case cases[] = {
      {Vec3(1, 0, 0), Vec3(1, 0, 0)},  {Vec3(1, 5, 0), Vec3(1, 0, 0)},  {Vec3(0, 0, 3), Vec3(0, 0, 1)},
      {Vec3(0, 1, 0), Vec3(0, 0, -1)}, {Vec3(0, 0, 0), Vec3(0, 0, -1)},
  };
  for (const Case& c : cases) {
    const auto root = a.spawn(two_shapes(50.0f), Vec3(1, 2, 3), c.direction);
    const auto& t = *a.w().get<scene::Transform>(root);
    // Fixture cues have heading +x and up +z, so these two products show where the root's rotation
    // takes the source axes; up must land on world +y in each case.
    const Vec3 heading = t.rotation * Vec3(1, 0, 0), up = t.rotation * Vec3(0, 0, 1);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(heading[k], c.heading[k], 1e-6f) << c.direction.x << " " << c.direction.y << " " << c.direction.z;
      EXPECT_NEAR(up[k], Vec3(0, 1, 0)[k], 1e-6f);
    }
    EXPECT_EQ(t.translation, Vec3(1, 2, 3));
    // 50 units per metre give a scale of 1 / 50 = 0.02.
    EXPECT_EQ(t.scale, Vec3(0.02f));
    EXPECT_EQ(a.w().get<engine::ecs::Name>(root)->value, "NIF source morph cue");
  }
}

TEST(MorphLifecycle, ShapesGetTheirMeshMaterialAndSharedTexture) {
  MorphApp a;
  // Both spawns share this handle, which lets the second reuse the textures uploaded by the first.
  const CueHandle cue = two_shapes();
  const auto first = a.spawn(cue);
  const auto second = a.spawn(cue);
  ASSERT_EQ(a.shapes(first).size(), 2u);
  // Two meshes with one texture each make two images, where an upload per instance would make
  // four.
  EXPECT_EQ(a.stored<render::Image>(), 2u) << "textures are uploaded once per cue";
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(a.shapes(first)[i].image, a.shapes(second)[i].image);
    EXPECT_EQ(a.material(a.shapes(first)[i])->base.base_color_texture, a.shapes(first)[i].image);
  }
  // These refer to shapes of the first instance, so they are not used after it is despawned below.
  const OwnedShape& plain = a.shapes(first)[0];
  const OwnedShape& lit = a.shapes(first)[1];
  EXPECT_EQ(a.w().get<engine::ecs::Name>(plain.entity)->value, "NIF morph 3");
  EXPECT_EQ(a.w().parent_of(plain.entity), first);
  for (bool present :
       {a.w().has<render::NoFrustumCulling>(plain.entity), a.w().has<render::NotShadowCaster>(plain.entity),
        a.w().has<render::NotShadowReceiver>(plain.entity)})
    EXPECT_TRUE(present);

  const render::MorphDepthMaterial& m = *a.material(plain);
  EXPECT_TRUE(m.base.unlit);
  EXPECT_FALSE(m.base.fog_enabled);
  EXPECT_FALSE(m.base.cull_mode.has_value());
  EXPECT_EQ(m.base.alpha_mode, render::AlphaMode::add());
  // The pair comes from the band's depth flags {1, 0}.
  EXPECT_EQ(m.extension, (render::MorphDepth{true, false}));
  // The colour is the band's emissive (1, 0.5, 0.25); its alpha keys fade from 1 to 0, so the
  // opacity at the start is 1.
  EXPECT_EQ(m.base.base_color, render::Color::linear_rgba(1.0f, 0.5f, 0.25f, 1.0f));

  const render::Mesh& mesh = *a.mesh(plain);
  EXPECT_EQ(mesh.positions, to_engine(positions_at(cue->file.meshes[0])));
  // The default band has 8 quads of two triangles, so 16 triangles and 48 indices.
  EXPECT_EQ(mesh.indices.size(), cue->file.meshes[0].triangles.size() * 3);
  EXPECT_TRUE(mesh.wide_indices);
  EXPECT_TRUE(mesh.colors.empty()) << "only lit meshes have vertex colours";
  // A lit mesh: vertex colours, and a white base colour that keeps the opacity at 0.
  EXPECT_EQ(a.mesh(lit)->colors.size(), a.mesh(lit)->positions.size());
  EXPECT_EQ(a.material(lit)->base.base_color, render::Color::linear_rgba(1, 1, 1, 1));

  // Ending the first instance leaves the second's assets and the shared images.
  despawn(a.w(), first);
  EXPECT_TRUE(a.mesh(a.shapes(second)[0]));
  EXPECT_EQ(a.stored<render::Image>(), 2u);
}

TEST(MorphLifecycle, ABlendModeAndDepthFlagsPerMesh) {
  MorphApp a;
  auto alpha = testing::band({.shape = 1});
  alpha.blend = format::CueBlend::Alpha;
  // The reverse of the band's {1, 0}, so that flags swapped on the way to the material would show.
  alpha.source_zbuffer_flags = {0, 1};
  auto opaque = testing::band({.shape = 2});
  opaque.blend = format::CueBlend::Opaque;
  const auto root = a.spawn(testing::cue_of({alpha, opaque}));
  EXPECT_EQ(a.material(a.shapes(root)[0])->base.alpha_mode, render::AlphaMode::blend());
  EXPECT_EQ(a.material(a.shapes(root)[0])->extension, (render::MorphDepth{false, true}));
  EXPECT_EQ(a.material(a.shapes(root)[1])->base.alpha_mode, render::AlphaMode::opaque());
}

TEST(MorphLifecycle, AShapeHiddenByItsChainAtZeroStartsHidden) {
  MorphApp a;
  auto hidden = testing::band({.nodes = 2});
  // Node 0 is the root and node 1 the spinning node; a single key at 0 hides whatever hangs below
  // it. The second mesh, with a root alone, shows that the hiding stays with its own shape.
  hidden.parent_controllers.nodes[1].visibility_keys = {{0.0, false}};
  const auto root = a.spawn(testing::cue_of({hidden, testing::band()}));
  EXPECT_EQ(*a.w().get<scene::Visibility>(a.shapes(root)[0].entity), scene::Visibility::Hidden);
  EXPECT_EQ(*a.w().get<scene::Visibility>(a.shapes(root)[1].entity), scene::Visibility::Inherited);
}

TEST(MorphLifecycle, DespawnFreesMeshesAndMaterialsButNotImages) {
  MorphApp a;
  const auto root = a.spawn(two_shapes());
  // A copy, because despawn erases the record that the shapes are read from.
  const std::vector<OwnedShape> shapes = a.shapes(root);
  despawn(a.w(), root);
  EXPECT_FALSE(a.w().exists(root));
  for (const OwnedShape& s : shapes) {
    EXPECT_FALSE(a.w().exists(s.entity));
    // The copied record still names the mesh, yet the store must no longer have it: despawn
    // removes meshes and materials itself.
    EXPECT_FALSE(a.mesh(s));
    EXPECT_FALSE(a.material(s));
  }
  EXPECT_TRUE(a.w().resource<OwnedCues>().roots.empty());
  EXPECT_EQ(a.stored<render::Image>(), 2u);
  despawn(a.w(), root);  // again: nothing to do
  EXPECT_EQ(a.stored<render::Image>(), 2u);
}

TEST(MorphLifecycle, TexturesAreUploadedAgainOnlyWhenOneLeftTheStore) {
  MorphApp a;
  const CueHandle cue = two_shapes();
  const auto first = a.spawn(cue);
  const auto image = a.shapes(first)[0].image;
  // The asset goes while the cue still caches its handle, so the next spawn has to look in the
  // store and cannot rely on the handle alone.
  a.w().resource<engine::asset::Assets<render::Image>>().remove(image.id());
  const auto second = a.spawn(cue);
  EXPECT_NE(a.shapes(second)[0].image, image);
  EXPECT_NE(a.shapes(second)[1].image, a.shapes(first)[1].image) << "the whole cache is replaced";
}

// Five commands are queued: a timed child and a follower under a live parent, the same two under a
// dead one, and a child with lifetime 0. Two cues must come out of them.
TEST(MorphLifecycle, ChildCommands) {
  MorphApp a;
  const auto parent = a.w().spawn(scene::Transform::from_xyz(5, 0, 0), scene::Visibility::Inherited);
  const auto gone = a.w().spawn(scene::Transform{});
  a.w().despawn(gone);
  const CueHandle cue = two_shapes(4.0f);
  test_support::LogCapture log;
  {
    engine::ecs::Commands commands(a.w(), a.w().commands());
    spawn_child(commands, parent, cue, 2.0, Vec3(1, 0, 0), Vec3(1, 0, 0));
    spawn_child(commands, gone, cue, 2.0, Vec3(1, 0, 0), Vec3(1, 0, 0));
    spawn_following_child(commands, parent, cue);
    spawn_following_child(commands, gone, cue);
    spawn_child(commands, parent, cue, 0.0, Vec3(0), Vec3(1, 0, 0));
  }
  // The commands are applied here, so the failures show up in the log and not as return values.
  a.w().flush();
  const auto& roots = a.w().resource<OwnedCues>().roots;
  ASSERT_EQ(roots.size(), 2u);
  auto it = roots.begin();
  // Takes the map's first key for the timed child and its second for the follower, which relies on
  // the keys following spawn order.
  const auto child = it->first, follower = (++it)->first;
  EXPECT_EQ(a.w().parent_of(child), parent);
  EXPECT_EQ(a.w().get<MorphInstance>(child)->lifetime, 2.0);
  EXPECT_EQ(a.w().parent_of(follower), parent);
  // At 4 units per metre the scale is 0.25. The follower has no offset or rotation of its own and
  // takes its place from the parent.
  EXPECT_EQ(*a.w().get<scene::Transform>(follower), scene::Transform::from_scale(Vec3(0.25f)));
  // In effect without end: the follower is meant to go with its parent, not by its own clock.
  EXPECT_EQ(a.w().get<MorphInstance>(follower)->lifetime, std::numeric_limits<double>::max());
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u) << "a gone parent is silent";
  EXPECT_EQ(lines[0], "|warning|source morph child rejected: invalid cue placement/lifetime");
  // The refused commands, and the queue once applied, must have let go of their copies.
  EXPECT_EQ(cue.use_count(), 3) << "this handle and the two live instances";
}

TEST(MorphLifecycle, AFollowerRemovedWithItsProjectileIsFreedInTheSameFrame) {
  MorphApp a;
  const auto projectile = a.w().spawn(scene::Transform{}, scene::Visibility::Inherited);
  {
    engine::ecs::Commands commands(a.w(), a.w().commands());
    spawn_following_child(commands, projectile, two_shapes());
  }
  a.step(0.1);
  const std::vector<OwnedShape> shapes = a.w().resource<OwnedCues>().roots.begin()->second;
  a.w().despawn(projectile);
  // Despawning the projectile takes the child entities along but leaves the ownership record,
  // which the next step clears together with its assets.
  ASSERT_EQ(a.w().resource<OwnedCues>().roots.size(), 1u);
  a.step(0.1);
  EXPECT_TRUE(a.w().resource<OwnedCues>().roots.empty());
  for (const OwnedShape& s : shapes) EXPECT_FALSE(a.mesh(s));
  // A root that lost its MorphInstance goes the same way.
  const auto root = a.spawn(two_shapes());
  // Here the entity itself stays alive, so the step has to despawn the root as well as drop its
  // record.
  a.w().remove<MorphInstance>(root);
  a.step(0.1);
  EXPECT_TRUE(a.w().resource<OwnedCues>().roots.empty());
  EXPECT_FALSE(a.w().exists(root));
}

TEST(MorphLifecycle, LeavingTheMatchEndsEveryCue) {
  MorphApp a;
  for (int i = 0; i < 3; ++i) a.spawn(two_shapes());
  a.step(0.1);
  // This only requests the state; the change takes effect during the next step, which ends the
  // three cues.
  a.w().resource<engine::app::NextState<AppState>>().set(AppState::Menu);
  a.step(0.1);
  EXPECT_TRUE(a.w().resource<OwnedCues>().roots.empty());
  // Meshes and materials are counted but images are not, since ending a cue leaves its images in
  // the store.
  EXPECT_EQ(a.stored<render::Mesh>(), 0u);
  EXPECT_EQ(a.stored<render::MorphDepthMaterial>(), 0u);
}

}  // namespace
}  // namespace brindlemar::client::nif_morph
