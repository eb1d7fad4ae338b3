// The per-frame update: ageing, ending, and rewriting only what changed.
#include "client/effects/nif_morph/tick.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "client/camera/camera.hpp"
#include "client/flow/pause.hpp"
#include "client/effects/nif_morph/attributes.hpp"
#include "client/effects/nif_morph/tests/world.hpp"

namespace brindlemar::client::nif_morph {
namespace {

namespace render = engine::render;
namespace scene = engine::scene;
using testing::MorphApp;

// The mesh's positions at t in the effect frame.
std::vector<engine::Vec3> posed(const format::MeshDef& mesh, double t) {
  // These are the same calls the update itself makes, so the tests can compare positions for exact
  // equality instead of within a tolerance.
  const Pose pose = parent_at(mesh.parent_controllers.nodes, t);
  std::vector<engine::Vec3> out;
  for (const auto& p : validated_positions(mesh.morph, t)) out.push_back(to_engine(apply_pose(pose.matrix, p)));
  return out;
}

// With a lifetime of 0.35 s and steps of 0.1 s the cue is still alive at 0.3 s after three frames,
// and the fourth takes it to 0.4 s and ends it.
TEST(MorphTick, AgesAnimatesAndEndsOnTheFrameItsLifetimeIsReached) {
  MorphApp a;
  const auto cue = testing::cue_of({testing::band({.nodes = 2})});
  const auto root = a.spawn(cue, engine::Vec3(0), engine::Vec3(0, 0, -1), 0.35);
  const OwnedShape shape = a.shapes(root)[0];
  double elapsed = 0.0;
  for (int frame = 1; frame <= 3; ++frame) {
    a.step(0.1);
    // Adds the reported frame times one by one, as tick does, so both sums carry the same rounding
    // and can be compared exactly.
    elapsed += MorphApp::frame_seconds(0.1);
    ASSERT_TRUE(a.w().exists(root)) << frame;
    EXPECT_EQ(a.w().get<MorphInstance>(root)->elapsed, elapsed);
    EXPECT_EQ(a.mesh(shape)->positions, posed(cue->file.meshes[0], elapsed)) << "animated at " << elapsed;
  }
  a.step(0.1);
  EXPECT_FALSE(a.w().exists(root));
  // The mesh leaves its store in the very frame the cue ends; no later frame is needed to clean
  // up.
  EXPECT_FALSE(a.mesh(shape));
  EXPECT_TRUE(a.w().resource<OwnedCues>().roots.empty());
}

TEST(MorphTick, WritesOnlyWhatChanged) {
  MorphApp a;
  // No spin, so after the keys end at 1 s nothing moves any more.
  const auto root = a.spawn(testing::cue_of({testing::band({.nodes = 1})}));
  const OwnedShape shape = a.shapes(root)[0];
  // step returns Modified events only, so this asks for exactly one event, for the one shape's
  // mesh.
  EXPECT_EQ(a.step(0.25), std::vector{shape.mesh.id()});
  EXPECT_TRUE(a.step(0.0).empty()) << "dt 0: the same positions, no modification";
  EXPECT_EQ(a.w().get<MorphInstance>(root)->elapsed, MorphApp::frame_seconds(0.25));
  // Playback is now at 1.25 s, past the last key, and the shape has faded out completely.
  a.step(1.0);
  const render::Color faded = a.material(shape)->base.base_color;
  EXPECT_EQ(faded.a, 0.0f);
  // The instance goes on ageing in these frames. Only the evaluated result stands still, so the
  // comparison finds nothing to write.
  for (int frame = 0; frame < 3; ++frame) EXPECT_TRUE(a.step(0.1).empty()) << "held after the last key";
  EXPECT_EQ(a.material(shape)->base.base_color, faded);
}

TEST(MorphTick, PausedCuesKeepPlaying) {
  MorphApp a;
  // tick takes its delta from Time<> and does not look at this resource, so neither the ageing nor
  // the end at 0.3 s may shift.
  a.w().insert_resource(Paused{true});
  const auto root = a.spawn(testing::cue_of({testing::band()}), engine::Vec3(0), engine::Vec3(0, 0, -1), 0.3);
  const OwnedShape shape = a.shapes(root)[0];
  EXPECT_EQ(a.step(0.2), std::vector{shape.mesh.id()}) << "animated";
  EXPECT_EQ(a.w().get<MorphInstance>(root)->elapsed, MorphApp::frame_seconds(0.2));
  a.step(0.2);
  EXPECT_FALSE(a.w().exists(root)) << "ended";
}

// tick runs before transform propagation, so a transform set between frames reaches it one frame
// late. A camera change therefore needs two steps: the first carries it into the world transform,
// the second evaluates the shape with it.
TEST(MorphTick, EnvironmentMappedShapesFollowTheOneCamera) {
  MorphApp a;
  const auto cue = testing::cue_of({testing::band({.nodes = 2, .envmap = true})});
  const auto root = a.spawn(cue);
  const OwnedShape shape = a.shapes(root)[0];
  const auto authored = a.mesh(shape)->uv0;
  a.step(0.1);  // the root's world transform exists from the next frame on
  const auto camera = a.w().spawn(PlayerCamera{}, scene::Transform::from_xyz(0, 3, 5));
  a.step(0.1);  // the camera's world transform too
  a.step(0.1);
  const auto seen = a.mesh(shape)->uv0;
  EXPECT_NE(seen, authored);
  a.w().get_mut<scene::Transform>(camera)->translation = engine::Vec3(4, -2, 0);
  // With dt 0 the pose cannot move, so any difference in the coordinates comes from the camera
  // alone.
  a.step(0.0);
  a.step(0.0);
  EXPECT_NE(a.mesh(shape)->uv0, seen);
  const auto last = a.mesh(shape)->uv0;
  // A second camera means no viewer: the coordinates stay as last written while positions move.
  a.w().spawn(PlayerCamera{}, scene::Transform::from_xyz(0, 0, 9));
  // Propagation in this frame gives the second camera its world transform. From then on
  // find_viewer counts two and returns none.
  a.step(0.0);
  EXPECT_FALSE(find_viewer(a.w()));
  a.w().get_mut<scene::Transform>(camera)->translation = engine::Vec3(-7, 1, 1);
  // Time does advance here, so the mesh is rewritten; without a viewer the evaluation yields no
  // coordinates and the stored ones are left alone.
  a.step(0.3);
  EXPECT_EQ(a.mesh(shape)->uv0, last);
  EXPECT_EQ(a.mesh(shape)->positions, posed(cue->file.meshes[0], a.w().get<MorphInstance>(root)->elapsed));
}

TEST(MorphTick, LitShapesTakeVertexColoursAndAWhiteBaseColour) {
  MorphApp a;
  auto lit = testing::band({.lit = true});
  lit.colour_keys = {format::material_key(0.0, {0.1, 0.2, 0.3}), format::material_key(1.0, {0.9, 0.8, 0.7})};
  lit.colour_time = format::running(0, 1);
  lit.emissive = {0, 0, 0};
  const auto root = a.spawn(testing::cue_of({lit}, 100.0f));
  const OwnedShape shape = a.shapes(root)[0];
  a.w().spawn(PlayerCamera{}, scene::Transform::from_xyz(0, 0.5f, 0));
  // This step gives the root and the camera their world transforms. The next one can then light
  // the shape, at 0.5 s.
  a.step(0.1);
  a.step(0.4);
  const render::Color base = a.material(shape)->base.base_color;
  // The tint sits in the vertex colours, so the material stays white and contributes only the
  // keyed opacity.
  EXPECT_EQ(base.r, 1.0f);
  EXPECT_EQ(base.g, 1.0f);
  EXPECT_EQ(base.b, 1.0f);
  EXPECT_EQ(base.a, colour_at(lit, 0.5)[3]);
  const auto& colours = a.mesh(shape)->colors;
  ASSERT_EQ(colours.size(), a.mesh(shape)->positions.size());
  // The colour keys tint the vertex colours; the lights add to them.
  const Rgba keyed = colour_at(lit, 0.5);
  EXPECT_TRUE(std::all_of(colours.begin(), colours.end(), [&](const engine::Vec4& c) {
    return c.x >= keyed[0] && c.y >= keyed[1] && c.z >= keyed[2] && c.w == 1.0f;
  }));
  // Colours that no light had reached would pass the check above too, so at least one vertex must
  // be brighter than the keys.
  EXPECT_TRUE(std::any_of(colours.begin(), colours.end(), [&](const engine::Vec4& c) { return c.x > keyed[0]; }));
}

TEST(MorphTick, VisibilityKeysHideAndShowTheShape) {
  MorphApp a;
  auto blinking = testing::band({.nodes = 2});
  auto& node = blinking.parent_controllers.nodes[1];
  node.time = format::running(0, 10);
  node.visibility_keys = {{0.0, true}, {2.0, false}, {3.0, true}};
  const auto root = a.spawn(testing::cue_of({blinking}));
  const auto entity = a.shapes(root)[0].entity;
  struct Case {
    // The length of the step, not the playback time; the times add up from case to case.
    double dt;
    scene::Visibility visibility;
  };
  // Playback reaches 1.5, 1.75, 2.0, 2.5 and 3.0 s. The third and fifth cases land on a key, which
  // shows that a key's value holds from its own time on.
  for (const Case& c : {Case{1.5, scene::Visibility::Inherited}, Case{0.25, scene::Visibility::Inherited},
                        Case{0.25, scene::Visibility::Hidden}, Case{0.5, scene::Visibility::Hidden},
                        Case{0.5, scene::Visibility::Inherited}}) {
    a.step(c.dt);
    EXPECT_EQ(*a.w().get<scene::Visibility>(entity), c.visibility) << a.w().get<MorphInstance>(root)->elapsed;
  }
}

TEST(MorphTick, AnInstanceWithoutItsRecordOnlyAges) {
  MorphApp a;
  const auto root = a.spawn(testing::cue_of({testing::band()}), engine::Vec3(0), engine::Vec3(0, 0, -1), 0.3);
  const OwnedShape shape = a.shapes(root)[0];
  // tick ages instances and checks lifetimes before it looks for the record, so losing the record
  // stops the drawing updates but not the end at 0.3 s.
  a.w().resource<OwnedCues>().roots.erase(root);
  EXPECT_TRUE(a.step(0.2).empty());
  EXPECT_EQ(a.w().get<MorphInstance>(root)->elapsed, MorphApp::frame_seconds(0.2));
  a.step(0.2);
  EXPECT_FALSE(a.w().exists(root));
  EXPECT_TRUE(a.mesh(shape)) << "no record, so nothing of it is freed";
}

TEST(MorphTick, AttributesCompareExactlyAndRewriteInPlace) {
  render::Mesh mesh;
  mesh.uv0 = {{0, 0}, {1, 0}};
  const std::vector<engine::Vec2> same = {{0, 0}, {1, 0}}, longer = {{0, 0}, {1, 0}, {1, 1}};
  EXPECT_TRUE(attribute_is<engine::Vec2>(mesh, &render::Mesh::uv0, same));
  EXPECT_FALSE(attribute_is<engine::Vec2>(mesh, &render::Mesh::uv0, longer));
  // Even 1e-7 counts as a change: there is no tolerance that could let slow motion go unwritten.
  EXPECT_FALSE(attribute_is<engine::Vec2>(mesh, &render::Mesh::uv0, std::vector<engine::Vec2>{{0, 0}, {1, 1e-7f}}));
  // The address is kept to show that a write of the same length reuses the buffer instead of
  // allocating a new one.
  const engine::Vec2* storage = mesh.uv0.data();
  write_attribute(mesh, &render::Mesh::uv0, std::vector<engine::Vec2>{{2, 2}, {3, 3}});
  EXPECT_EQ(mesh.uv0.data(), storage) << "same count: copied over";
  write_attribute(mesh, &render::Mesh::uv0, longer);
  EXPECT_EQ(mesh.uv0, longer) << "another count: replaced";
  // The colours were never set, and an empty attribute equals an empty list.
  EXPECT_TRUE(attribute_is<engine::Vec4>(mesh, &render::Mesh::colors, {}));
}

TEST(MorphTick, RunsBeforeTransformsAndAssetEventsOfTheFrame) {
  MorphApp a;
  // One line per system in run order, with its named sets.
  const std::string order = a.app.schedule(engine::app::PostUpdate).describe();
  // Gives the offset of the first mention of a name; since the description is in run order, a
  // smaller offset means an earlier run.
  auto at = [&](std::string_view text) {
    const auto found = order.find(text);
    EXPECT_NE(found, std::string::npos) << text << " in\n" << order;
    return found;
  };
  // Shapes must be written and removals collected before propagation and before the asset events
  // go out, so that both see this frame's state.
  EXPECT_LT(at("nif_morph::tick"), at("nif_morph::collect_removed"));
  EXPECT_LT(at("nif_morph::collect_removed"), at("propagate_transforms"));
  EXPECT_LT(at("nif_morph::collect_removed"), at("[AssetSystems(1)]"));  // AssetSystems::Events
}

}  // namespace
}  // namespace brindlemar::client::nif_morph
