#pragma once
// The avatar gallery (--avatar-lab), a developer's view of the class avatars: once the local player
// exists, the other players give way to the four avatars in a row facing the viewer, each cycling
// through its clips. The game's animation reads the run's `AvatarLab` marker to cycle them.
#include <array>
#include <optional>

#include "client/base/app_state.hpp"
#include "engine/app/app.hpp"
#include "client/avatars/avatars.hpp"
#include "client/camera/camera.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::avatar_lab {

struct LabSlot {
  sim::ClassKind class_kind;
  sim::Team team;
};
inline constexpr std::array<LabSlot, 4> kLabSlots = {{{sim::ClassKind::Wizard, sim::Team::Red},
                                                      {sim::ClassKind::Psionic, sim::Team::Blue},
                                                      {sim::ClassKind::Eldritch, sim::Team::Yellow},
                                                      {sim::ClassKind::Healer, sim::Team::Red}}};
inline constexpr engine::Vec3 kLabViewer{0.0f, 1.0f, 6.0f};

void setup_avatar_lab(
    engine::ecs::Commands commands, engine::ecs::Res<ClassModels> models,
    engine::ecs::Query<engine::scene::Transform&, engine::ecs::Added<LocalPlayer>> arrived,
    engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<sim::Player>, engine::ecs::Without<LocalPlayer>> others,
    std::optional<engine::ecs::ResMut<LookState>> look, std::optional<engine::ecs::Res<avatars::GalleryPosedFromOutside>> outside);

// The run's marker and the gallery's set-up, in the run modes' phase of a match frame.
void install(engine::app::App& app);

}  // namespace brindlemar::client::avatar_lab
