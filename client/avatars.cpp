/*
 * Loads the scene, clips and animation graph of each class's model, then queues avatar entities
 * that show them. AvatarPlugin::build stores the result as the ClassModels resource, and spawn
 * takes its scene from there. The environment switch therefore picks the files at load time;
 * changing it later leaves the loaded models as they are.
 */
#include "client/avatars.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string>

#include "client/scene_tint.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client {

using namespace engine;

namespace avatars {

std::string_view model_path(sim::ClassKind c) {
  constexpr std::string_view kClass[] = {"models/classes/wizard.glb", "models/classes/psionic.glb",
                                         "models/classes/eldritch.glb", "models/classes/healer.glb"};
  constexpr std::string_view kFigure[] = {"models/figures/robe.glb", "models/figures/mal2.glb",
                                          "models/figures/robe.glb", "models/figures/fem1.glb"};
  const char* set = std::getenv("BRINDLEMAR_FIGURE_AVATARS");
  const bool figures = !(set && std::string_view(set) == "0");
  // Both tables are indexed by the class tag, so their order must follow sim::ClassKind, and a new
  // class needs an entry in each.
  return (figures ? kFigure : kClass)[static_cast<std::size_t>(c)];
}

ClassModels load_class_models(const asset::AssetServer& server, asset::Assets<scene::AnimationGraph>& graphs) {
  ClassModels out;
  for (sim::ClassKind c : sim::kClassKinds) {
    const std::string path(model_path(c));
    const bool figure = path.starts_with("models/figures/");
    ClassModel& model = out.models[static_cast<std::size_t>(c)];
    const int clips = figure ? 18 : 3;
    for (int j = 0; j < clips; ++j)
      model.clips.push_back(server.load<scene::AnimationClip>(fmt::format("{}#Animation{}", path, j)));
    // The graph is built from the clips in file order, which keeps node i on clip i.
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
  // The offset counts from the parent, so until the caller attaches the avatar it is measured from
  // the world origin.
  return commands
      .spawn(scene::SceneRoot{models.of(class_kind).scene}, AvatarScene{owner, class_kind}, TintTeam{team},
             scene::Transform::from_xyz(0.0f, -1.0f, 0.0f), ecs::Name(fmt::format("{} avatar", class_kind)))
      .id();
}

}  // namespace avatars

void AvatarPlugin::build(app::App& app) const {
  ecs::World& w = app.world();
  // A ClassModels already in the world is kept. Otherwise the asset server and the graph store
  // must be there before this plugin is built.
  if (!w.contains_resource<ClassModels>())
    w.insert_resource(
        avatars::load_class_models(w.resource<asset::AssetServer>(), w.resource<asset::Assets<scene::AnimationGraph>>()));
}

}  // namespace brindlemar::client
