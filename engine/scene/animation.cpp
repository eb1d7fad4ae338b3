/*
 * Plays keyframe clips on entity hierarchies. In a frame the transitions first set the weights of
 * a player's active animations, then the animations move their positions, then target entities
 * sample the curves of those clips and take a weighted average. The graph node index ties these
 * steps together: it keys a player's animations, and the graph node it points at names the clip
 * and scales its weight. Targets find their curves by a hash of their name path. Morph weights are
 * copied from nodes to their children last.
 */
#include "engine/scene/animation.hpp"

#include <algorithm>
#include <cmath>

namespace engine::scene {

AnimationTargetId AnimationTargetId::from_names(std::span<const std::string> path) {
  // 64-bit FNV-1a over the names, each followed by a separator byte that names cannot hold; it
  // runs name by name, so a child's id follows from its parent's.
  AnimationTargetId id{0xcbf29ce484222325ull};
  // An empty path skips the loop and yields the bare starting value.
  for (const auto& name : path) id = id.child(name);
  return id;
}

AnimationTargetId AnimationTargetId::child(std::string_view name) const {
  std::uint64_t h = value;
  auto mix = [&](unsigned char c) {
    h ^= c;
    h *= 0x100000001b3ull;
  };
  for (char c : name) mix(static_cast<unsigned char>(c));
  // The separator keeps paths apart that join to the same letters: "a", "bc" and "ab", "c" hash
  // different byte runs.
  mix(0);
  return AnimationTargetId{h};
}

// ---------------------------------------------------------------- curves

bool AnimationCurve::is_well_formed() const {
  if (times.empty() || width == 0) return false;
  // A cubic key holds three groups of floats, so two keys of width 3 need 18 values, against 6 for
  // the other modes.
  const std::size_t per_key = std::size_t{width} * (interpolation == Interpolation::CubicSpline ? 3 : 1);
  if (values.size() != times.size() * per_key) return false;
  for (std::size_t i = 1; i < times.size(); ++i)
    if (!(times[i] > times[i - 1])) return false;
  // The order test alone lets an infinite first or last time through, and tests nothing when there
  // is a single key.
  return std::all_of(times.begin(), times.end(), [](float t) { return std::isfinite(t); });
}

namespace {

// The Quat constructor takes w first, while curve values store it last.
Quat quat_at(const float* v) { return Quat(v[3], v[0], v[1], v[2]); }
void store_quat(Quat q, float* out) {
  out[0] = q.x;
  out[1] = q.y;
  out[2] = q.z;
  out[3] = q.w;
}

}  // namespace

void AnimationCurve::sample(float t, std::span<float> out) const {
  const std::size_t w = width;
  const bool cubic = interpolation == Interpolation::CubicSpline;
  // For a cubic curve of width 3 the stride is 9, so the value of key 1 starts at 9 + 3 = 12, just
  // after its in-tangent.
  const std::size_t stride = cubic ? 3 * w : w;
  // The value (not a tangent) of keyframe k.
  auto value = [&](std::size_t k) { return values.data() + k * stride + (cubic ? w : 0); };
  auto copy = [&](const float* v) { std::copy(v, v + w, out.begin()); };

  // With no keys or too small a buffer, out is left as it was, so callers should fill it
  // beforehand.
  if (times.empty() || out.size() < w) return;
  if (t <= times.front() || times.size() == 1) return copy(value(0));
  if (t >= times.back()) return copy(value(times.size() - 1));
  // The returns above leave times strictly between the first and last key, so both neighbours
  // exist. With keys at 0, 1 and 3 and t = 2, k1 is 2, k0 is 1, dt is 2 and s is 0.5.
  const std::size_t k1 = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  const std::size_t k0 = k1 - 1;
  const float dt = times[k1] - times[k0];
  const float s = (t - times[k0]) / dt;

  switch (interpolation) {
    case Interpolation::Step: return copy(value(k0));
    case Interpolation::Linear: {
      const float* a = value(k0);
      const float* b = value(k1);
      if (property == AnimatedProperty::Rotation) {
        // Slerp expects unit quaternions, so stored keys are normalised first; it also takes the
        // shorter way round, which the plain interpolation below would not.
        store_quat(glm::slerp(glm::normalize(quat_at(a)), glm::normalize(quat_at(b)), s), out.data());
        return;
      }
      for (std::size_t i = 0; i < w; ++i) out[i] = a[i] + (b[i] - a[i]) * s;
      return;
    }
    case Interpolation::CubicSpline: {
      // Hermite basis; tangents are per second, so they scale with the keyframe gap.
      const float s2 = s * s, s3 = s2 * s;
      // At s = 0.5 these are 0.5, 0.125, 0.5 and -0.125: both values count equally, and the
      // tangents bend the curve between them.
      const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
      const float* p0 = value(k0);
      const float* out_tangent0 = values.data() + k0 * stride + 2 * w;
      const float* p1 = value(k1);
      const float* in_tangent1 = values.data() + k1 * stride;
      for (std::size_t i = 0; i < w; ++i)
        out[i] = h00 * p0[i] + h10 * dt * out_tangent0[i] + h01 * p1[i] + h11 * dt * in_tangent1[i];
      // Mixing quaternions component by component does not keep unit length, so the result is
      // normalised in place.
      if (property == AnimatedProperty::Rotation) store_quat(glm::normalize(quat_at(out.data())), out.data());
      return;
    }
  }
}

void AnimationClip::add_curve(AnimationCurve curve) {
  // Takes the last time as the curve's largest, which relies on the times being in increasing
  // order.
  if (!curve.times.empty()) duration_ = std::max(duration_, curve.times.back());
  // The index must be taken before the push below, while the size still equals the new curve's
  // position.
  by_target_[curve.target].push_back(curves_.size());
  curves_.push_back(std::move(curve));
}

std::span<const std::size_t> AnimationClip::curves_for(AnimationTargetId target) const {
  auto it = by_target_.find(target);
  if (it == by_target_.end()) return {};
  // The span views the stored list, so adding another curve for this target can leave it dangling.
  return it->second;
}

float clip_duration(const asset::Assets<AnimationClip>& clips, const asset::Handle<AnimationClip>& clip) {
  const auto* c = clips.get(clip);
  return c ? c->duration() : 0.0f;
}

// ---------------------------------------------------------------- graphs

AnimationGraph::AnimationGraph() { nodes_.push_back(AnimationGraphNode{}); }

std::pair<AnimationGraph, std::vector<AnimationNodeIndex>> AnimationGraph::from_clips(
    std::vector<asset::Handle<AnimationClip>> clips, float weight) {
  AnimationGraph graph;
  std::vector<AnimationNodeIndex> nodes;
  for (auto& clip : clips) nodes.push_back(graph.add_clip(std::move(clip), weight, graph.root()));
  return {std::move(graph), std::move(nodes)};
}

AnimationNodeIndex AnimationGraph::push(AnimationGraphNode node, AnimationNodeIndex parent) {
  // An unknown parent, or one that is a clip, is replaced by the root. Clips therefore stay
  // leaves, and a parent's index is lower than its child's, so the walk up in path_weight ends.
  if (parent >= nodes_.size() || nodes_[parent].kind != AnimationGraphNode::Kind::Blend) parent = root();
  const auto index = static_cast<AnimationNodeIndex>(nodes_.size());
  node.parent = parent;
  nodes_.push_back(std::move(node));
  // The parent is looked up again by index because the push above may have moved the nodes.
  nodes_[parent].children.push_back(index);
  return index;
}

AnimationNodeIndex AnimationGraph::add_clip(asset::Handle<AnimationClip> clip, float weight,
                                            AnimationNodeIndex parent) {
  AnimationGraphNode node;
  node.kind = AnimationGraphNode::Kind::Clip;
  node.clip = std::move(clip);
  node.weight = weight;
  return push(std::move(node), parent);
}

AnimationNodeIndex AnimationGraph::add_blend(float weight, AnimationNodeIndex parent) {
  AnimationGraphNode node;
  node.weight = weight;
  return push(std::move(node), parent);
}

// The pointer goes into the node vector and may dangle once another node is added.
const AnimationGraphNode* AnimationGraph::node(AnimationNodeIndex index) const {
  return index < nodes_.size() ? &nodes_[index] : nullptr;
}
AnimationGraphNode* AnimationGraph::node_mut(AnimationNodeIndex index) {
  return index < nodes_.size() ? &nodes_[index] : nullptr;
}

// Multiplies upward from the node, its own weight and the root's included: a clip of 0.5 under a
// blend of 0.4 under a root of 1 gives 0.2. An unknown index gives 1.
float AnimationGraph::path_weight(AnimationNodeIndex index) const {
  float w = 1.0f;
  for (const AnimationGraphNode* n = node(index); n; n = n->parent ? node(*n->parent) : nullptr) w *= n->weight;
  return w;
}

// ---------------------------------------------------------------- players

ActiveAnimation& ActiveAnimation::replay() {
  // Weight, speed, pause and repeat mode are kept, so a paused animation stays paused at the
  // start.
  seek_time_ = 0.0f;
  last_seek_time_.reset();
  elapsed_ = 0.0f;
  completions_ = 0;
  return *this;
}

void ActiveAnimation::advance(float delta, float duration) {
  // Recorded before the early return, so an animation that stands still reports equal last and
  // current positions.
  last_seek_time_ = seek_time_;
  if (paused_ || is_finished() || !(duration > 0.0f) || !std::isfinite(delta)) return;
  elapsed_ += delta;
  seek_time_ += delta * speed_;
  // Forward play ends on reaching the duration, backward play only below 0, so position 0 is still
  // inside the clip.
  const bool past_end = speed_ >= 0.0f ? seek_time_ >= duration : seek_time_ < 0.0f;
  if (!past_end) return;
  // With duration 2, position 5 gives 2 laps and wraps to 1. Backward, position -0.5 gives -1 lap,
  // counted as one round, and wraps to 1.5.
  const float laps = std::floor(seek_time_ / duration);
  const float rounds = speed_ >= 0.0f ? laps : -laps;
  // The upper bound keeps the float within what the integer cast can hold.
  completions_ += static_cast<std::uint32_t>(std::clamp(rounds, 1.0f, 1e6f));
  if (repeat_ == RepeatAnimation::Never) {
    // Holds the exact edge, so sampling keeps returning the end pose.
    seek_time_ = speed_ >= 0.0f ? duration : 0.0f;
    return;
  }
  seek_time_ -= laps * duration;
  if (seek_time_ < 0.0f || seek_time_ >= duration) seek_time_ = 0.0f;  // rounding at the edge
}

ActiveAnimation& AnimationPlayer::start(AnimationNodeIndex node) {
  // Resets weight, speed and repeat mode to their defaults too, so callers set them on the
  // returned reference. Map entries do not move, so it stays valid until the node is stopped.
  active_[node] = ActiveAnimation{};
  return active_[node];
}

ActiveAnimation& AnimationPlayer::play(AnimationNodeIndex node) { return active_[node]; }

const ActiveAnimation* AnimationPlayer::animation(AnimationNodeIndex node) const {
  auto it = active_.find(node);
  return it == active_.end() ? nullptr : &it->second;
}
ActiveAnimation* AnimationPlayer::animation_mut(AnimationNodeIndex node) {
  auto it = active_.find(node);
  return it == active_.end() ? nullptr : &it->second;
}

ActiveAnimation& AnimationTransitions::play(AnimationPlayer& player, AnimationNodeIndex node,
                                            std::chrono::duration<double> fade) {
  const float seconds = static_cast<float>(fade.count());
  // Replaying the current main node adds no fade; it simply restarts below.
  if (main_ && *main_ != node) {
    if (const ActiveAnimation* old = player.animation(*main_)) {
      // The fade starts from the weight held now, so interrupting a half-finished fade causes no
      // jump. A zero length never becomes a fade, because advance divides by it.
      if (seconds > 0.0f) fades_.push_back(Fade{*main_, old->weight(), seconds, 0.0f, old->weight()});
      else player.stop(*main_);
    }
  }
  // Drops any fade of the node being started; otherwise that fade would go on setting its weight
  // and finally stop it.
  std::erase_if(fades_, [&](const Fade& f) { return f.node == node; });
  main_ = node;
  return player.start(node);
}

void AnimationTransitions::advance(AnimationPlayer& player, float delta) {
  float remaining = 1.0f;
  // Newest fades first: a later fade takes its share before older ones.
  for (auto it = fades_.rbegin(); it != fades_.rend(); ++it) {
    it->elapsed += delta;
    const float left = std::clamp(1.0f - it->elapsed / it->duration, 0.0f, 1.0f);
    // With a start weight of 1 and a one-second fade, 0.25 s leaves 0.75 here and 0.25 for the
    // main animation. The cap keeps the fades' sum at 1 or less.
    it->weight = std::min(it->start_weight * left, remaining);
    if (ActiveAnimation* a = player.animation_mut(it->node)) a->set_weight(it->weight);
    remaining -= it->weight;
  }
  // Stopping comes before the erase, which discards the node indices needed here. The erase also
  // drops fades whose animation was stopped elsewhere.
  for (const Fade& f : fades_)
    if (f.weight <= 0.0f) player.stop(f.node);
  std::erase_if(fades_, [&](const Fade& f) { return f.weight <= 0.0f || !player.is_playing_animation(f.node); });
  if (main_) {
    // Written on every call, even without fades, so a weight set by hand on the main animation
    // does not last.
    if (ActiveAnimation* a = player.animation_mut(*main_)) a->set_weight(std::max(remaining, 0.0f));
  }
}

// ---------------------------------------------------------------- systems

void advance_transitions(ecs::Query<AnimationPlayer&, AnimationTransitions&> players, ecs::Res<app::Time<>> time) {
  const float delta = time->delta_secs();
  for (auto [player, transitions] : players) {
    if (transitions->fades().empty() && !transitions->main_animation()) continue;
    transitions->advance(player.get_mut(), delta);
  }
}

void advance_animations(ecs::Query<AnimationPlayer&, const AnimationGraphHandle&> players, ecs::Res<app::Time<>> time,
                        ecs::Res<asset::Assets<AnimationGraph>> graphs, ecs::Res<asset::Assets<AnimationClip>> clips) {
  const float delta = time->delta_secs();
  for (auto [player, graph_handle] : players) {
    const AnimationGraph* graph = graphs->get(graph_handle.handle);
    if (!graph) continue;
    for (auto& [index, active] : player.get_mut().active_animations_mut()) {
      const AnimationGraphNode* node = graph->node(index);
      // Blend nodes, unknown indices and clips not yet loaded get length 0, which keeps their
      // position still.
      const float duration =
          node && node->kind == AnimationGraphNode::Kind::Clip ? clip_duration(*clips, node->clip) : 0.0f;
      active.advance(delta, duration);
    }
  }
}

namespace {

// Weighted sums of the values the active clips give one target.
struct Blend {
  // Each property has its own weight total because a clip may drive only some of them; the sum is
  // later divided by that total.
  Vec3 translation{0.0f};
  float translation_weight = 0.0f;
  Vec4 rotation{0.0f};
  float rotation_weight = 0.0f;
  Vec3 scale{0.0f};
  float scale_weight = 0.0f;
  std::vector<float> morph;
  float morph_weight = 0.0f;

  void add(const AnimationCurve& curve, float t, float w) {
    float v[4] = {0, 0, 0, 0};
    switch (curve.property) {
      case AnimatedProperty::Translation:
        curve.sample(t, v);
        translation += w * Vec3(v[0], v[1], v[2]);
        translation_weight += w;
        break;
      case AnimatedProperty::Scale:
        curve.sample(t, v);
        scale += w * Vec3(v[0], v[1], v[2]);
        scale_weight += w;
        break;
      case AnimatedProperty::Rotation: {
        curve.sample(t, v);
        Vec4 q(v[0], v[1], v[2], v[3]);
        // q and -q are one rotation; keep every sample in the first one's hemisphere.
        if (rotation_weight > 0.0f && glm::dot(q, rotation) < 0.0f) q = -q;
        rotation += w * q;
        rotation_weight += w;
        break;
      }
      case AnimatedProperty::MorphWeights: {
        std::vector<float> values(curve.width);
        curve.sample(t, values);
        // The list grows to the widest curve, but all entries share one total: if two clips of
        // weight 1 have 2 and 3 targets, the third target is halved.
        if (morph.size() < values.size()) morph.resize(values.size(), 0.0f);
        for (std::size_t i = 0; i < values.size(); ++i) morph[i] += w * values[i];
        morph_weight += w;
        break;
      }
    }
  }
};

}  // namespace

void animate_targets(ecs::World& world) {
  const auto* graphs = world.resource_ptr<asset::Assets<AnimationGraph>>();
  const auto* clips = world.resource_ptr<asset::Assets<AnimationClip>>();
  if (!graphs || !clips) return;
  for (auto [entity, target] : ecs::query<ecs::Entity, const AnimationTarget&>(world)) {
    const auto* player = world.get<AnimationPlayer>(target.player);
    const auto* graph_handle = world.get<AnimationGraphHandle>(target.player);
    // Returning to the loop here leaves the entity in its last pose.
    if (!player || !graph_handle || player->active_animations().empty()) continue;
    const AnimationGraph* graph = graphs->get(graph_handle->handle);
    if (!graph) continue;
    Blend blend;
    for (const auto& [index, active] : player->active_animations()) {
      const AnimationGraphNode* node = graph->node(index);
      if (!node || node->kind != AnimationGraphNode::Kind::Clip) continue;
      const AnimationClip* clip = clips->get(node->clip);
      if (!clip) continue;
      const float w = active.weight() * graph->path_weight(index);
      // Keeps zero, negative and NaN weights out of the totals, which are used as divisors below.
      if (!(w > 0.0f)) continue;
      for (std::size_t c : clip->curves_for(target.id)) blend.add(clip->curves()[c], active.seek_time(), w);
    }
    if (blend.translation_weight > 0.0f || blend.rotation_weight > 0.0f || blend.scale_weight > 0.0f) {
      if (auto transform = world.get_mut<Transform>(entity)) {
        // Starts from the current transform, so properties that no clip drives keep their values.
        Transform t = transform.read();
        // Dividing by the total makes this an average: a lone clip at weight 0.2 still gives its
        // full pose, not a fifth of it.
        if (blend.translation_weight > 0.0f) t.translation = blend.translation / blend.translation_weight;
        if (blend.scale_weight > 0.0f) t.scale = blend.scale / blend.scale_weight;
        // Opposed rotations can cancel to a zero sum, which has no direction to normalise; the old
        // rotation then stays.
        if (blend.rotation_weight > 0.0f && glm::length(blend.rotation) > 0.0f) {
          const Vec4 q = glm::normalize(blend.rotation);
          t.rotation = Quat(q.w, q.x, q.y, q.z);
        }
        transform.set_if_neq(t);
      }
    }
    if (blend.morph_weight > 0.0f) {
      for (float& m : blend.morph) m /= blend.morph_weight;
      if (auto weights = world.get_mut<MorphWeights>(entity)) weights.set_if_neq(MorphWeights{blend.morph});
    }
  }
}

void copy_morph_weights(ecs::Query<const MorphWeights&, const ecs::Children&, ecs::Changed<MorphWeights>> nodes,
                        ecs::Query<MeshMorphWeights&> meshes) {
  for (auto [weights, children] : nodes) {
    for (ecs::Entity child : children) {
      // Children without a MeshMorphWeights component are skipped.
      if (auto mesh = meshes.get(child)) mesh.set_if_neq(MeshMorphWeights{weights.weights});
    }
  }
}

void AnimationPlugin::build(app::App& app) const {
  app.add_plugins(TransformPlugin{});
  asset::init_asset<AnimationClip>(app);
  asset::init_asset<AnimationGraph>(app);
  // Poses must be written before propagation for this frame's world transforms to include them.
  app.configure_sets(app::PostUpdate, app::set(AnimationSystems::Evaluate).before(TransformSystems::Propagate));
  app.add_systems(app::PostUpdate,
                  app::chain(advance_transitions, advance_animations, animate_targets, copy_morph_weights)
                      .in_set(AnimationSystems::Evaluate));
}

}  // namespace engine::scene
