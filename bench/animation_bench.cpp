// Per-frame cost of animation: advancing players and cross-fades, sampling clips into transforms,
// propagating them and building joint palettes, for a match's worth of skinned avatars.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>

#include "engine/scene/scene.hpp"

using namespace engine;
using namespace engine::scene;

namespace {

constexpr int kBones = 16;

// A clip turning each bone of a chain back and forth about Z, with `keys` linear keyframes.
AnimationClip swing_clip(float phase, int keys) {
  AnimationClip clip;
  std::vector<std::string> path;
  for (int b = 0; b < kBones; ++b) {
    path.push_back("Bone" + std::to_string(b));
    AnimationCurve c;
    c.target = AnimationTargetId::from_names(path);
    c.property = AnimatedProperty::Rotation;
    c.interpolation = Interpolation::Linear;
    c.width = 4;
    for (int k = 0; k < keys; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(keys - 1);
      const Quat q = glm::angleAxis(0.3f * std::sin(6.2831853f * t + phase), Vec3(0, 0, 1));
      c.times.push_back(t);
      c.values.insert(c.values.end(), {q.x, q.y, q.z, q.w});
    }
    clip.add_curve(std::move(c));
  }
  return clip;
}

// `avatars` chains of kBones joints, each with a skinned mesh, cross-fading between two clips.
void BM_AnimationFrame(benchmark::State& state) {
  const int avatars = static_cast<int>(state.range(0));
  app::App app;
  app.add_plugins(ScenePlugin{});
  app.insert_resource(app::TimeUpdateStrategy::manual(16'666'667));
  auto& w = app.world();
  auto& clips = w.resource<asset::Assets<AnimationClip>>();
  auto [graph, nodes] = AnimationGraph::from_clips({clips.add(swing_clip(0.0f, 30)), clips.add(swing_clip(1.0f, 30))});
  const auto graph_handle = w.resource<asset::Assets<AnimationGraph>>().add(std::move(graph));
  for (int a = 0; a < avatars; ++a) {
    std::vector<std::string> path;
    SkinnedMesh skin;
    ecs::Entity parent = w.spawn(Transform::from_xyz(static_cast<float>(a), 0, 0));
    ecs::Entity player = ecs::Entity::PLACEHOLDER;
    for (int b = 0; b < kBones; ++b) {
      path.push_back("Bone" + std::to_string(b));
      const ecs::Entity bone = w.spawn(Transform::from_xyz(0, 0.2f, 0));
      if (player.is_placeholder()) {
        player = bone;
        AnimationPlayer p;
        AnimationTransitions t;
        t.play(p, nodes[0], std::chrono::seconds(0)).repeat();
        t.play(p, nodes[1], std::chrono::seconds(1000)).repeat();  // stays mid-fade
        w.insert(bone, std::move(p));
        w.insert(bone, std::move(t));
        w.insert(bone, AnimationGraphHandle{graph_handle});
      }
      w.insert(bone, AnimationTarget{AnimationTargetId::from_names(path), player});
      w.add_child(parent, bone);
      skin.joints.push_back(bone);
      parent = bone;
    }
    const ecs::Entity mesh = w.spawn(Transform{}, std::move(skin));
    w.add_child(player, mesh);
  }
  app.update();
  for (auto _ : state) app.update();
  state.SetItemsProcessed(state.iterations() * avatars);
}
BENCHMARK(BM_AnimationFrame)->Arg(12)->Arg(48)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
