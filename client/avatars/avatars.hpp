#pragma once
// Class avatars: the four class models loaded once, and the avatar scene entity that shows a player
// from outside. Match set-up spawns one for every bot and makes it a child of its player.
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/system.hpp"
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

// On every entity of an avatar scene that carries an animation player; the animation drives it.
struct AnimatedAvatar {
  engine::ecs::Entity owner;
  std::size_t clip = 0;        // index into the class model's clips
  float cast_timer = 0.0f;     // seconds of cast pose left
  float clip_time = 0.0f;      // seconds since `clip` last changed
  std::optional<float> last_yaw;
  std::optional<engine::Vec3> last_position;  // owners without a Velocity only
  engine::Vec3 velocity{0.0f};                // smoothed from positions, owners without a Velocity
  bool figure = false;                        // 18 figure clips rather than 3 class clips
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
};

namespace avatars {

// On an avatar owner that something outside the game poses (a developer run); the animation leaves its
// avatars alone.
struct PosedFromOutside {};
// Resource: the gallery's avatars are posed from outside, so each gallery owner gets PosedFromOutside.
struct GalleryPosedFromOutside {};

// Clip indices inside the model files: the art's contract.
namespace clip {
inline constexpr std::size_t kIdle = 0, kWalk = 1, kCast = 2;  // class and figure models
inline constexpr std::size_t kRun = 3, kWalkBack = 4, kStrafeLeft = 5, kStrafeRight = 6, kWalkCast = 7,
                             kWalkBackCast = 8, kStrafeLeftCast = 9, kStrafeRightCast = 10, kTurnLeft = 11,
                             kTurnRight = 12, kTurnLeftCast = 13, kTurnRightCast = 14, kAirborne = 15, kDeath = 16,
                             kChannel = 17;
}  // namespace clip
inline constexpr std::size_t kFigureClips = 18, kClassClips = 3;

bool is_figure_path(std::string_view path);

// The team body skin of a figure model for a non-red team: "models/figures/<stem>_body_<team>.png";
// empty for the red team and for paths outside the figure set.
std::string skin_path(std::string_view model_path, sim::Team team);

// Skin materials made so far, by (class tag, team tag); they live as long as the app.
using SkinCache = std::map<std::pair<int, int>, engine::asset::Handle<engine::render::StandardMaterial>>;

// The class's model file: the figure set unless BRINDLEMAR_FIGURE_AVATARS is exactly "0", read on
// every call.
std::string_view model_path(sim::ClassKind c);

ClassModels load_class_models(const engine::asset::AssetServer& server,
                              engine::asset::Assets<engine::scene::AnimationGraph>& graphs);

// Queues the avatar of `owner`: its class model one unit below the owner's centre once it is the
// owner's child (the caller attaches it), tinted for its team.
engine::ecs::Entity spawn(engine::ecs::Commands& commands, const ClassModels& models, engine::ecs::Entity owner,
                          sim::ClassKind class_kind, sim::Team team);

// Observer of instanced scenes: team skins for figure avatars, then the animation graph, a transition
// controller and an AnimatedAvatar on every animation player, playing the initial clip.
void animate_loaded_scene(engine::ecs::Trigger<engine::scene::SceneInstanceReady> ready, engine::ecs::World& world,
                          engine::ecs::Local<SkinCache> skins);

}  // namespace avatars

// The class models, the avatar scene set-up, animation, facing, crouch and corpses.
struct AvatarPlugin {
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
