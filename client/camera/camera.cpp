/*
 * Runs the first-person view of the local player. One camera is spawned at start-up; entering a
 * match points the shared LookState at a direction taken from the map, and each frame of the match
 * the camera is set to the player's eye and turned by that state. The plugin fixes the order: the
 * look is reset after the map and avatars are in place, and the camera is placed after the look
 * and intent systems have run.
 */
#include "client/camera/camera.hpp"

#include <cmath>

#include "client/base/client_set.hpp"
#include "client/camera/cursor.hpp"
#include "client/camera/death_view.hpp"
#include "client/camera/heading_twists.hpp"
#include "client/camera/intents.hpp"
#include "client/match/arena/arena_looks.hpp"
#include "client/match/match_setup.hpp"
#include "client/camera/mouse_look.hpp"
#include "client/camera/mouse_sensitivity.hpp"
#include "client/camera/tunnel_vision.hpp"
#include "client/match/team_spawn.hpp"
#include "engine/render/camera.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/easing.hpp"

namespace brindlemar::client {

using namespace engine;

namespace camera {

// Created outside any match, so this starting place holds until sync_camera finds a local player.
void spawn_camera(ecs::Commands commands) {
  render::PerspectiveProjection projection;
  projection.fov = 1.4f;
  projection.near = 0.1f;
  projection.far = 1000.0f;
  render::Camera camera;
  camera.hdr = true;
  commands.spawn(PlayerCamera{}, render::Camera3d{}, camera, render::Projection{projection}, render::Bloom::natural(),
                 render::AmbientLight{render::Color::white(), 220.0f, true}, scene::Transform::from_xyz(0.0f, 1.6f, 8.0f));
}

void reset_look(ecs::Res<sim::MapDef> map, ecs::Query<const sim::Team&, ecs::With<LocalPlayer>> local,
                ecs::ResMut<LookState> look, ecs::ResMut<SelectedSpell> selected) {
  const sim::Team* team = local.single();
  // The team's number is the index into the map's spawns and nodes; without a local player Red's
  // entries are used.
  const auto tag = static_cast<std::size_t>(team ? *team : sim::Team::Red);
  Vec3 v = map->spawns[tag];
  if (arena_looks(map->id).view_from_node) v -= map->nodes[tag];
  // A camera at yaw 0 looks along -Z, so this yaw looks from the spawn back to the origin, or to
  // the team's node if that was subtracted. A spawn at x = 8, z = 0 gives a quarter turn, which
  // faces -X.
  look->yaw = std::atan2(v.x, v.z);
  look->pitch = 0.0f;
  selected->value = 0;
}

// Without a posture the player counts as standing. Crouching lowers the eye by 1.25, to just below
// the body's origin.
float eye_offset(const sim::Posture* posture) { return posture && posture->crouched ? -0.125f : 1.125f; }

// The PlayerCamera filters keep the transforms read here apart from the one written.
void sync_camera(ecs::Query<ecs::Entity, ecs::With<LocalPlayer>, ecs::Without<PlayerCamera>> local,
                 ecs::Query<const scene::Transform&, ecs::Without<PlayerCamera>> transforms,
                 ecs::Query<const sim::Posture&> postures,
                 ecs::Query<scene::Transform&, ecs::With<PlayerCamera>> cameras, ecs::Res<LookState> look) {
  const auto player = local.single();
  if (!player) return;
  const scene::Transform* body = transforms.get(*player);
  auto camera = cameras.single();
  // With no body or no camera the view stays where it was.
  if (!body || !camera) return;
  const sim::Posture* posture = postures.get(*player);
  const float eye = eye_offset(posture);
  scene::Transform& t = camera.get_mut();
  t.translation = body->translation + Vec3(0.0f, eye, 0.0f);
  // Pitch applies first, about the camera's own X axis, then yaw about the upright axis; the other
  // order would tilt the horizon.
  t.rotation = glm::angleAxis(look->yaw, Vec3(0, 1, 0)) * glm::angleAxis(look->pitch, Vec3(1, 0, 0));
}

}  // namespace camera

void FirstPersonCameraPlugin::build(app::App& app) const {
  app.init_resource<LookState>();
  app.init_resource<SelectedSpell>();
  app.init_resource<DeathView>();
  app.insert_resource(load_mouse_sensitivity(mouse_sens_override));
  app.add_systems(app::Startup, app::system(camera::spawn_camera).in_set(ClientSet::Camera));
  // Outside the chain below, so it also runs when no match is on.
  app.add_systems(app::Update, app::system(camera::sync_tunnel_vision).in_set(ClientSet::Camera));
  // Run earlier, the reset could read the wrong map or find no player and fall back to Red.
  app.add_systems(app::OnEnter(AppState::InGame), app::system(camera::reset_look)
                                                      .in_set(ClientSet::Camera)
                                                      .after(match_setup::apply_chosen_map)
                                                      .after(match_setup::spawn_avatars));
  // The per-frame chain of the first-person view, in this order.
  app.add_systems(app::Update,
                  app::chain(app::system(camera::ghost_fog).run_if(!app::resource_exists<Warmup>()),
                             camera::apply_heading_twists, camera::adjust_mouse_sensitivity, camera::mouse_look,
                             camera::initialize_spell_selection, camera::write_intents, camera::track_death_view,
                             camera::sync_camera, camera::death_camera, camera::manage_cursor)
                      .in_set(ClientSet::Camera)
                      .after(scene::EasingSystems::Ease)  // the eye follows the eased body
                      .run_if(app::in_state(AppState::InGame)));
  // The chain with manage_cursor stops when the match ends, so letting go of the cursor needs a
  // system of its own.
  app.add_systems(app::OnExit(AppState::InGame), app::system(camera::release_cursor).in_set(ClientSet::Camera));
}

}  // namespace brindlemar::client
