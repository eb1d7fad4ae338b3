#pragma once
// A named diagnostic view (BRINDLEMAR_T_MAP_VIEW): on entering the match the first-person view turns
// once to the view's fixed angles, without moving the player; ordinary mouse look follows.
#include <cstdint>
#include <string_view>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/mouse_look.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/map/map_def.hpp"

namespace brindlemar::client {

// In this order: the order indexes the pose table.
enum class NamedView : std::uint8_t { SpawnWall, SpawnFloor, SpawnFloor73, RuinsRouteEast };

// Resource, present only when a view was named.
struct SpawnWallView {
  bool pending = true;  // the view still has to be applied in this entry into the game
  NamedView view = NamedView::SpawnWall;
};

namespace t_map_review {

struct NamedViewPose {
  float yaw = 0.0f;
  float pitch = 0.0f;
  sim::MapId map = sim::MapId::VadarovoTemple;
  std::string_view line;  // the log line, "{}" the player's translation
};
const NamedViewPose& named_view_pose(NamedView view);

struct LocalBody {
  using Fields = engine::ecs::Fields<const engine::scene::Transform&>;
  const engine::scene::Transform& transform;
};

void arm_spawn_wall_view(engine::ecs::ResMut<SpawnWallView> view);
void apply_spawn_wall_view(engine::ecs::ResMut<SpawnWallView> view, engine::ecs::Res<sim::MapDef> map,
                           engine::ecs::ResMut<LookState> look,
                           engine::ecs::Query<LocalBody, engine::ecs::With<LocalPlayer>> local);

// Inserts the view and its two systems.
void add_spawn_wall_view(engine::app::App& app, SpawnWallView view);

}  // namespace t_map_review

}  // namespace brindlemar::client
