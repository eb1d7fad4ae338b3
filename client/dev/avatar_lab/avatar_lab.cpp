/*
 * Lines up posed avatars in front of the local player in a running match. The setup system runs in
 * every in-game update but acts only when a LocalPlayer has just been added: it clears the other
 * players, places the viewer and spawns one anchor with an avatar for each slot.
 */
#include "client/dev/avatar_lab/avatar_lab.hpp"

#include <spdlog/spdlog.h>

#include <numbers>

#include "client/base/client_set.hpp"
#include "client/base/match_choices.hpp"
#include "engine/app/state.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::avatar_lab {

using namespace engine;

void setup_avatar_lab(ecs::Commands commands, ecs::Res<ClassModels> models,
                      ecs::Query<scene::Transform&, ecs::Added<LocalPlayer>> arrived,
                      ecs::Query<ecs::Entity, ecs::With<sim::Player>, ecs::Without<LocalPlayer>> others,
                      std::optional<ecs::ResMut<LookState>> look, std::optional<ecs::Res<avatars::GalleryPosedFromOutside>> outside) {
  auto viewer = arrived.begin();
  if (viewer == arrived.end()) return;
  for (ecs::Entity other : others) commands.entity(other).try_despawn();
  (*viewer)->translation = kLabViewer;
  if (look) {
    (*look)->yaw = 0.0f;
    (*look)->pitch = -0.05f;
  }
  // The offset centres four slots on x = 0, at -2.25, -0.75, 0.75 and 2.25.
  for (std::size_t i = 0; i < kLabSlots.size(); ++i) {
    const LabSlot slot = kLabSlots[i];
    const ecs::Entity anchor =
        commands
            .spawn(scene::Transform::from_xyz((static_cast<float>(i) - 1.5f) * 1.5f, 1.0f, 0.0f),
                   scene::Visibility::Inherited, sim::Velocity{}, app::StateScoped<AppState>{AppState::InGame})
            .id();
    // Marks the anchor only if the gallery resource is present.
    if (outside) commands.entity(anchor).insert(avatars::PosedFromOutside{});
    // The avatar hangs below its anchor: the -1 in y cancels the anchor's height of 1, which puts
    // its origin at 0.
    const ecs::Entity avatar = avatars::spawn(commands, *models, anchor, slot.class_kind, slot.team);
    // Turned to face +Z, towards the viewer.
    commands.entity(avatar).insert(scene::Transform{Vec3(0.0f, -1.0f, 0.0f),
                                                    glm::angleAxis(std::numbers::pi_v<float>, Vec3(0.0f, 1.0f, 0.0f)),
                                                    Vec3(1.0f)});
    commands.entity(anchor).add_child(avatar);
  }
  spdlog::info("avatar-lab: four classes cycle their clips every two seconds");
}

void install(app::App& app) {
  app.insert_resource(AvatarLab{});
  app.add_systems(app::Update,
                  app::system(setup_avatar_lab).in_set(ClientSet::RunModes).run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client::avatar_lab
