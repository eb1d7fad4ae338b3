#pragma once
// Skeletal and morph animation: clips of keyframe curves, graphs that name clips by node index, a
// player per animated hierarchy, and a controller that cross-fades from one clip to the next.
//
// A scene instance puts an AnimationPlayer on each of its top glTF nodes and an AnimationTarget on
// every node below; a target names the node by the path of names from its top node, so a clip drives
// every hierarchy whose names match. The game inserts an AnimationGraphHandle next to the player and
// starts graph nodes on it, directly or through AnimationTransitions.
//
// Each frame, in PostUpdate, the AnimationSystems::Evaluate set advances transitions and players and
// writes the sampled poses into Transform and MorphWeights, before transform propagation.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/scene/transform.hpp"

namespace engine::scene {

// A node named by the path of names from the top of its hierarchy.
struct AnimationTargetId {
  std::uint64_t value = 0;
  static AnimationTargetId from_names(std::span<const std::string> path);
  // The node named `name` under this one: the id from_names gives the path one longer.
  AnimationTargetId child(std::string_view name) const;
  bool operator==(const AnimationTargetId&) const = default;
  auto operator<=>(const AnimationTargetId&) const = default;
};

}  // namespace engine::scene

template <>
struct std::hash<engine::scene::AnimationTargetId> {
  std::size_t operator()(engine::scene::AnimationTargetId id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

namespace engine::scene {

enum class Interpolation : std::uint8_t { Step, Linear, CubicSpline };
enum class AnimatedProperty : std::uint8_t { Translation, Rotation, Scale, MorphWeights };

// One animated property of one node.
struct AnimationCurve {
  AnimationTargetId target;
  AnimatedProperty property = AnimatedProperty::Translation;
  Interpolation interpolation = Interpolation::Linear;
  // Keyframe times in seconds, strictly increasing.
  std::vector<float> times;
  // Per keyframe `width` floats (x y z; rotations x y z w; one per morph target). Cubic splines store
  // in-tangent, value and out-tangent for each keyframe.
  std::vector<float> values;
  std::uint32_t width = 3;

  // Writes `width` floats for time t, holding the first and last keyframes outside their range.
  void sample(float t, std::span<float> out) const;
  // Whether times and values agree in count and the times increase.
  bool is_well_formed() const;
};

class AnimationClip {
 public:
  void add_curve(AnimationCurve curve);
  // The last keyframe time over all curves.
  float duration() const { return duration_; }
  const std::vector<AnimationCurve>& curves() const { return curves_; }
  // Indices into curves() that drive the target.
  std::span<const std::size_t> curves_for(AnimationTargetId target) const;

 private:
  std::vector<AnimationCurve> curves_;
  std::unordered_map<AnimationTargetId, std::vector<std::size_t>> by_target_;
  float duration_ = 0.0f;
};

// A clip's length, 0 while the clip is not loaded.
float clip_duration(const asset::Assets<AnimationClip>& clips, const asset::Handle<AnimationClip>& clip);

using AnimationNodeIndex = std::uint32_t;

struct AnimationGraphNode {
  enum class Kind : std::uint8_t { Blend, Clip };
  Kind kind = Kind::Blend;
  asset::Handle<AnimationClip> clip;  // Clip nodes
  float weight = 1.0f;
  std::optional<AnimationNodeIndex> parent;
  std::vector<AnimationNodeIndex> children;
};

// Node 0 is the root, a blend node. A clip's weight in the mix is the product of the weights on the
// path from the root down to it.
class AnimationGraph {
 public:
  AnimationGraph();
  // A graph whose root holds one clip node per clip, in order; returns the graph and the node of each.
  static std::pair<AnimationGraph, std::vector<AnimationNodeIndex>> from_clips(
      std::vector<asset::Handle<AnimationClip>> clips, float weight = 1.0f);

  AnimationNodeIndex root() const { return 0; }
  AnimationNodeIndex add_clip(asset::Handle<AnimationClip> clip, float weight, AnimationNodeIndex parent);
  AnimationNodeIndex add_blend(float weight, AnimationNodeIndex parent);
  const AnimationGraphNode* node(AnimationNodeIndex index) const;
  AnimationGraphNode* node_mut(AnimationNodeIndex index);
  std::size_t node_count() const { return nodes_.size(); }
  float path_weight(AnimationNodeIndex index) const;

 private:
  AnimationNodeIndex push(AnimationGraphNode node, AnimationNodeIndex parent);
  std::vector<AnimationGraphNode> nodes_;
};

// Component beside the AnimationPlayer: the graph its node indices refer to.
struct AnimationGraphHandle {
  asset::Handle<AnimationGraph> handle;
};

enum class RepeatAnimation : std::uint8_t { Never, Forever };

// One graph node playing on a player.
class ActiveAnimation {
 public:
  float weight() const { return weight_; }
  ActiveAnimation& set_weight(float w) {
    weight_ = w;
    return *this;
  }
  bool is_paused() const { return paused_; }
  ActiveAnimation& pause() {
    paused_ = true;
    return *this;
  }
  ActiveAnimation& resume() {
    paused_ = false;
    return *this;
  }
  float speed() const { return speed_; }
  ActiveAnimation& set_speed(float s) {
    speed_ = s;
    return *this;
  }
  RepeatAnimation repeat_mode() const { return repeat_; }
  ActiveAnimation& set_repeat(RepeatAnimation r) {
    repeat_ = r;
    return *this;
  }
  ActiveAnimation& repeat() { return set_repeat(RepeatAnimation::Forever); }

  // Position in the clip, seconds.
  float seek_time() const { return seek_time_; }
  // Position before the latest advance or seek.
  std::optional<float> last_seek_time() const { return last_seek_time_; }
  // Seconds of play, whatever the speed.
  float elapsed() const { return elapsed_; }
  std::uint32_t completions() const { return completions_; }
  // A clip that does not repeat holds its last pose once it has completed.
  bool is_finished() const { return repeat_ == RepeatAnimation::Never && completions_ > 0; }

  // Jumps to t: both the position and the last position become t, so nothing in between counts as
  // played.
  ActiveAnimation& seek_to(float t) {
    seek_time_ = t;
    last_seek_time_ = t;
    return *this;
  }
  // Back to the start: position, completions, elapsed time and last position are cleared.
  ActiveAnimation& replay();

  // Moves the position by delta × speed within a clip of the given length. A clip of length 0 (not
  // loaded yet) does not move.
  void advance(float delta, float duration);

 private:
  float weight_ = 1.0f;
  bool paused_ = false;
  float speed_ = 1.0f;
  RepeatAnimation repeat_ = RepeatAnimation::Never;
  float seek_time_ = 0.0f;
  std::optional<float> last_seek_time_;
  float elapsed_ = 0.0f;
  std::uint32_t completions_ = 0;
};

class AnimationPlayer {
 public:
  // Starts the node afresh, replacing any animation of it.
  ActiveAnimation& start(AnimationNodeIndex node);
  // Returns the node's animation, starting it when it is not active.
  ActiveAnimation& play(AnimationNodeIndex node);
  void stop(AnimationNodeIndex node) { active_.erase(node); }
  void stop_all() { active_.clear(); }
  bool is_playing_animation(AnimationNodeIndex node) const { return active_.count(node) != 0; }
  const ActiveAnimation* animation(AnimationNodeIndex node) const;
  ActiveAnimation* animation_mut(AnimationNodeIndex node);
  const std::map<AnimationNodeIndex, ActiveAnimation>& active_animations() const { return active_; }
  std::map<AnimationNodeIndex, ActiveAnimation>& active_animations_mut() { return active_; }

 private:
  std::map<AnimationNodeIndex, ActiveAnimation> active_;
};

// Cross-fades on one player: the newest animation (the main one) takes whatever weight the fading
// ones leave, and a fading animation is stopped once its weight reaches zero.
class AnimationTransitions {
 public:
  struct Fade {
    AnimationNodeIndex node;
    float start_weight;
    float duration;  // seconds
    float elapsed;
    float weight;
  };

  // Starts `node` afresh as the main animation; the previous main one fades out over `fade`. A zero
  // fade stops it at once.
  ActiveAnimation& play(AnimationPlayer& player, AnimationNodeIndex node, std::chrono::duration<double> fade);
  std::optional<AnimationNodeIndex> main_animation() const { return main_; }
  const std::vector<Fade>& fades() const { return fades_; }
  // Forgets the main animation and every fade; the player keeps what it plays.
  void clear() {
    main_.reset();
    fades_.clear();
  }
  // Moves the fades on and writes the weights into the player.
  void advance(AnimationPlayer& player, float delta);

 private:
  std::optional<AnimationNodeIndex> main_;
  std::vector<Fade> fades_;
};

// On every node entity below a player: which node of the clips it is, and which player drives it.
struct AnimationTarget {
  AnimationTargetId id;
  ecs::Entity player;
};

// Morph target weights of a node; the animation writes them, its mesh primitives copy them.
struct MorphWeights {
  std::vector<float> weights;
  bool operator==(const MorphWeights&) const = default;
};
// The copy on a mesh primitive entity, which the renderer reads.
struct MeshMorphWeights {
  std::vector<float> weights;
  bool operator==(const MeshMorphWeights&) const = default;
};

enum class AnimationSystems : std::uint8_t { Evaluate };

void advance_transitions(ecs::Query<AnimationPlayer&, AnimationTransitions&> players, ecs::Res<app::Time<>> time);
void advance_animations(ecs::Query<AnimationPlayer&, const AnimationGraphHandle&> players, ecs::Res<app::Time<>> time,
                        ecs::Res<asset::Assets<AnimationGraph>> graphs, ecs::Res<asset::Assets<AnimationClip>> clips);
void animate_targets(ecs::World& world);
void copy_morph_weights(ecs::Query<const MorphWeights&, const ecs::Children&, ecs::Changed<MorphWeights>> nodes,
                        ecs::Query<MeshMorphWeights&> meshes);

struct AnimationPlugin {
  void build(app::App& app) const;
};

}  // namespace engine::scene
