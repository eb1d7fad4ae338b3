/*
 * Sets the scene for a review and publishes the Review resource that the per-frame systems share.
 * The caster is moved directly through its transform, while spawns, despawns and resources go
 * through the command queue. spawn_body makes a linked pair: a body with the simulation state and
 * a child avatar that is seen. build_fixture keeps both ids, because the bodies are aimed at and
 * checked for health while the avatars tell when the scenes have loaded.
 */
#include "client/dev/spell_lab/translucency/fixture.hpp"

#include <spdlog/spdlog.h>

#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/avatars/avatars.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/stop.hpp"
#include "client/match/arena/team_colors.hpp"
#include "client/effects/vfx/authored_review.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/query.hpp"
#include "sim/components.hpp"
#include "sim/level.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab::translucency {

using namespace engine;

namespace {

// Regeneration comes from the content when it has a Wizard class, else 8.0 is used.
float wizard_regen(const data::GameContent& content) {
  for (const auto& c : content.classes)
    if (c.kind == sim::ClassKind::Wizard) return content.power_regen_of(sim::ClassKind::Wizard);
  return 8.0f;
}

}  // namespace

Body spawn_body(ecs::World& world, ecs::Commands& commands, const data::GameContent& content, sim::Team team, Vec3 at) {
  // The body's id is needed before the avatar can be spawned, and the avatar's id before
  // AvatarVisual can be filled in, hence the two separate steps on the body.
  const ecs::Entity body = commands.spawn().id();
  const ecs::Entity avatar =
      avatars::spawn(commands, world.resource<ClassModels>(), body, sim::ClassKind::Wizard, team);
  commands.entity(avatar).insert(scene::Visibility::Inherited);
  const render::Color colour = team_color(team);
  commands.entity(body).insert(std::tuple{
      sim::Player{}, team, sim::ClassKind::Wizard, sim::Attributes{{70, 50, 70, 50, 50, 70, 50}}, sim::Level{1},
      sim::Health{19.0f, 19.0f}, sim::Power{27.04f, 27.04f, wizard_regen(content)}, sim::Velocity{},
      sim::MoveConfig{3.4375f, 4.6875f, 9.375f}, sim::MoveIntent{}, sim::CastIntent{}, sim::StatusEffects{},
      sim::Xp{0}, sim::Score{}, sim::LastCombat{7.0f}, scene::Transform::from_translation(at),
      scene::Visibility::Visible, AvatarVisual{avatar, std::nullopt, 19.0f, 0.0f, colour, false},
      app::StateScoped<AppState>{AppState::InGame}});
  // As a child with inherited visibility the avatar follows its body.
  commands.entity(body).add_child(avatar);
  return {body, avatar};
}

void build_fixture(ecs::World& world, ecs::Commands& commands, const data::GameContent& content, FixtureCaster caster,
                   Request request, double real_now) {
  // Done before any entity is touched, so a directory that cannot be made leaves the world as it
  // was.
  if (review::make_fresh_dir(request.dir)) stop("fresh translucent review directory");

  // The local player is spared because it is the caster.
  for (ecs::Entity e : ecs::query<ecs::Entity, ecs::With<sim::Player>, ecs::Without<LocalPlayer>>(world))
    commands.entity(e).despawn();
  // The caster's height is reused for all three bodies, so everyone stands on the same level.
  const float y = caster.transform->translation.y;
  caster.transform->translation = Vec3(-7.0f, y, 0.0f);

  const sim::Team other = caster.team == sim::Team::Red ? sim::Team::Blue : sim::Team::Red;
  // In Crowd the third body stands 11 units straight ahead of the caster as a target. In Children
  // it is set 8 units aside in z, clear of the line of fire along z = 0.
  const Vec3 third = request.mode == Mode::Crowd ? Vec3(4.0f, y, 0.0f) : Vec3(20.0f, y, 8.0f);
  const Body a = spawn_body(world, commands, content, caster.team, Vec3(-2.2f, y, -1.0f));
  const Body b = spawn_body(world, commands, content, caster.team, Vec3(-1.6f, y, 1.0f));
  const Body t = spawn_body(world, commands, content, other, third);

  Review review;
  const auto& server = world.resource<asset::AssetServer>();
  for (const data::SpellDef* s : request.spells) {
    // Loading starts here and the handles are kept in the review, where fixture_ready polls them.
    for (const auto& path : {s->model, s->bounce_model, s->death_model})
      if (path) review.scene_models.push_back(server.load<scene::Scene>(*path));
    // Every spell adds an entry, even one without a model, so that index i still agrees with
    // slots[i].
    review.support_models.push_back(s->model.value_or(""));
  }
  review.mode = request.mode;
  review.dir = request.dir;
  review.caster = caster.entity;
  review.friends = {a.body, b.body};
  review.target = t.body;
  // Despite the name these are the avatar entities, since they carry the scene instances that
  // fixture_ready waits for.
  review.bodies = {a.avatar, b.avatar, t.avatar};
  review.slots = request.slots;
  review.child_specs = std::move(request.child_specs);
  // Sized up front because events() and observe() index these lists with checked access.
  review.casts.assign(step_count(request.mode), 0);
  review.saved.assign(stages(request.mode).size(), false);
  review.started = real_now;
  review.phase_started = real_now;

  // Must follow the move above, as it takes the caster's new position.
  commands.insert_resource(DummyPost{caster.transform->translation});
  commands.insert_resource(LabClock{});
  commands.insert_resource(vfx::AuthoredScenesReview{});
  commands.insert_resource(std::move(review));
  spdlog::info(
      "translucency-next: one-time QA {} fixture: original pools/spells, ordinary casts, moving two friends, "
      "camera/light inputs; no status or child-event injection",
      mode_debug(request.mode));
}

}  // namespace brindlemar::client::spell_lab::translucency
