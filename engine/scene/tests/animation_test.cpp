#include <gtest/gtest.h>

#include <chrono>

#include "engine/scene/scene.hpp"

using namespace engine;
using namespace engine::scene;
using namespace std::chrono_literals;

namespace {

AnimationCurve curve(AnimatedProperty property, Interpolation interpolation, std::vector<float> times,
                     std::vector<float> values, std::uint32_t width, AnimationTargetId target = {}) {
  AnimationCurve c;
  c.target = target;
  c.property = property;
  c.interpolation = interpolation;
  c.times = std::move(times);
  c.values = std::move(values);
  c.width = width;
  return c;
}

std::vector<float> sample(const AnimationCurve& c, float t) {
  std::vector<float> out(c.width);
  c.sample(t, out);
  return out;
}

Quat about_z(float degrees) { return glm::angleAxis(glm::radians(degrees), Vec3(0, 0, 1)); }
std::vector<float> xyzw(Quat q) { return {q.x, q.y, q.z, q.w}; }

void expect_floats(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-5f) << "component " << i;
}

}  // namespace

TEST(AnimationCurve, SamplesEachInterpolationAndHoldsTheEnds) {
  const auto step = curve(AnimatedProperty::Translation, Interpolation::Step, {0, 1, 2}, {0, 0, 0, 4, 0, 0, 8, 0, 0}, 3);
  const auto linear = curve(AnimatedProperty::Translation, Interpolation::Linear, {1, 3}, {0, 10, 0, 4, 30, 0}, 3);
  // Cubic, one component: p0 = 0 with out-tangent 3, p1 = 1 with in-tangent 0, one second apart.
  const auto cubic = curve(AnimatedProperty::MorphWeights, Interpolation::CubicSpline, {0, 1}, {9, 0, 3, 0, 1, 9}, 1);
  const auto morph = curve(AnimatedProperty::MorphWeights, Interpolation::Linear, {0, 2}, {0, 1, 1, 0}, 2);
  const auto spin = curve(AnimatedProperty::Rotation, Interpolation::Linear, {0, 1},
                          {0, 0, 0, 1, about_z(90).x, about_z(90).y, about_z(90).z, about_z(90).w}, 4);
  struct Case {
    const AnimationCurve* c;
    float t;
    std::vector<float> want;
  };
  // Hermite at s = 0.5: h00 = 0.5, h10 = 0.125, h01 = 0.5, h11 = -0.125.
  const float cubic_half = 0.125f * 3.0f + 0.5f;
  const Case cases[] = {
      {&step, -1.0f, {0, 0, 0}},        {&step, 0.99f, {0, 0, 0}},      {&step, 1.0f, {4, 0, 0}},
      {&step, 5.0f, {8, 0, 0}},         {&linear, 0.0f, {0, 10, 0}},    {&linear, 2.0f, {2, 20, 0}},
      {&linear, 3.5f, {4, 30, 0}},      {&cubic, 0.5f, {cubic_half}},   {&cubic, 1.0f, {1}},
      {&morph, 0.5f, {0.25f, 0.75f}},   {&spin, 0.5f, xyzw(about_z(45))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    expect_floats(sample(*c.c, c.t), c.want);
  }
}

TEST(AnimationCurve, WellFormedNeedsMatchingCountsAndRisingTimes) {
  EXPECT_TRUE(curve(AnimatedProperty::Scale, Interpolation::CubicSpline, {0, 1}, std::vector<float>(18), 3)
                  .is_well_formed());
  EXPECT_FALSE(curve(AnimatedProperty::Scale, Interpolation::Linear, {0, 1}, std::vector<float>(5), 3)
                   .is_well_formed());
  EXPECT_FALSE(curve(AnimatedProperty::Scale, Interpolation::Linear, {1, 1}, std::vector<float>(6), 3)
                   .is_well_formed());
}

TEST(ActiveAnimation, AdvancesWrapsCompletesAndHolds) {
  struct Case {
    const char* name;
    RepeatAnimation repeat;
    float speed;
    bool paused;
    float duration;
    std::vector<float> deltas;
    float seek;
    std::uint32_t completions;
    bool finished;
    float elapsed;
  };
  const Case cases[] = {
      {"plays", RepeatAnimation::Never, 1, false, 2, {0.5f, 0.5f}, 1.0f, 0, false, 1.0f},
      {"once holds its end", RepeatAnimation::Never, 1, false, 2, {1.5f, 1.5f, 1.0f}, 2.0f, 1, true, 3.0f},
      {"forever wraps", RepeatAnimation::Forever, 1, false, 2, {1.5f, 1.0f}, 0.5f, 1, false, 2.5f},
      {"forever counts laps", RepeatAnimation::Forever, 1, false, 1, {3.25f}, 0.25f, 3, false, 3.25f},
      {"speed scales position only", RepeatAnimation::Never, 0.5f, false, 2, {1.0f}, 0.5f, 0, false, 1.0f},
      {"backwards wraps", RepeatAnimation::Forever, -1, false, 2, {0.5f}, 1.5f, 1, false, 0.5f},
      {"paused stays", RepeatAnimation::Forever, 1, true, 2, {1.0f}, 0.0f, 0, false, 0.0f},
      {"unloaded clip stays", RepeatAnimation::Never, 1, false, 0, {1.0f}, 0.0f, 0, false, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ActiveAnimation a;
    a.set_repeat(c.repeat).set_speed(c.speed);
    if (c.paused) a.pause();
    for (float d : c.deltas) a.advance(d, c.duration);
    EXPECT_NEAR(a.seek_time(), c.seek, 1e-5f);
    EXPECT_EQ(a.completions(), c.completions);
    EXPECT_EQ(a.is_finished(), c.finished);
    EXPECT_NEAR(a.elapsed(), c.elapsed, 1e-5f);
  }
}

TEST(ActiveAnimation, SeekAndReplayResetWhatTheySay) {
  ActiveAnimation a;
  a.advance(0.75f, 1.0f);
  EXPECT_EQ(a.last_seek_time(), 0.0f);
  a.seek_to(0.25f);
  EXPECT_EQ(a.seek_time(), 0.25f);
  EXPECT_EQ(a.last_seek_time(), 0.25f);
  a.advance(1.0f, 1.0f);
  ASSERT_TRUE(a.is_finished());
  a.set_speed(2.0f).replay();
  EXPECT_EQ(a.seek_time(), 0.0f);
  EXPECT_EQ(a.completions(), 0u);
  EXPECT_EQ(a.elapsed(), 0.0f);
  EXPECT_FALSE(a.last_seek_time());
  EXPECT_FALSE(a.is_finished());
  EXPECT_EQ(a.speed(), 2.0f);  // replay keeps the settings
}

TEST(AnimationTransitions, ZeroFadeSwapsAtOnceAndAFadeSharesTheWeight) {
  AnimationPlayer player;
  AnimationTransitions transitions;
  transitions.play(player, 1, 0ms).repeat();
  transitions.play(player, 2, 0ms);
  EXPECT_EQ(player.active_animations().size(), 1u);
  EXPECT_TRUE(player.is_playing_animation(2));

  transitions.play(player, 3, 1s);
  EXPECT_EQ(transitions.main_animation(), 3u);
  transitions.advance(player, 0.25f);
  EXPECT_NEAR(player.animation(2)->weight(), 0.75f, 1e-6f);
  EXPECT_NEAR(player.animation(3)->weight(), 0.25f, 1e-6f);
  // Going back to the fading one restarts it as the main animation.
  transitions.play(player, 2, 1s);
  transitions.advance(player, 0.5f);
  EXPECT_NEAR(player.animation(3)->weight() + player.animation(2)->weight(), 1.0f, 1e-6f);
  transitions.advance(player, 1.0f);
  EXPECT_FALSE(player.is_playing_animation(3));
  EXPECT_NEAR(player.animation(2)->weight(), 1.0f, 1e-6f);
  EXPECT_TRUE(transitions.fades().empty());

  transitions.clear();
  EXPECT_FALSE(transitions.main_animation());
  EXPECT_TRUE(player.is_playing_animation(2));
}

TEST(AnimationGraph, ClipNodesInOrderAndWeightsMultiplyDownThePath) {
  asset::Assets<AnimationClip> clips;
  const auto a = clips.add(AnimationClip{});
  const auto b = clips.add(AnimationClip{});
  auto [graph, nodes] = AnimationGraph::from_clips({a, b});
  EXPECT_EQ(nodes, (std::vector<AnimationNodeIndex>{1, 2}));
  EXPECT_EQ(graph.node(2)->clip, b);
  const auto blend = graph.add_blend(0.5f, graph.root());
  const auto c = graph.add_clip(a, 0.5f, blend);
  graph.node_mut(graph.root())->weight = 0.8f;
  EXPECT_NEAR(graph.path_weight(c), 0.2f, 1e-6f);
  EXPECT_NEAR(graph.path_weight(nodes[0]), 0.8f, 1e-6f);
  EXPECT_EQ(graph.node(99), nullptr);
}

namespace {

// A player with one target below it, clips that move the target, and manual frame time.
class EvaluationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app.add_plugins(ScenePlugin{});
    app.insert_resource(app::TimeUpdateStrategy::manual(250'000'000));  // 0.25 s per frame
    auto& w = app.world();
    const std::string top[] = {"Top"};
    const std::string bone_path[] = {"Top", "Bone"};
    player = w.spawn(ecs::Name("Top"), Transform{}, AnimationPlayer{});
    bone = w.spawn(ecs::Name("Bone"), Transform{}, AnimationTarget{AnimationTargetId::from_names(bone_path), player},
                   MorphWeights{{0, 0}});
    w.insert(player, AnimationTarget{AnimationTargetId::from_names(top), player});
    mesh = w.spawn(MeshMorphWeights{{0, 0}});
    w.add_child(player, bone);
    w.add_child(bone, mesh);

    auto& clips = w.resource<asset::Assets<AnimationClip>>();
    AnimationClip slide;  // bone x from 0 to 4 over 1 s, morph weights (0,1) -> (1,0)
    slide.add_curve(curve(AnimatedProperty::Translation, Interpolation::Linear, {0, 1}, {0, 0, 0, 4, 0, 0}, 3,
                          AnimationTargetId::from_names(bone_path)));
    slide.add_curve(curve(AnimatedProperty::MorphWeights, Interpolation::Linear, {0, 1}, {0, 1, 1, 0}, 2,
                          AnimationTargetId::from_names(bone_path)));
    AnimationClip hold;  // bone y at 8
    hold.add_curve(curve(AnimatedProperty::Translation, Interpolation::Step, {0, 1}, {0, 8, 0, 0, 8, 0}, 3,
                         AnimationTargetId::from_names(bone_path)));
    auto [graph, n] = AnimationGraph::from_clips({clips.add(std::move(slide)), clips.add(std::move(hold))});
    nodes = n;
    pending = clips.reserve_handle();  // never loaded
    nodes.push_back(graph.add_clip(pending, 1.0f, graph.root()));
    w.insert(player, AnimationGraphHandle{w.resource<asset::Assets<AnimationGraph>>().add(std::move(graph))});
    w.insert(player, AnimationTransitions{});
  }
  AnimationPlayer& the_player() { return app.world().get_mut<AnimationPlayer>(player).get_mut(); }
  AnimationTransitions& the_transitions() { return app.world().get_mut<AnimationTransitions>(player).get_mut(); }
  Vec3 bone_translation() { return app.world().get<Transform>(bone)->translation; }

  app::App app;
  ecs::Entity player, bone, mesh;
  std::vector<AnimationNodeIndex> nodes;
  asset::Handle<AnimationClip> pending;
};

}  // namespace

TEST_F(EvaluationTest, PlayingAClipPosesTheTargetAndItsMorphWeights) {
  app.update();  // the first frame has no delta
  the_player().play(nodes[0]);
  app.update();  // 0.25 s
  EXPECT_NEAR(bone_translation().x, 1.0f, 1e-5f);
  const auto& mesh_weights = app.world().get<MeshMorphWeights>(mesh)->weights;
  ASSERT_EQ(mesh_weights.size(), 2u);
  EXPECT_NEAR(mesh_weights[0], 0.25f, 1e-5f);
  EXPECT_NEAR(mesh_weights[1], 0.75f, 1e-5f);
  // A paused seek is evaluated exactly where it was put.
  the_player().animation_mut(nodes[0])->seek_to(0.5f).pause();
  app.update();
  EXPECT_NEAR(bone_translation().x, 2.0f, 1e-5f);
  EXPECT_EQ(the_player().animation(nodes[0])->seek_time(), 0.5f);
}

TEST_F(EvaluationTest, CrossFadeBlendsBothClipsByTheirWeights) {
  app.update();
  the_transitions().play(the_player(), nodes[0], 0ms).pause();
  the_player().animation_mut(nodes[0])->seek_to(1.0f);
  the_transitions().play(the_player(), nodes[1], 1s);
  app.update();  // 0.25 s into the fade: slide 0.75, hold 0.25
  EXPECT_NEAR(bone_translation().x, 4.0f * 0.75f, 1e-5f);
  EXPECT_NEAR(bone_translation().y, 8.0f * 0.25f, 1e-5f);
  for (int i = 0; i < 4; ++i) app.update();
  EXPECT_FALSE(the_player().is_playing_animation(nodes[0]));
  EXPECT_NEAR(bone_translation().x, 0.0f, 1e-5f);
  EXPECT_NEAR(bone_translation().y, 8.0f, 1e-5f);
}

TEST_F(EvaluationTest, AClipThatIsNotLoadedHasNoDurationAndDoesNotMove) {
  app.update();
  the_player().play(nodes[2]);
  app.update();
  const auto* a = the_player().animation(nodes[2]);
  EXPECT_EQ(a->seek_time(), 0.0f);
  EXPECT_EQ(a->completions(), 0u);
  EXPECT_EQ(clip_duration(app.world().resource<asset::Assets<AnimationClip>>(), pending), 0.0f);
  EXPECT_EQ(bone_translation(), Vec3(0.0f));
}
