/*
 * Builds the review scene, drives it and observes it, all through one Review resource. seed spawns
 * the target actor and the checker floor, places the local player and starts the glyph phase.
 * After that, write_review_intents overwrites the intents of caster and target, while hold_camera
 * keeps the player camera on the pose for the current phase. observe turns twist, cast and trigger
 * messages into counts, records and a failure text. The caster and target entities that seed
 * stores are what the later systems match against.
 */
#include "client/dev/runes/rune_review/fixture.hpp"

#include <cmath>
#include <utility>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/runes/rune_review/admission.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/primitives.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "sim/level.hpp"

namespace brindlemar::client::rune_review {

using namespace engine;
using ecs::Entity;
using render::Color;
using render::StandardMaterial;

namespace {

constexpr float kYawPi = 3.14159274f;
const Vec3 kNearEye{1.5f, 2.2f, 3.5f};
const Vec3 kDistantEye{3.7f, 3.8f, 6.3f};
const Vec3 kLookAt{0.0f, 0.1f, 1.0f};

// Equal channels give a neutral grey, and unlit keeps scene lighting from changing the tile's
// tone.
StandardMaterial grey(float level) {
  StandardMaterial m;
  m.base_color = Color::srgba(level, level, level, 1.0f);
  m.unlit = true;
  return m;
}

// Takes the regeneration of the first Wizard entry in the loaded content. Without loaded content,
// or without a Wizard in it, the fallback is 8.0.
float wizard_regen(const ecs::World& world) {
  if (const auto* loaded = world.resource_ptr<LoadedContent>())
    for (const auto& c : loaded->content.classes)
      if (c.kind == sim::ClassKind::Wizard) return c.power_regen;
  return 8.0f;
}

}  // namespace

// The alternate tile is the darker one in both tone sets (0.025 against 0.08, 0.65 against 0.9),
// so the checker keeps its pattern when the tones change.
float dark_tone(bool alternate) { return alternate ? 0.025f : 0.08f; }
float bright_tone(bool alternate) { return alternate ? 0.65f : 0.9f; }

void seed(ecs::World& world, Review& review, double now) {
  std::optional<Entity> caster;
  for (Entity e : ecs::query<Entity, ecs::With<LocalPlayer>>(world)) {
    caster = e;
    break;
  }
  // Returning here leaves the phase and the world untouched, so a later call can still seed.
  if (!caster) return;

  const sim::Attributes attributes{{70, 50, 70, 50, 50, 70, 50}};
  const sim::PoolMaxima pools = attributes.pools(sim::ClassKind::Wizard, 25);
  if (review.pip_review) world.insert(*caster, review.team());
  const bool blue_review = review.team() == sim::Team::Blue;
  // The actor always gets the team opposite to the review's, and its colour below follows: yellow
  // for a Blue review, blue otherwise.
  const sim::Team actor_team = blue_review ? sim::Team::Yellow : sim::Team::Blue;

  auto& meshes = world.resource<asset::Assets<render::Mesh>>();
  auto& materials = world.resource<asset::Assets<StandardMaterial>>();
  const auto capsule = meshes.add(render::capsule(0.3f, 0.6f, 32, 16));
  StandardMaterial actor_look;
  actor_look.base_color = blue_review ? Color::srgba(0.91f, 0.784f, 0.29f, 1.0f) : Color::srgba(0.29f, 0.498f, 0.878f, 1.0f);
  const auto actor_material = materials.add(std::move(actor_look));

  const Entity actor = world.spawn(
      sim::Player{}, actor_team, sim::ClassKind::Wizard, sim::Level{25}, sim::Health{pools.health, pools.health},
      sim::Power{pools.power, pools.power, wizard_regen(world)}, sim::Fatigue{100.0f}, sim::StatusEffects{},
      sim::MoveIntent{}, sim::MoveConfig{}, sim::Velocity{}, sim::Xp{sim::min_xp_for_level(25)}, sim::Score{},
      sim::LastCombat{7.0f}, scene::Transform::from_xyz(0.0f, 1.0f, -1.0f), scene::Visibility::Inherited,
      app::StateScoped<AppState>{AppState::InGame});
  // The capsule is a child with an identity transform, so it follows the actor as the actor walks.
  world.spawn(render::Mesh3d{capsule}, scene::MeshMaterial3d{actor_material}, scene::Transform{},
              scene::Visibility::Inherited, ecs::ChildOf{actor});

  if (auto t = world.get_mut<scene::Transform>(*caster)) *t = scene::Transform::from_xyz(0.0f, 1.0f, 3.0f);
  world.insert_resource(SelectedSpell{review.slot});
  // The review chooses the slot; the first-castable default must not replace it.
  world.insert(*caster, SpellSelectionInitialized{});

  review.caster = *caster;
  review.target = actor;
  // The actor spawns with full pools, so this is the baseline expected_outcome compares against.
  // The at-trigger values start as the untouched state until observe overwrites them.
  review.target_start_hp = pools.health;
  review.target_hp_at_trigger = pools.health;
  review.target_fatigue_at_trigger = 100.0f;

  const auto plane = meshes.add(render::plane(Vec2(0.125f, 0.125f)));
  const auto a = materials.add(grey(dark_tone(true)));
  const auto b = materials.add(grey(dark_tone(false)));
  // The trigger review turns one half of the floor dark again, so that half has its own materials.
  const auto a2 = review.trigger_review ? materials.add(grey(dark_tone(true))) : a;
  const auto b2 = review.trigger_review ? materials.add(grey(dark_tone(false))) : b;
  // Twelve by twelve tiles with centres 0.25 apart. For i = -6 the x centre is -1.375 and for i =
  // 5 it is 1.375; z runs from -0.375 to 2.375, so the floor is centred on kLookAt in x and z.
  for (int i = -6; i <= 5; ++i) {
    for (int j = -6; j <= 5; ++j) {
      const bool alternate = (i + j) % 2 == 0;
      // The split lies at x = 0: i = -1 gives a centre of -0.125 and uses a or b, i = 0 gives
      // 0.125 and uses a2 or b2.
      const auto& material = i < 0 ? (alternate ? a : b) : (alternate ? a2 : b2);
      world.spawn(render::Mesh3d{plane}, scene::MeshMaterial3d{material},
                  scene::Transform::from_xyz(static_cast<float>(i) / 4.0f + 0.125f, 0.004f,
                                             static_cast<float>(j) / 4.0f + 1.125f),
                  scene::Visibility::Inherited, CheckerMaterial{alternate}, app::StateScoped<AppState>{AppState::InGame});
    }
  }
  review.phase = kAwaitGlyph;
  // Starts the 2.5 second wait in write_review_intents, so now must come from the same real-time
  // clock.
  review.phase_started = now;
}

// An ordinary review stays at the distant eye from kPlacedBrightDistance onwards, which relies on
// phases being ordered by number. A trigger review uses it for that one phase and then goes back
// to the near eye.
Vec3 camera_position(const Review& review) {
  const bool distant = review.phase == kPlacedBrightDistance || (!review.trigger_review && review.phase > kPlacedBrightDistance);
  return distant ? kDistantEye : kNearEye;
}

void hold_camera(std::optional<ecs::Res<Review>> review,
                 ecs::Query<scene::Transform&, ecs::With<PlayerCamera>> cameras) {
  if (!review) return;
  const scene::Transform pose = scene::Transform::from_translation(camera_position(**review)).looking_at(kLookAt);
  for (auto camera : cameras) {
    // A camera already at the pose is only read, so nothing is written while the view is
    // unchanged.
    if (camera.read() == pose) continue;
    *camera = pose;
  }
}

bool can_take_cast(const sim::ReadiedSpell* readied, const sim::CastCooldown* cooldown, std::uint8_t slot) {
  return (!readied || readied->slot == slot) && (!cooldown || cooldown->seconds <= 0.0f);
}

void write_review_intents(ecs::Res<app::Time<app::Real>> real, std::optional<ecs::ResMut<Review>> review_res,
                          ecs::Query<IntentRow> actors) {
  if (!review_res) return;
  Review& review = **review_res;
  const double now = real->elapsed_secs_f64();
  for (auto row : actors) {
    if (review.caster && row.entity == *review.caster) {
      // Clears whatever movement was there before, so the caster stays where seed put it.
      row.move = sim::MoveIntent{};
      if (row.cast) {
        row.cast->aim = Vec3(0.0f, 0.0f, -1.0f);
        row.cast->slot = review.slot;
        // Recomputed on each pass. With phase_started at 10.0, a pass at 12.5 does not fire and
        // one at 12.6 may.
        row.cast->fire = review.phase == kAwaitGlyph && (!review.trigger_review || review.trigger_ready) &&
                         !review.cast_requested && now - review.phase_started > 2.5 &&
                         can_take_cast(row.readied, row.cooldown, review.slot);
        // Latches the request, so the next pass writes fire as false again and no second cast is
        // asked for.
        if (row.cast->fire) review.cast_requested = true;
      }
    } else if (review.target && row.entity == *review.target) {
      row.move = sim::MoveIntent{};
      // The target stands still except in kWalking, where it moves along +z from z = -1 towards
      // the caster at z = 3.
      row.move->wish_dir = review.phase == kWalking ? Vec3(0.0f, 0.0f, 1.0f) : Vec3(0.0f);
      row.move->yaw = kYawPi;
    }
  }
}

namespace {

// Whether the victim shows what the rune should have done to it.
bool expected_outcome(const Review& review, const OutcomeRow& victim) {
  // A rune without an effect must have cost health, unless its damage dice count is zero and no
  // loss can be expected.
  if (!review.effect)
    return victim.health.current < review.target_start_hp || (review.damage_dice && review.damage_dice->count == 0);
  const sim::RuneEffect& effect = *review.effect;
  if (effect.get_if<sim::RuneEffect::FatigueStrike>()) return victim.fatigue.value < 1.0f;
  if (effect.get_if<sim::RuneEffect::Halt>()) return true;
  // Status is the alternative left after the two tests above, so get_if is dereferenced directly.
  // A new RuneEffect alternative needs its own branch before this line.
  const sim::StatusEffect& wanted = effect.get_if<sim::RuneEffect::Status>()->effect.effect;
  // A heading twist is judged by the number of messages observe counted, not by the victim's
  // active effects. It must be exactly one.
  if (wanted.kind() == sim::StatusEffectKind::HeadingTwist) return review.heading_turns == 1;
  for (const sim::ActiveEffect& active : victim.effects.active) {
    if (active.remaining <= 0.0f || active.effect.kind() != wanted.kind()) continue;
    // Same kind and value; a stun has no value.
    if (active.effect == wanted) return true;
  }
  return false;
}

}  // namespace

void observe(ecs::MessageReader<sim::HeadingTwisted> twists, ecs::MessageReader<sim::SpellCast> casts,
             ecs::MessageReader<sim::RuneTriggered> triggers, std::optional<ecs::ResMut<Review>> review_res,
             ecs::Query<OutcomeRow> actors, ecs::Res<app::Time<app::Fixed>> clock) {
  if (!review_res) return;
  Review& review = **review_res;
  // Twists are counted before the triggers are judged, because expected_outcome reads
  // heading_turns in the loop below.
  for (const auto& twist : twists.read())
    if (review.target && twist.target == *review.target) ++review.heading_turns;
  for (const auto& cast : casts.read())
    if (review.caster && cast.caster == *review.caster && cast.spell == review.slot) ++review.cast;
  for (const auto& trigger : triggers.read()) {
    if (trigger.reference_spell != review.reference_spell) continue;
    // Target, owner, effect, slot and dice must all equal what the Review holds, and the element
    // must be 0. A mismatch sets the failure, but the trigger is still recorded and its outcome
    // still judged.
    const bool identity = review.target && trigger.target == *review.target && review.caster &&
                          trigger.owner == *review.caster && trigger.effect == review.effect &&
                          trigger.spell == review.slot && trigger.dice == review.damage_dice && trigger.element == 0;
    if (!identity) review.failure = "Triggered identity or snapshotted payload mismatch";
    review.triggers.push_back(trigger_record(trigger, clock->elapsed_secs_f64()));
    const auto victim = actors.get(trigger.target);
    // The lookup yields nothing unless the target has health, fatigue and status effects together.
    // The at-trigger values then keep their earlier contents.
    if (!victim) {
      review.failure = "Triggered victim outcome components were missing";
      continue;
    }
    review.target_hp_at_trigger = victim->health.current;
    review.target_fatigue_at_trigger = victim->fatigue.value;
    review.target_effects_at_trigger = effects_json(victim->effects);
    if (!expected_outcome(review, *victim)) review.failure = "Expected real rune outcome was absent";
  }
}

}  // namespace brindlemar::client::rune_review
