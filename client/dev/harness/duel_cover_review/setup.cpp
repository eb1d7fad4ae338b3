// The duel cover review's scene and actors: the arena with its light and node footprints, the two
// seated actors at their spots with their avatars, the fixed seed, and the observer camera. Then
// the systems in their order.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "client/base/app_state.hpp"
#include "client/base/client_set.hpp"
#include "client/match/arena/arena_scene.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/avatars/avatars.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/death_view.hpp"
#include "client/dev/harness/duel_cover_review/review.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"
#include "engine/render_records/mesh.hpp"
#include "sim/components.hpp"
#include "sim/duel.hpp"
#include "sim/map/map_def.hpp"
#include "sim/rng.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::duel_cover_review {

using namespace engine;

namespace {

// Attached to both actors, their avatars, the sun and the node footprints, so that their lifetime
// is tied to the InGame state.
const app::StateScoped<AppState> kInMatch{AppState::InGame};

// Read with the same index as `map.nodes` in `arena`, so the order here has to follow the map's
// node order.
constexpr render::Color kNodeColours[3] = {render::Color::srgb(0.878f, 0.282f, 0.31f),
                                           render::Color::srgb(0.29f, 0.498f, 0.878f),
                                           render::Color::srgb(0.91f, 0.784f, 0.29f)};

// The avatar of one actor, drawn where the actor stands.
ecs::Entity spawn_avatar(ecs::Commands& commands, const ClassModels& models, ecs::Entity actor, sim::Team team) {
  // The avatar becomes a child of the actor, so it follows the actor's transform without a system
  // of its own. All of this is queued on `commands`; the returned id is usable at once, but its
  // components exist only after the flush in `seed`.
  const ecs::Entity avatar = avatars::spawn(commands, models, actor, sim::ClassKind::Wizard, team);
  commands.entity(avatar).insert(scene::Visibility::Inherited).insert(kInMatch);
  commands.entity(actor).add_child(avatar);
  return avatar;
}

// The hit-feedback state of an actor's avatar, tinted with its team's colour, from its health once
// the actor exists.
void add_avatar_visual(ecs::World& world, ecs::Entity actor, ecs::Entity avatar) {
  // Reads straight from the world, so the queued spawn must have been flushed first; with health
  // or team missing it returns without adding anything. The visual sits on the actor and holds the
  // avatar's id.
  const auto* health = world.get<sim::Health>(actor);
  const auto* team = world.get<sim::Team>(actor);
  if (!health || !team) return;
  world.insert(actor, AvatarVisual{avatar, std::nullopt, health->current, 0.0f, team_color(*team), false});
}

}  // namespace

// `kObserverLook` is a direction, not a point, so it is added to the eye to get the target: (15,
// 10, 15) + (-9, -9, -10) = (6, 1, 5).
scene::Transform observer_pose() {
  return scene::Transform::from_translation(kObserverEye).looking_at(kObserverEye + kObserverLook, Vec3(0, 1, 0));
}

// Runs on entering InGame and builds the static scene only. The actors wait for `seed`, which does
// nothing until `figure_scene` is set here.
void arena(ecs::World& world) {
  auto* review = world.resource_ptr<Review>();
  if (!review || review->finished) return;
  ecs::Commands commands(world, world.commands());
  const auto& server = world.resource<asset::AssetServer>();
  const auto& map = world.resource<sim::MapDef>();
  auto& meshes = world.resource<asset::Assets<render::Mesh>>();
  auto& materials = world.resource<asset::Assets<render::StandardMaterial>>();
  duel_greybox::spawn(commands, server, map, meshes, materials);

  // The light's target is its position plus (-8, -16, -8), which is the origin, so it shines down
  // diagonally across the arena.
  render::DirectionalLight sun;
  sun.color = render::Color::white();
  sun.illuminance = 9000.0f;
  sun.shadows_enabled = true;
  sun.shadow_depth_bias = 0.02f;
  sun.shadow_normal_bias = 1.8f;
  commands.spawn(sun,
                 scene::Transform::from_xyz(8, 16, 8).looking_at(Vec3(8, 16, 8) + Vec3(-8, -16, -8), Vec3(0, 1, 0)),
                 kInMatch);

  // The three footprints share one mesh and differ in material. Each takes x and z from its node
  // but a fixed height of 0.02, whatever the node's own y is.
  const auto footprint = meshes.add(render::cuboid(Vec3(2.2f, 0.015f, 2.2f)));
  for (std::size_t i = 0; i < 3; ++i) {
    render::StandardMaterial plain;
    plain.base_color = kNodeColours[i];
    const Vec3 node = map.nodes[i];
    commands.spawn(render::Mesh3d{footprint}, render::MeshMaterial3d<>{materials.add(plain)},
                   scene::Transform::from_xyz(node.x, 0.02f, node.z), kInMatch);
  }
  // The handle is kept in the review because `seed` polls it, and `snapshot` later checks it again
  // for `scene_ready`.
  review->figure_scene = server.load<scene::Scene>("models/figures/robe.glb#Scene0");
  world.flush();
}

// Called on every fixed step in the match, but acts once: it returns early until the figure scene
// and its dependencies are loaded, and after success `seeded()` stops it. A recorded failure or a
// finished run stops it too.
void seed(ecs::World& world) {
  auto* r = world.resource_ptr<Review>();
  if (!r || r->finished || r->seeded() || r->failure || !r->figure_scene) return;
  const auto& server = world.resource<asset::AssetServer>();
  if (!server.is_loaded_with_dependencies(*r->figure_scene)) return;

  ecs::Commands commands(world, world.commands());
  const auto& config = world.resource<sim::DuelConfig>();
  const auto& map = world.resource<sim::MapDef>();
  const auto& models = world.resource<ClassModels>();
  // Seat 0 is the human and seat 1 the bot; `snapshot` later insists on these seats with Red and
  // Blue, so the numbers must stay in step with it.
  const ecs::Entity human = sim::spawn_duel_player(commands, config, map, 0, sim::ClassKind::Wizard);
  const ecs::Entity bot = sim::spawn_duel_bot(commands, config, map, 1);
  for (const ecs::Entity e : {human, bot}) commands.entity(e).insert(kInMatch);
  // Inserted after the spawn calls, so these transforms replace any position the spawn gave.
  // `LocalPlayer` goes on the human alone.
  commands.entity(human).insert(scene::Transform::from_translation(kHumanSpot)).insert(LocalPlayer{});
  commands.entity(bot).insert(scene::Transform::from_translation(kBotSpot));
  r->human_avatar = spawn_avatar(commands, models, human, sim::seat_team(config, 0));
  r->bot_avatar = spawn_avatar(commands, models, bot, sim::seat_team(config, 1));
  // With `pp_empty` the bot's power is overwritten after its spawn; otherwise it keeps what
  // `spawn_duel_bot` gave it.
  if (r->pp_empty) commands.entity(bot).insert(sim::Power{0.0f, 27.04f, 10.0f});
  // Queued in the same batch as the actors, so the fixed seed is in place before the bot's first
  // AI step.
  commands.insert_resource(sim::SimRng::from_seed(kSeed));
  // Setting `human` is what makes `seeded()` true. `seeded_at` is taken from the fixed clock, the
  // one the fixed deadline counts in.
  r->human = human;
  r->bot = bot;
  r->seeded_at = world.resource<app::Time<app::Fixed>>().elapsed_secs_f64();
  spdlog::info(
      "DUEL_COVER_REVIEW setup one-time Red {}, Blue {}, stock maxima/movement, Blue current PP mode {}; passive "
      "local Red; detached observer eye {}",
      review::debug_vec(kHumanSpot), review::debug_vec(kBotSpot), r->pp_empty ? "empty QA" : "stock full", review::debug_vec(kObserverEye));
  // The flush must come before the two calls below, since they look up health and team on entities
  // that are still only queued until then.
  world.flush();
  add_avatar_visual(world, human, r->human_avatar);
  add_avatar_visual(world, bot, r->bot_avatar);
}

// Overwrites the whole transform on every frame, so nothing the follow systems wrote earlier in
// the frame survives. It acts when the query yields a single player camera.
void observer_camera(ecs::World& world) {
  const auto* r = world.resource_ptr<Review>();
  if (!r || r->finished) return;
  auto cameras = ecs::query<scene::Transform&, ecs::With<PlayerCamera>>(world);
  if (auto camera = cameras.single()) *camera = observer_pose();
}

void install(app::App& app, Review review) {
  app.insert_resource(std::move(review));
  app.add_message<app::AppExit>();
  const auto in_game = app::in_state(AppState::InGame);
  // The review's arena stands in for the match's own set-up.
  app.add_systems(app::OnEnter(AppState::InGame), app::system(arena).in_set(ClientSet::Match));
  // Before the AI set, so that the bot already thinks in the step it is seeded in; `seed` flushes
  // its own commands for this.
  app.add_systems(app::FixedUpdate, app::system(seed)
                                        .in_set(ClientSet::DevTools)
                                        .before(sim::SimSet::Ai)
                                        .run_if(in_game));
  // After clean-up, so the observation sees the finished result of the step and not a half-updated
  // one.
  app.add_systems(app::FixedUpdate, app::system(observe)
                                        .in_set(ClientSet::DevTools)
                                        .after(sim::SimSet::Cleanup)
                                        .run_if(in_game));
  // After the whole first-person follow, the death view included, so the observer's pose stands.
  app.add_systems(app::Update, app::system(observer_camera).in_set(ClientSet::DevTools)
                                   .after(camera::sync_camera)
                                   .after(camera::death_camera)
                                   .run_if(in_game));
  // After transform propagation, so that the capture works with this frame's final world
  // transforms, the observer's pose included.
  app.add_systems(app::PostUpdate,
                  app::system(capture)
                      .in_set(ClientSet::DevCaptures)
                      .after(scene::TransformSystems::Propagate)
                      .run_if(in_game));
}

}  // namespace brindlemar::client::duel_cover_review
