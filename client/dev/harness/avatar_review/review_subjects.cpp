/*
 * Decides whether the lab's four class avatars can be posed, and collects the entities, clip
 * names, durations and graph node needed for it. `loaded` first lists the marked scenes and all
 * animated avatars, then checks class by class: model, scene instance, clips, player, graph. The
 * first check that fails ends the call, as a wait if the missing piece may still arrive and as a
 * reason if waiting would not help. No state is kept between calls.
 */
#include "client/dev/harness/avatar_review/review_subjects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "client/avatars/avatars.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client::avatar_review {

using namespace engine;

namespace {

struct TaggedScene {
  ecs::Entity scene;
  ecs::Entity owner;
  sim::ClassKind class_kind;
  std::optional<scene::InstanceId> instance;
};

// An avatar without a graph handle gives no row, so `loaded` treats it as not there yet.
struct AnimatedRow {
  using Fields = ecs::Fields<ecs::Entity, const AnimatedAvatar&, const scene::AnimationGraphHandle&>;
  ecs::Entity entity;
  const AnimatedAvatar& avatar;
  const scene::AnimationGraphHandle& graph;
};

// The instance is a pointer because a scene root is listed before it has one; null becomes an
// empty optional and later a wait.
struct SceneRow {
  using Fields = ecs::Fields<ecs::Entity, const AvatarScene&, const scene::SceneInstance*>;
  ecs::Entity entity;
  const AvatarScene& avatar;
  const scene::SceneInstance* instance;
};

bool fully_loaded(const asset::AssetServer& server, const asset::Handle<scene::Gltf>& model) {
  const auto states = server.load_states(model);
  return states && states->own.is_loaded() && states->dependencies.is_loaded() &&
         states->recursive_dependencies.is_loaded();
}

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", names[i]);
  return out + "]";
}

core::json::Value number(float v) { return std::isfinite(v) ? core::json::Value(v) : core::json::Value(nullptr); }

}  // namespace

Loaded loaded(ecs::World& w, const ClassGltfs& models, std::size_t clip_index) {
  std::vector<TaggedScene> tagged;
  for (auto row : ecs::query<SceneRow>(w)) {
    const ecs::Entity owner = row.avatar.owner;
    // Existence is tested before the marker is looked up. Scenes of unmarked owners are left out
    // and do not count towards the four.
    if (!w.exists(owner) || !w.has<avatars::PosedFromOutside>(owner)) continue;
    tagged.push_back({row.entity, owner, row.avatar.class_kind,
                      row.instance ? std::optional(row.instance->id) : std::nullopt});
  }
  // Too few scenes may still be completed, too many cannot. Four scenes may still be two of one
  // class and none of another; the count per class below finds that.
  if (tagged.size() < 4) return NotYet{};
  if (tagged.size() > 4) return Broken{"expected exactly four tagged lab scenes"};

  struct Animated {
    ecs::Entity entity, owner;
    sim::ClassKind class_kind;
    asset::Handle<scene::AnimationGraph> graph;
  };
  std::vector<Animated> animated;
  for (auto row : ecs::query<AnimatedRow>(w))
    animated.push_back({row.entity, row.avatar.owner, row.avatar.class_kind, row.graph.handle});

  const auto& server = w.resource<asset::AssetServer>();
  const auto& gltfs = w.resource<asset::Assets<scene::Gltf>>();
  const auto& clips = w.resource<asset::Assets<scene::AnimationClip>>();
  const auto& graphs = w.resource<asset::Assets<scene::AnimationGraph>>();
  const auto& spawner = w.resource<scene::SceneSpawner>();
  const auto& class_models = w.resource<ClassModels>();

  std::vector<LoadedSubject> out;
  // The order of this loop is the order of the result. A class that must wait returns at once, so
  // a fault in a later class shows only when the earlier ones are ready.
  for (sim::ClassKind c : sim::kClassKinds) {
    const std::string_view name = sim::name_of(c);
    const auto& model = models[static_cast<std::size_t>(c)];
    if (!fully_loaded(server, model)) return NotYet{};
    const TaggedScene* mine = nullptr;
    int count = 0;
    for (const TaggedScene& t : tagged)
      if (t.class_kind == c) {
        mine = &t;
        ++count;
      }
    if (count != 1) return Broken{fmt::format("duplicate or missing {} lab scene", name)};
    if (!mine->instance || !spawner.instance_is_ready(*mine->instance)) return NotYet{};
    const scene::Gltf* gltf = gltfs.get(model);
    if (!gltf) return NotYet{};

    LoadedSubject subject;
    for (std::size_t i = 0; i < 3; ++i) {
      const char* expected = kPhaseNames[i];
      if (i >= gltf->animations.size()) return Broken{fmt::format("{} missing animation index {}", name, i)};
      const auto clip_id = gltf->animations[i].id();
      std::vector<std::string> names;
      // The map runs from name to clip, so it is searched backwards by id. A clip with no name or
      // with two fails like one with the wrong name, and the size test guards `names[0]`.
      for (const auto& [n, h] : gltf->named_animations)
        if (h.id() == clip_id) names.push_back(n);
      if (names.size() != 1 || names[0] != expected)
        return Broken{fmt::format("{} animation {} names {}, expected {}", name, i, quoted_list(names), expected)};
      const scene::AnimationClip* clip = clips.get(clip_id);
      if (!clip) return NotYet{};
      const float d = clip->duration();
      // Poses are taken at a fraction of the clip, which needs a finite length above zero.
      if (!(std::isfinite(d) && d > 0.0f)) return Broken{fmt::format("{} invalid {} duration", name, expected)};
      subject.clip_names[i] = names[0];
      subject.durations[i] = d;
    }

    std::vector<const Animated*> matching;
    for (const Animated& a : animated)
      if (a.owner == mine->owner) matching.push_back(&a);
    // No player yet means waiting; two players, or one marked with another class, cannot be put
    // right by waiting.
    if (matching.empty()) return NotYet{};
    if (matching.size() > 1 || matching[0]->class_kind != c)
      return Broken{fmt::format("{} must have one matching AnimationPlayer", name)};
    const Animated& player = *matching[0];
    const auto below = descendants(w, mine->scene);
    // `descendants` leaves out the root, so a player on the scene root itself would also be
    // refused.
    if (std::find(below.begin(), below.end(), player.entity) == below.end())
      return Broken{fmt::format("{} AnimationPlayer is outside its scene", name)};
    const ClassModel& class_model = class_models.of(c);
    // Identity counts, not content: an equal graph stored as another asset is refused.
    if (player.graph.id() != class_model.graph.id()) return Broken{fmt::format("{} graph handle mismatch", name)};
    const scene::AnimationGraph* graph = graphs.get(player.graph);
    if (!graph) return NotYet{};
    // Node k must play the model's animation k. The bound on k comes before the index, so a graph
    // with more nodes than the model has animations is reported, not read past the end.
    for (std::size_t k = 0; k < class_model.nodes.size(); ++k) {
      const scene::AnimationGraphNode* node = graph->node(class_model.nodes[k]);
      if (!node || node->kind != scene::AnimationGraphNode::Kind::Clip || k >= gltf->animations.size() ||
          node->clip.id() != gltf->animations[k].id())
        return Broken{fmt::format("{} graph/loaded clip mismatch at {}", name, k)};
    }
    // The loop above covers only nodes that exist, so the requested index needs its own bound.
    if (clip_index >= class_model.nodes.size())
      return Broken{fmt::format("{} graph/loaded clip mismatch at {}", name, clip_index)};
    subject.node = class_model.nodes[clip_index];
    subject.owner = mine->owner;
    subject.scene = mine->scene;
    subject.player = player.entity;
    subject.class_kind = c;
    out.push_back(std::move(subject));
  }
  return out;
}

// With children A and B of the root, C below A and D below B, the result is A, B, D, C, since B is
// taken off first. Visited entities are not remembered, so the hierarchy must be free of cycles.
std::vector<ecs::Entity> descendants(const ecs::World& w, ecs::Entity root) {
  std::vector<ecs::Entity> out, stack{root};
  while (!stack.empty()) {
    const ecs::Entity e = stack.back();
    stack.pop_back();
    if (!w.exists(e)) continue;
    const ecs::Children* kids = w.get<ecs::Children>(e);
    if (!kids) continue;
    for (ecs::Entity kid : *kids) {
      stack.push_back(kid);
      out.push_back(kid);
    }
  }
  return out;
}

// Each component is converted alone: a translation of (1, NaN, 3) becomes [1, null, 3].
core::json::Value transform_json(const scene::Transform& t) {
  return core::json::Object{
      {"rotation_xyzw", core::json::Array{number(t.rotation.x), number(t.rotation.y), number(t.rotation.z),
                                          number(t.rotation.w)}},
      {"scale", core::json::Array{number(t.scale.x), number(t.scale.y), number(t.scale.z)}},
      {"translation", core::json::Array{number(t.translation.x), number(t.translation.y), number(t.translation.z)}},
  };
}

}  // namespace brindlemar::client::avatar_review
