/*
 * Turns the local player's first-person view once to a fixed pose each time the match is entered.
 * Entering InGame sets a pending flag in the SpawnWallView resource; the Update system consumes it
 * by writing yaw and pitch into LookState and logging the unchanged position.
 */
#include "client/dev/terrain/t_map_review/spawn_view.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <array>

#include "client/base/client_set.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/app/state.hpp"

namespace brindlemar::client::t_map_review {

using namespace engine;
using sim::MapId;

namespace {

// Rows follow the order of NamedView, whose value is the index, and angles are in radians: -65
// degrees is -1.1344640. A new view needs a row at the same position, as the lookup has no bounds
// check.
constexpr std::array<NamedViewPose, 4> kPoses{{
    {-1.1344640f, 0.0f, MapId::VadarovoTemple,
     "T map spawn-wall review: one-time diagnostic yaw=-65deg pitch=0 at unchanged actor {}; normal input follows"},
    {3.1415927f, -0.55f, MapId::VadarovoTemple,
     "T map spawn-floor review: one-time diagnostic yaw=PI pitch=-0.55 at unchanged actor {}; normal input follows"},
    {0.0f, -0.55f, MapId::VadarovoTemple,
     "T map spawn-floor73 review: one-time diagnostic yaw=0 pitch=-0.55 at unchanged actor {}; normal input follows"},
    {-1.5707964f, 0.0f, MapId::RorivuzeziRuins,
     "T map ruins-route-east review: one-time yaw=-PI/2 pitch=0 at unchanged actor {}; ordinary input follows"},
}};

}  // namespace

const NamedViewPose& named_view_pose(NamedView view) { return kPoses[static_cast<std::size_t>(view)]; }

void arm_spawn_wall_view(ecs::ResMut<SpawnWallView> view) { view->pending = true; }

void apply_spawn_wall_view(ecs::ResMut<SpawnWallView> view, ecs::Res<sim::MapDef> map, ecs::ResMut<LookState> look,
                           ecs::Query<LocalBody, ecs::With<LocalPlayer>> local) {
  if (!view.read().pending) return;
  const NamedViewPose& pose = named_view_pose(view.read().view);
  // On another map the request is dropped, so it is not tried again until the next entry.
  if (map->id != pose.map) {
    view->pending = false;
    return;
  }
  const auto body = local.single();
  // Without a single local player the flag stays set and a later frame tries again.
  if (!body) return;
  look->yaw = pose.yaw;
  look->pitch = pose.pitch;
  view->pending = false;
  spdlog::info(fmt::runtime(pose.line), review::debug_vec(body->transform.translation));
}

void add_spawn_wall_view(app::App& app, SpawnWallView view) {
  app.insert_resource(view);
  app.add_systems(app::OnEnter(AppState::InGame), app::system(arm_spawn_wall_view).in_set(ClientSet::DevTools));
  // Before mouse look, so the first mouse movement turns from the view's angles.
  app.add_systems(app::Update, app::system(apply_spawn_wall_view).in_set(ClientSet::Camera)
                                   .before(camera::mouse_look)
                                   .run_if(app::in_state(AppState::InGame)));
}

}  // namespace brindlemar::client::t_map_review
