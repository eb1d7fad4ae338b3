#pragma once
// Class avatars: the four class models loaded once, and the avatar scene entity that shows a player
// from outside. Match set-up spawns one for every bot and makes it a child of its player.
#include <array>
#include <string_view>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/render_records/material.hpp"
#include "engine/scene/animation.hpp"
#include "engine/scene/scene.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client {

struct ClassModel {
  engine::asset::Handle<engine::scene::Scene> scene;
  engine::asset::Handle<engine::scene::AnimationGraph> graph;
  std::vector<engine::scene::AnimationNodeIndex> nodes;  // node i plays clip i
  std::vector<engine::asset::Handle<engine::scene::AnimationClip>> clips;
  // Figure models: their body material; class models are never re-skinned and keep the default.
  engine::asset::Handle<engine::render::StandardMaterial> body_material;
};

// Resource: the model of each class, by class tag. Built once; the loads finish in the background.
struct ClassModels {
  std::array<ClassModel, 4> models;
  const ClassModel& of(sim::ClassKind c) const { return models[static_cast<std::size_t>(c)]; }
};

// On the root of an avatar scene.
struct AvatarScene {
  engine::ecs::Entity owner;
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
};

namespace avatars {

// The class's model file: the figure set unless BRINDLEMAR_FIGURE_AVATARS is exactly "0", read on
// every call.
std::string_view model_path(sim::ClassKind c);

ClassModels load_class_models(const engine::asset::AssetServer& server,
                              engine::asset::Assets<engine::scene::AnimationGraph>& graphs);

// Queues the avatar of `owner`: its class model one unit below the owner's centre once it is the
// owner's child (the caller attaches it), tinted for its team.
engine::ecs::Entity spawn(engine::ecs::Commands& commands, const ClassModels& models, engine::ecs::Entity owner,
                          sim::ClassKind class_kind, sim::Team team);

}  // namespace avatars

// The class models; the avatars' animation comes with them later.
struct AvatarPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
