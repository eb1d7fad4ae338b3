// Building an effect: the refusals in their order, the looks and shared materials, the lifetime,
// and the limits on particles and preroll.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "client/effects/nif_effect/effect_build.hpp"
#include "client/effects/nif_effect/lifetime.hpp"
#include "client/effects/nif_effect/tests/effect_tree.hpp"
#include "client/effects/nif_effect/textures.hpp"
#include "client/effects/nif_morph/testing/fixtures.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using format::EffectFile;
using format::SystemDef;

// Feeds small effect descriptions to check_effect, natural_lifetime and the two EffectDef builds,
// then compares the refusal text, the lifetime or the finished looks. The helpers make minimal
// parts, so that a case needs to spell out just what it is about. Table cases start from a fresh
// effect(), alter it through a callback and mostly run through check_all. The EffectLooks fixture
// adds a file tree, asset stores and a texture context, because shared handles and texture errors
// show up only in a full build.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// It has neither uvs nor normals. That is accepted as it stands, but adding a texture or an env
// map makes the lack of them a refusal.
format::CloneMeshDef triangle() {
  format::CloneMeshDef m;
  m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  m.triangles = {{0, 1, 2}};
  return m;
}

SystemDef system(format::Draws draws = format::Draws::Particles) {
  SystemDef s;
  s.max_particles = 16;
  s.draws = draws;
  // A system that draws meshes is refused without clone sources, so the helper supplies one.
  // Instances get no such help: they still need a texture and a half_size from the caller.
  if (draws == format::Draws::Meshes) s.clones = {format::CloneSourceDef{{triangle()}}};
  return s;
}

// Together with effect() this is an accepted placement, so a refusal in the cases below comes from
// the field they change.
format::ChildPlacement placement() {
  format::ChildPlacement p;
  p.source_spell = 12;
  p.source_type = 1;
  p.coordinate_policy = "continuous_sim_base";
  p.cast_distance = 50;
  p.elevation = 10;
  p.tall = 4;
  p.num_projectiles = 1;
  return p;
}

// A parent is the index of a node listed earlier. Node 0 must have none, and later nodes must have
// one, so node(0) is valid as node 1 but refused as node 0.
format::SceneNodeDef node(std::optional<std::uint64_t> parent) {
  format::SceneNodeDef n;
  n.parent = parent;
  n.scale = 1;
  return n;
}

// Board mode 1 is accepted with this plain mesh, while mode 0 is refused, which makes plane(0) a
// handy fault for the ordering cases.
format::PlaneDef plane(std::uint32_t board) {
  format::PlaneDef p;
  p.board.mode = board;
  p.mesh = triangle();
  return p;
}

// One-shot is set here because a child placement requires it and because a looping effect has no
// natural lifetime.
EffectFile effect() {
  EffectFile f;
  f.units_per_metre = 100;
  f.one_shot = true;
  return f;
}

struct Case {
  const char* what;
  std::function<void(EffectFile&)> change;
  std::optional<std::string> error;  // none: builds
};

// Runs check_effect on a fresh effect for each case and compares the whole error text, so wording
// and indices count too. If a case that should be refused builds, the ASSERT leaves this function
// and the cases after it do not run.
void check_all(std::span<const Case> cases) {
  for (const Case& c : cases) {
    EffectFile f = effect();
    c.change(f);
    const auto built = check_effect(f);
    if (c.error) {
      ASSERT_FALSE(built) << c.what;
      EXPECT_EQ(built.error(), *c.error) << c.what;
    } else {
      // The message after << is evaluated only when the check fails, so error() is not asked of a
      // successful result.
      EXPECT_TRUE(built) << c.what << ": " << built.error();
    }
  }
}

TEST(EffectBuild, RefusalsInTheirOrder) {
  // The checks run in the order source meshes, child placement, systems, scene, planes. The cases
  // that show this carry two faults and expect the text of the earlier one.
  const Case cases[] = {
      {"no top-level meshes", [](EffectFile&) {}, std::nullopt},
      {"an empty source mesh list", [](EffectFile& f) { f.meshes = std::vector<format::MeshDef>{}; }, std::nullopt},
      {"source meshes before anything else",
       [](EffectFile& f) {
         f.meshes = std::vector<format::MeshDef>{nif_morph::testing::band({})};
         f.child_placement = placement();
         // A negative tall would be refused on its own, so this second fault proves that the
         // source meshes are looked at first.
         f.child_placement->tall = -1;
       },
       "top-level meshes must be prepared by the source morph loader"},
      {"a child placement before the systems",
       [](EffectFile& f) {
         f.child_placement = placement();
         f.child_placement->num_projectiles = 2;
         // Instances without texture and half_size are a fault as well, but the placement is named
         // before it.
         f.systems = {system(format::Draws::Instances)};
       },
       "unsupported child placement: requires explicit continuous-base, stationary, single Column, zero-spread "
       "one-shot"},
      {"system billboard mode 0 in world space",
       [](EffectFile& f) {
         // The first system is fine and the second is not, which shows that the message carries
         // the index of the failing system.
         f.systems = {system(), system()};
         f.systems[1].world_space = true;
         f.systems[1].billboard = format::BillboardDef{0};
       },
       "system 1: billboard mode 0 (world space true) not ported"},
      {"system billboard mode 1", [](EffectFile& f) { f.systems = {system()}; f.systems[0].billboard = format::BillboardDef{1}; },
       "system 0: billboard mode 1 (world space false) not ported"},
      {"system billboard mode 2 in world space",
       [](EffectFile& f) {
         f.systems = {system()};
         f.systems[0].world_space = true;
         f.systems[0].billboard = format::BillboardDef{2};
       },
       std::nullopt},
      {"system billboard mode 0 outside world space",
       [](EffectFile& f) { f.systems = {system()}; f.systems[0].billboard = format::BillboardDef{0}; }, std::nullopt},
      {"a clone billboard of mode 0 alone", [](EffectFile& f) {
         f.systems = {system(format::Draws::Meshes)};
         f.systems[0].clones[0].meshes[0].billboard = format::CloneBillboardDef{0};
       },
       std::nullopt},
      {"a clone billboard under a system billboard, though the system draws particles",
       [](EffectFile& f) {
         // The system draws particles and would never use its clones, yet their billboards are
         // checked all the same. Mode 0 is accepted alone, so it is the system's own billboard
         // that causes the refusal here.
         f.systems = {system()};
         f.systems[0].billboard = format::BillboardDef{2};
         f.systems[0].clones = {format::CloneSourceDef{{triangle(), triangle()}}};
         f.systems[0].clones[0].meshes[1].billboard = format::CloneBillboardDef{0};
       },
       "system 0: clone billboard mode 0 (under a system billboard true) not ported"},
      {"a clone billboard of mode 3", [](EffectFile& f) {
         f.systems = {system(format::Draws::Meshes)};
         f.systems[0].clones[0].meshes[0].billboard = format::CloneBillboardDef{3};
       },
       "system 0: clone billboard mode 3 (under a system billboard false) not ported"},
      {"a nested clone billboard", [](EffectFile& f) {
         f.systems = {system(format::Draws::Meshes)};
         // Mode 3 would be refused too, but a nested billboard is reported first and without its
         // mode.
         f.systems[0].clones[0].meshes[0].billboard = format::CloneBillboardDef{3, {}, {}, true};
       },
       "system 0: nested clone billboards not ported"},
      {"instances with a null texture under a file texture",
       [](EffectFile& f) {
         f.texture = "glow.png";
         f.systems = {system(format::Draws::Instances)};
         f.systems[0].half_size = 1;
         // An explicit None is not the same as leaving the texture unset: it blocks the file's
         // texture, so the instances end up with none.
         f.systems[0].texture = {format::SystemTexture::Source::None, {}};
       },
       "system 0: instances need a texture and half_size"},
      {"instances inheriting the file texture",
       [](EffectFile& f) {
         f.texture = "glow.png";
         f.systems = {system(format::Draws::Instances)};
         // The system's texture is left unset and therefore falls back to the file's glow.png.
         f.systems[0].half_size = 1;
       },
       std::nullopt},
      {"instances without half_size",
       [](EffectFile& f) {
         f.systems = {system(format::Draws::Instances)};
         f.systems[0].texture = {format::SystemTexture::Source::Named, "glow.png"};
       },
       "system 0: instances need a texture and half_size"},
      {"particles without any texture", [](EffectFile& f) { f.systems = {system()}; }, std::nullopt},
      {"meshes without clone sources",
       [](EffectFile& f) {
         f.systems = {system(format::Draws::Meshes)};
         f.systems[0].clones.clear();
       },
       "system 0: meshes need clone sources"},
      {"a second clone mesh with 3 uvs for 4 vertices",
       [](EffectFile& f) {
         f.systems = {system(format::Draws::Meshes)};
         format::CloneMeshDef bad = triangle();
         // The fourth vertex leaves the three uvs one short. The mesh has no texture, so this
         // shows that a partial uv list is refused regardless. The message names the system but
         // not the clone mesh.
         bad.vertices.push_back({1, 1, 0});
         bad.uvs = {{0, 0}, {1, 0}, {0, 1}};
         f.systems[0].clones[0].meshes.push_back(bad);
       },
       "system 0: 3 uvs for 4 vertices"},
      {"scene node 0 with a parent", [](EffectFile& f) { f.scene = format::SceneFile{{node(0)}, {}}; },
       "scene node 0: parent Some(0) out of order"},
      {"scene node 1 without a parent", [](EffectFile& f) { f.scene = format::SceneFile{{node({}), node({})}, {}}; },
       "scene node 1: parent None out of order"},
      {"scene node 2 parented to itself",
       [](EffectFile& f) { f.scene = format::SceneFile{{node({}), node(0), node(2)}, {}}; },
       "scene node 2: parent Some(2) out of order"},
      {"a scene mesh at the node count",
       [](EffectFile& f) { f.scene = format::SceneFile{{node({})}, {format::SceneMeshDef{1, {}, {}, {}, {}, {}, triangle()}}}; },
       "scene mesh 0: node 1 out of range"},
      {"an env-mapped scene mesh short of normals",
       [](EffectFile& f) {
         // Missing normals are normally replaced by a default, but an env map needs a real one for
         // each vertex, and the triangle has none.
         f.scene = format::SceneFile{{node({})}, {format::SceneMeshDef{0, {}, {}, {}, {}, format::EnvMapDef{}, triangle()}}};
       },
       "scene mesh 0: env map without a normal per vertex"},
      {"a scene mesh with a bad index",
       [](EffectFile& f) {
         format::SceneMeshDef m{0, {}, {}, {}, {}, {}, triangle()};
         // The triangle has three vertices, so index 3 is the first one out of range.
         m.mesh.triangles = {{0, 1, 3}};
         f.scene = format::SceneFile{{node({})}, {m}};
       },
       "scene mesh 0: triangle index out of range"},
      {"systems come before the scene",
       [](EffectFile& f) {
         // Node 0 with a parent is a scene fault, which must stay unreported because the system
         // below is checked earlier.
         f.scene = format::SceneFile{{node(0)}, {}};
         f.systems = {system(format::Draws::Meshes)};
         f.systems[0].clones.clear();
       },
       "system 0: meshes need clone sources"},
      {"a plane on board mode 0", [](EffectFile& f) { f.meshes = std::vector<format::PlaneDef>{plane(0)}; },
       "plane 0: billboard mode 0 not ported"},
      {"a plane on board mode 1 with a billboard",
       [](EffectFile& f) {
         f.meshes = std::vector<format::PlaneDef>{plane(1), plane(1)};
         // Board mode 1 is accepted for a plain mesh; it is the extra billboard on the mesh that
         // gets plane 0 refused, although the text names the board mode.
         std::get<std::vector<format::PlaneDef>>(f.meshes)[0].mesh.billboard = format::CloneBillboardDef{0};
       },
       "plane 0: billboard mode 1 not ported"},
      {"a plane with uvs short",
       [](EffectFile& f) {
         f.meshes = std::vector<format::PlaneDef>{plane(1), plane(1)};
         auto& second = std::get<std::vector<format::PlaneDef>>(f.meshes)[1].mesh;
         // A texture needs uvs and the triangle has none. The first plane is valid, so the message
         // names plane 1.
         second.texture = "rune.png";
       },
       "plane 1: 0 uvs for 3 vertices"},
      {"the scene comes before the planes",
       [](EffectFile& f) {
         f.meshes = std::vector<format::PlaneDef>{plane(0)};
         // Both the plane and the scene are faulty, and the scene is reported.
         f.scene = format::SceneFile{{node(0)}, {}};
       },
       "scene node 0: parent Some(0) out of order"},
  };
  check_all(cases);
}

TEST(EffectBuild, ChildPlacementRule) {
  const auto with = [](std::function<void(format::ChildPlacement&)> change) {
    // The change is captured by value because the returned callback is called after this
    // function's parameter is gone.
    return [change](EffectFile& f) {
      f.child_placement = placement();
      change(*f.child_placement);
    };
  };
  // One text covers every broken placement rule, so the cases below vary one thing at a time;
  // otherwise the message could not tell which rule was hit.
  const std::string refused =
      "unsupported child placement: requires explicit continuous-base, stationary, single Column, zero-spread "
      "one-shot";
  // The limits are exact: tall may be 0 but not -0.5, a velocity of 1e-9 already counts as moving,
  // and a trailing space makes the policy a different one.
  const Case cases[] = {
      {"as required", with([](auto&) {}), std::nullopt},
      {"tall -0.5", with([](auto& p) { p.tall = -0.5f; }), refused},
      {"tall 0", with([](auto& p) { p.tall = 0.0f; }), std::nullopt},
      {"velocity 1e-9", with([](auto& p) { p.velocity = 1e-9f; }), refused},
      {"horizontal spread", with([](auto& p) { p.horizontal_spread = 0.1f; }), refused},
      {"source spell 0", with([](auto& p) { p.source_spell = 0; }), refused},
      {"source type 2", with([](auto& p) { p.source_type = 2; }), refused},
      {"another policy", with([](auto& p) { p.coordinate_policy = "continuous_sim_base "; }), refused},
      {"side by side", with([](auto& p) { p.side_by_side = 1; }), refused},
      {"an infinite elevation", with([](auto& p) { p.elevation = kInf; }), refused},
      {"a distance that overflows in metres", with([](auto& p) { p.cast_distance = 3e38f; }), std::nullopt},
      {"not one-shot", [&](EffectFile& f) { with([](auto&) {})(f); f.one_shot = false; }, refused},
      {"a basis of 0", [&](EffectFile& f) { with([](auto&) {})(f); f.units_per_metre = 0; }, refused},
      {"a distance that overflows in a small basis",
       [&](EffectFile& f) {
         with([](auto& p) { p.cast_distance = 3e38f; })(f);
         // The distance is judged after conversion to metres. 3e38 over 100 gives 3e36, which a
         // float holds, but 3e38 over 0.5 gives 6e38, above the float maximum of about 3.4e38, so
         // the result is infinite and refused.
         f.units_per_metre = 0.5f;
       },
       refused},
  };
  check_all(cases);
}

TEST(EffectBuild, ParticleAndPrerollLimitsComeAfterEveryOtherRefusal) {
  const auto systems = [](std::uint64_t max_particles, float preroll) {
    // The values are copied into the callback, which runs later from check_all when the parameters
    // no longer exist.
    return [=](EffectFile& f) {
      // The first system keeps its ordinary settings, so a refusal has to name system 1.
      f.systems = {system(), system()};
      f.systems[1].max_particles = max_particles;
      f.systems[1].params.preroll = preroll;
    };
  };
  // Both limits are inclusive: 4096 particles and 60 s pass, while 4097 and the next float above
  // 60 do not. A negative preroll means none and passes, but minus infinity is refused because it
  // is not finite. The count is printed in full 64 bits, so a huge value is not cut down before
  // the comparison.
  const Case cases[] = {
      {"4096 particles", systems(4096, 0), std::nullopt},
      {"4097 particles", systems(4097, 0), "system 1: max_particles 4097 above the limit of 4096"},
      {"the most a file can ask", systems(std::numeric_limits<std::uint64_t>::max(), 0),
       "system 1: max_particles 18446744073709551615 above the limit of 4096"},
      {"a preroll of 60 s", systems(16, 60.0f), std::nullopt},
      {"no preroll", systems(16, -1.0f), std::nullopt},
      {"a preroll just past 60 s", systems(16, 60.000004f),
       "system 1: preroll 60.000004 not finite or above 60 s"},
      {"a huge preroll", systems(16, 1e30f), "system 1: preroll 1e+30 not finite or above 60 s"},
      {"a NaN preroll", systems(16, kNaN), "system 1: preroll nan not finite or above 60 s"},
      {"an infinite preroll", systems(16, kInf), "system 1: preroll inf not finite or above 60 s"},
      {"a preroll of minus infinity", systems(16, -kInf), "system 1: preroll -inf not finite or above 60 s"},
      {"a plane fault is named first",
       [&](EffectFile& f) {
         // Both limits are broken here as well, yet the plane is named, because the limits are
         // checked after everything else.
         systems(5000, kNaN)(f);
         f.meshes = std::vector<format::PlaneDef>{plane(0)};
       },
       "plane 0: billboard mode 0 not ported"},
  };
  check_all(cases);
}

TEST(EffectBuild, NaturalLifetime) {
  struct LifeCase {
    const char* what;
    std::function<void(EffectFile&)> change;
    // An empty value means the effect has no end of its own, which is different from 0, an effect
    // with nothing to play.
    std::optional<float> lifetime;
  };
  const auto life = [](float life, float emit_stop) {
    SystemDef s = system();
    s.params.life = life;
    s.params.emit_stop = emit_stop;
    return s;
  };
  // Holding or looping wins over a given duration. A negative, infinite or NaN duration gives 0
  // and not an error.
  const LifeCase cases[] = {
      {"nothing to play", [](EffectFile&) {}, 0.0f},
      {"a negative duration", [](EffectFile& f) { f.duration = -1.0f; }, 0.0f},
      {"a duration", [](EffectFile& f) { f.duration = 2.5f; }, 2.5f},
      {"an infinite duration", [](EffectFile& f) { f.duration = kInf; }, 0.0f},
      {"a NaN duration", [](EffectFile& f) { f.duration = kNaN; }, 0.0f},
      {"held", [](EffectFile& f) { f.hold = true; f.duration = 3.0f; }, std::nullopt},
      {"looping", [](EffectFile& f) { f.one_shot = false; f.duration = 3.0f; }, std::nullopt},
      {"systems and frames",
       [&](EffectFile& f) {
         // A system ends at its emit stop plus its particle life, with a negative stop counted as
         // 0. That gives 0.5 + 1 = 1.5 and 0 + 2 = 2, the last frame ends at 1.75, and the largest
         // of these is 2. Adding the -1 as it is would give 1 and make 1.75 the answer.
         f.systems = {life(1.0f, 0.5f), life(2.0f, -1.0f)};
         f.flipbook = format::FlipbookFile{{format::FrameDef{"a.png", 1, 0, 1.75f}}};
       },
       2.0f},
      {"the last frame ends last",
       [&](EffectFile& f) {
         // The system ends at 1.5 s, so the last frame's end at 2.5 s decides.
         f.systems = {life(1.0f, 0.5f)};
         f.flipbook = format::FlipbookFile{{format::FrameDef{"a.png", 1, 0, 2.5f}}};
       },
       2.5f},
  };
  for (const LifeCase& c : cases) {
    EffectFile f = effect();
    c.change(f);
    EXPECT_EQ(natural_lifetime(f), c.lifetime) << c.what;
  }
}

class EffectLooks : public ::testing::Test {
 protected:
  engine::Result<EffectDef, std::string> build(EffectFile f) {
    // The file is taken by value and moved on, so a caller can pass a copy and use its own again.
    // The context is shared by all builds of one test, and a texture error left there is still
    // visible afterwards.
    return EffectDef::build_sampled(std::move(f), context, app.materials(), app.meshes());
  }
  testing::EffectTree tree;
  testing::EffectTreeApp app{tree.root()};
  // The context is made from both members above and must stay below them.
  TextureContext context = app.context(tree.root(), "effects/fx.json");
};

TEST_F(EffectLooks, CloneMeshesShareMaterialsWithinASystemOnly) {
  EffectFile f = effect();
  SystemDef meshes = system(format::Draws::Meshes);
  format::CloneMeshDef faded = triangle();
  faded.alpha = 0.5f;
  meshes.clones = {format::CloneSourceDef{{triangle(), triangle()}}, format::CloneSourceDef{{triangle(), faded}}};
  // One of the meshes gets a billboard to show that this does not keep it from sharing the
  // material of its neighbour.
  meshes.clones[0].meshes[1].billboard = format::CloneBillboardDef{0, {{{2, 0, 0, 0}}}, {}};
  // The same system is used twice, so identical meshes appear in two systems and any difference in
  // their materials comes from the cache and not from the input.
  f.systems = {meshes, meshes};
  const auto built = build(std::move(f));
  ASSERT_TRUE(built) << built.error();
  const auto& first = std::get<SystemLook::Meshes>(built->looks[0].look).sources;
  const auto& second = std::get<SystemLook::Meshes>(built->looks[1].look).sources;
  ASSERT_EQ(first.size(), 2u);
  // Sharing holds within one source and also across the two sources of a system. The comparison is
  // of handles, so equal settings in two separate materials would not pass.
  EXPECT_EQ(first[0][0].material, first[0][1].material);
  EXPECT_EQ(first[0][0].material, first[1][0].material);
  EXPECT_NE(first[1][0].material, first[1][1].material) << "another alpha";
  EXPECT_NE(first[0][0].material, second[0][0].material) << "caches are per system";
  EXPECT_FALSE(first[0][0].billboard);
  ASSERT_TRUE(first[0][1].billboard);
  EXPECT_EQ(first[0][1].billboard->to_clone[0][0], 2.0f);
  // The mesh's alpha of 0.5 ends up as the fourth component of the base colour.
  EXPECT_EQ(app.materials().get(first[1][1].material)->base_color.to_linear(), engine::Vec4(0, 0, 0, 0.5f));
}

TEST_F(EffectLooks, InstancesFlipbooksScenesAndPlanes) {
  // Just this texture has to exist, because it is the one decoded during the build. The others are
  // requested by path, and the test looks at no more than that path.
  tree.png("effects/a.png");
  EffectFile f = effect();
  f.texture = "glow.png";
  SystemDef instances = system(format::Draws::Instances);
  instances.half_size = 0.5f;
  instances.blend = format::Blend::Alpha;
  // The first child leaves its blend unset and takes the Alpha of the system, while the second
  // brings its own.
  instances.spawn_on_death = format::SpawnOnDeath{2, {{"spark.png", 0.25f, {}}, {"ring.png", 1.0f, format::Blend::Multiply}}};
  SystemDef particles = system();
  particles.texture = {format::SystemTexture::Source::Named, "a.png"};
  particles.sampler = format::SourceSampler{1, format::CueAddress::Clamp};
  f.systems = {instances, particles, system(format::Draws::Nothing)};
  // The first frame has no blend and takes the flipbook's Multiply; the second overrides it with
  // Alpha.
  f.flipbook = format::FlipbookFile{{{"f0.png", 1, 0, 0.5f}, {"f1.png", 1, 0.5f, 1, format::Blend::Alpha}},
                                    format::Blend::Multiply, false};
  format::SceneMeshDef scene_mesh{0, {}, {}, {}, {}, {}, triangle()};
  scene_mesh.mesh.texture = "scene.png";
  // The mesh now has a texture, so it needs one uv for each of its three vertices to be accepted.
  scene_mesh.mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
  f.scene = format::SceneFile{{node({})}, {scene_mesh}};
  format::PlaneDef rune = plane(1);
  rune.mesh.texture = "rune.png";
  rune.mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
  rune.mesh.sampler = format::SourceSampler{2, format::CueAddress::Wrap};
  f.meshes = std::vector<format::PlaneDef>{rune};
  // Taken before the build so that the check at the end measures what this effect adds: one mesh
  // for the scene and one for the plane, with none for the instances, particles or flipbook.
  const std::size_t meshes_before = app.meshes().len();
  const auto built = build(std::move(f));
  ASSERT_TRUE(built) << built.error();
  EXPECT_FALSE(context.texture_error) << *context.texture_error;

  const auto& generations = std::get<SystemLook::Instances>(built->looks[0].look).generations;
  // The system's own instances come first, followed by its two kinds of children in file order.
  ASSERT_EQ(generations.size(), 3u);
  const auto material = [&](const MaterialHandle& h) { return *app.materials().get(h); };
  EXPECT_EQ(material(generations[0].material).base_color_texture.path(), "effects/glow.png");
  EXPECT_EQ(material(generations[0].material).alpha_mode, engine::render::AlphaMode::blend());
  // A child's half size is used as written. It is not scaled by the parent's 0.5, which would give
  // 0.125.
  EXPECT_EQ(generations[1].half_size, 0.25f);
  EXPECT_EQ(material(generations[1].material).alpha_mode, engine::render::AlphaMode::blend()) << "the system's blend";
  EXPECT_EQ(material(generations[2].material).alpha_mode, engine::render::AlphaMode::multiply());
  const ImageHandle sampled = std::get<SystemLook::Particles>(built->looks[1].look).texture;
  ASSERT_NE(app.images().get(sampled), nullptr) << "decoded at once";
  // An image decoded during the build has no asset path, which sets it apart from the textures
  // requested from the server.
  EXPECT_TRUE(sampled.path().empty());
  EXPECT_TRUE(std::holds_alternative<SystemLook::Nothing>(built->looks[2].look));

  ASSERT_TRUE(built->flipbook);
  EXPECT_FALSE(built->flipbook->billboard);
  EXPECT_EQ(material(built->flipbook->materials[0]).alpha_mode, engine::render::AlphaMode::multiply());
  EXPECT_EQ(material(built->flipbook->materials[1]).alpha_mode, engine::render::AlphaMode::blend());
  ASSERT_TRUE(built->scene);
  EXPECT_EQ(built->scene->meshes[0].texture.path(), "effects/scene.png");
  ASSERT_EQ(built->planes.size(), 1u);
  EXPECT_EQ(built->planes[0].texture.path(), "effects/rune.png") << "planes ignore their sampler";
  EXPECT_EQ(app.meshes().len(), meshes_before + 2);
  // The second frame ends at 1 s, and no system here runs longer.
  EXPECT_EQ(built->lifetime, 1.0f);
  EXPECT_FALSE(built->morph_cue);
}

TEST_F(EffectLooks, ATextureFailureIsTheCallersAndARuneBuildIgnoresSamplers) {
  EffectFile f = effect();
  f.systems = {system()};
  f.systems[0].texture = {format::SystemTexture::Source::Named, "missing.png"};
  f.systems[0].sampler = format::SourceSampler{0, format::CueAddress::Clamp};
  // The file is passed as a copy because the second build below uses it again.
  const auto sampled = build(f);
  ASSERT_TRUE(sampled) << "a texture failure does not fail the build";
  EXPECT_EQ(std::get<SystemLook::Particles>(sampled->looks[0].look).texture, context.stand_in);
  EXPECT_EQ(context.texture_error, (tree.root() / "effects/missing.png").string() + ": No such file or directory");

  // Apart from the effect's path and the server this context is left empty, which is enough for a
  // build that decodes nothing itself.
  TextureContext rune{"effects/fx.json", &app.server(), {}, nullptr, {}, std::nullopt};
  const auto requested = EffectDef::build(f, rune, app.materials(), app.meshes());
  ASSERT_TRUE(requested);
  // The sampler is ignored and the texture is merely requested, so the handle carries its path and
  // the missing file is not noticed during the build.
  EXPECT_EQ(std::get<SystemLook::Particles>(requested->looks[0].look).texture.path(), "effects/missing.png");
  EXPECT_FALSE(rune.texture_error);
}

TEST_F(EffectLooks, AFailedBuildLeavesNothingBehind) {
  EffectFile f = effect();
  f.systems = {system(format::Draws::Meshes), system(format::Draws::Meshes)};
  // The triangle has three vertices, so index 7 is refused. The fault sits in the second system,
  // after a first one that is fine, so a build that had already stored materials would be caught.
  f.systems[1].clones[0].meshes[0].triangles = {{0, 1, 7}};
  // Unused materials are cleared before counting, so that leftovers from the setup do not blur the
  // comparison.
  app.materials().maintain();
  const std::size_t before = app.materials().len();
  const auto built = build(std::move(f));
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error(), "system 1: triangle index out of range");
  // Handles dropped by the failed build are cleaned up here. Without this step, materials nobody
  // holds any longer could still be counted.
  app.materials().maintain();
  EXPECT_EQ(app.materials().len(), before);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
