/*
 * Loads the class models and turns each avatar scene into an animated avatar once its entities
 * exist. AvatarPlugin::build stores ClassModels and registers the observer and the per-frame
 * systems; spawn queues a root marked with AvatarScene. When that scene is ready,
 * animate_loaded_scene finds the root by its mark, puts on the team skin and gives each animation
 * player its graph, transitions and AnimatedAvatar. From then on animate_avatars drives it.
 * ClassModels must exist before a scene becomes ready, or the avatar is left without animation.
 */
#include "client/avatars/avatars.hpp"

#include <fmt/format.h>

#include <string>

#include <spdlog/spdlog.h>

#include <chrono>
#include <deque>

#include "client/base/client_set.hpp"
#include "client/avatars/avatar_animation.hpp"
#include "client/avatars/corpses.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "core/knobs.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "client/base/app_state.hpp"

namespace brindlemar::client {

using namespace engine;

namespace avatars {

bool is_figure_path(std::string_view path) { return path.starts_with("models/figures/"); }

std::string skin_path(std::string_view path, sim::Team team) {
  constexpr std::string_view kDir = "models/figures/", kExt = ".glb";
  if (team == sim::Team::Red || !path.starts_with(kDir) || !path.ends_with(kExt) ||
      path.size() < kDir.size() + kExt.size())
    return {};
  // For "models/figures/mal2.glb" the stem length is 23 - 15 - 4 = 4, giving "mal2" and, for blue,
  // "models/figures/mal2_body_blue.png".
  const std::string_view stem = path.substr(kDir.size(), path.size() - kDir.size() - kExt.size());
  // Red has already returned, so a team other than Blue gets the yellow file.
  return fmt::format("{}{}_body_{}.png", kDir, stem, team == sim::Team::Blue ? "blue" : "yellow");
}

std::string_view model_path(sim::ClassKind c) {
  constexpr std::string_view kClass[] = {"models/classes/wizard.glb", "models/classes/psionic.glb",
                                         "models/classes/eldritch.glb", "models/classes/healer.glb"};
  // Two classes share the robe file, and so the same body material. The skin cache is keyed by
  // class as well as team, so each still has its own skin material.
  constexpr std::string_view kFigure[] = {"models/figures/robe.glb", "models/figures/mal2.glb",
                                          "models/figures/robe.glb", "models/figures/fem1.glb"};
  const bool figures = core::process_switch(core::Knob::FigureAvatars);
  // Indexed by the class tag: both tables must keep the order of sim::ClassKind.
  return (figures ? kFigure : kClass)[static_cast<std::size_t>(c)];
}

ClassModels load_class_models(const asset::AssetServer& server, asset::Assets<scene::AnimationGraph>& graphs) {
  ClassModels out;
  for (sim::ClassKind c : sim::kClassKinds) {
    const std::string path(model_path(c));
    const bool figure = path.starts_with("models/figures/");
    ClassModel& model = out.models[static_cast<std::size_t>(c)];
    const int clips = figure ? 18 : 3;
    // Position j in clips is animation j of the file, which is what makes the clip constants
    // valid: clip::kDeath, 16, is "#Animation16". The counts must match kFigureClips and
    // kClassClips.
    for (int j = 0; j < clips; ++j)
      model.clips.push_back(server.load<scene::AnimationClip>(fmt::format("{}#Animation{}", path, j)));
    auto [graph, nodes] = scene::AnimationGraph::from_clips(model.clips);
    model.nodes = std::move(nodes);
    model.scene = server.load<scene::Scene>(path + "#Scene0");
    model.graph = graphs.add(std::move(graph));
    if (figure) model.body_material = server.load<render::StandardMaterial>(path + "#Material0");
  }
  return out;
}

ecs::Entity spawn(ecs::Commands& commands, const ClassModels& models, ecs::Entity owner, sim::ClassKind class_kind,
                  sim::Team team) {
  // AvatarScene is how animate_loaded_scene recognises this root later, and TintTeam is where
  // apply_team_skin reads the team.
  return commands
      .spawn(scene::SceneRoot{models.of(class_kind).scene}, AvatarScene{owner, class_kind}, TintTeam{team},
             scene::Transform::from_xyz(0.0f, -1.0f, 0.0f), ecs::Name(fmt::format("{} avatar", class_kind)))
      .id();
}

namespace {

// Visits breadth first and leaves out the root itself. The child list is read in place while visit
// runs, so visit must not change the hierarchy or add components; the callers here collect
// entities first and change them afterwards.
template <typename F>
void walk_descendants(ecs::World& w, ecs::Entity root, F&& visit) {
  std::deque<ecs::Entity> open{root};
  while (!open.empty()) {
    const ecs::Entity e = open.front();
    open.pop_front();
    if (const ecs::Children* kids = w.get<ecs::Children>(e))
      for (ecs::Entity kid : *kids) {
        visit(kid);
        open.push_back(kid);
      }
  }
}

void apply_team_skin(ecs::World& w, ecs::Entity root, const AvatarScene& avatar, const ClassModel& model,
                     SkinCache& cache) {
  const TintTeam* tint = w.get<TintTeam>(root);
  if (!tint) return;
  const std::string_view path = model_path(avatar.class_kind);
  const std::string texture = skin_path(path, tint->team);
  // Red avatars stop here and keep the material that came with the model.
  if (texture.empty()) return;
  const auto skin = w.resource<asset::AssetServer>().load<render::Image>(texture);
  std::vector<ecs::Entity> bodies;
  walk_descendants(w, root, [&](ecs::Entity d) {
    // Only meshes wearing the model's body material are re-skinned; other parts keep their own.
    if (const auto* m = w.get<scene::MeshMaterial3d>(d); m && m->handle == model.body_material) bodies.push_back(d);
  });
  for (ecs::Entity d : bodies) {
    const auto key = std::pair{static_cast<int>(avatar.class_kind), static_cast<int>(tint->team)};
    auto it = cache.find(key);
    if (it == cache.end()) {
      auto& store = w.resource<asset::Assets<render::StandardMaterial>>();
      const render::StandardMaterial* body = store.get(model.body_material);
      // Works on a copy, because the loaded body material is shared by the avatars of that model,
      // red ones included.
      render::StandardMaterial made = body ? *body : render::StandardMaterial{};
      // A skin rides on the emissive channel; the body texture stays where it is.
      made.emissive_texture = skin;
      // Made once per class and team; later avatars of the same pair share this handle.
      it = cache.emplace(key, store.add(std::move(made))).first;
    }
    w.get_mut<scene::MeshMaterial3d>(d)->handle = it->second;
    spdlog::info("avatar: {} team body skin {}", avatar.class_kind, texture);
  }
}

}  // namespace

void animate_loaded_scene(ecs::Trigger<scene::SceneInstanceReady> ready, ecs::World& w, ecs::Local<SkinCache> skins) {
  const ecs::Entity root = ready.entity();
  // Other scenes raise this event too; a root without AvatarScene is not an avatar and is ignored.
  const AvatarScene* found = w.get<AvatarScene>(root);
  if (!found || !w.contains_resource<ClassModels>()) return;
  // Copied, because the inserts below may move components and leave the pointer dangling.
  const AvatarScene avatar = *found;
  const ClassModel& model = w.resource<ClassModels>().of(avatar.class_kind);
  const bool figure = is_figure_path(model_path(avatar.class_kind));
  if (figure) apply_team_skin(w, root, avatar, model, *skins);

  const bool corpse = w.has<Corpse>(root);
  // A figure corpse plays its death clip once, as it is neither looped nor paused below. Class
  // models have no such clip, so their corpses start from idle.
  const std::size_t initial = figure && corpse ? clip::kDeath : clip::kIdle;
  std::vector<ecs::Entity> players;
  walk_descendants(w, root, [&](ecs::Entity d) {
    if (w.has<scene::AnimationPlayer>(d)) players.push_back(d);
  });
  for (ecs::Entity p : players) {
    scene::AnimationTransitions transitions;
    if (initial < model.nodes.size()) {
      scene::ActiveAnimation& a =
          transitions.play(*w.get_mut<scene::AnimationPlayer>(p), model.nodes[initial], std::chrono::seconds(0));
      if (!corpse) a.repeat();
      else if (!figure) a.pause();  // the frozen first frame of idle, which toppling lays down
    }
    AnimatedAvatar state;
    state.owner = avatar.owner;
    // Must name the clip started above: choose_clip compares against it to decide whether anything
    // needs starting.
    state.clip = initial;
    state.figure = figure;
    state.class_kind = avatar.class_kind;
    w.insert(p, scene::AnimationGraphHandle{model.graph});
    w.insert(p, std::move(transitions));
    w.insert(p, std::move(state));
    spdlog::info("avatar: {} scene ready with idle/walk/cast animations", avatar.class_kind);
  }
}

}  // namespace avatars

void AvatarPlugin::build(app::App& app) const {
  ecs::World& w = app.world();
  if (!w.contains_resource<ClassModels>())
    w.insert_resource(
        avatars::load_class_models(w.resource<asset::AssetServer>(), w.resource<asset::Assets<scene::AnimationGraph>>()));
  // The observer is not tied to the InGame state as the systems below are, so a scene that becomes
  // ready earlier is still set up.
  app.add_observer(avatars::animate_loaded_scene);
  // No order among them: each reads the players and writes only its own avatars.
  app.add_systems(app::Update, app::group(avatars::face_avatars, avatars::crouch_avatars, avatars::prewarm_spare_corpses,
                                          avatars::spawn_corpses, avatars::topple_corpses, avatars::animate_avatars)
                                   .in_set(ClientSet::Avatars)
                                   .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client
