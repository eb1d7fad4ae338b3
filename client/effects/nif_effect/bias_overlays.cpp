/*
 * Walks the channelling actors each run and keeps a countdown per actor, held between runs. When a
 * countdown runs out, the actor's old bias effect and its untimed cast overlay are released and a
 * new bias effect is spawned, attached to the actor. An idle channel or the local player loses
 * both countdown and effect.
 */
#include "client/effects/nif_effect/bias_overlays.hpp"

#include <iterator>
#include <string_view>

#include "client/effects/nif_effect/actor_heading.hpp"
#include "client/effects/nif_effect/draw_entities.hpp"
#include "client/effects/nif_effect/placement.hpp"

namespace brindlemar::client::nif_effect {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Vec2;
using engine::Vec3;

namespace {

// Used both as the wait until the next effect and as the time given to the spawned overlay, so the
// two stay in step.
constexpr float kRenewSeconds = 3.0f;
constexpr float kHandsHeight = 0.24734378f;

Rgb team_colour(sim::Team team) {
  switch (team) {
    case sim::Team::Red: return {255, 0, 0};
    case sim::Team::Blue: return {0, 0, 255};
    case sim::Team::Yellow: return {255, 255, 0};
  }
  return {255, 255, 255};
}

// Fixtures are matched by file and by exact tint; null when no effect was loaded in the team's
// colour.
const FixtureEffect* bias_effect(const NifEffects& effects, sim::Team team) {
  for (const FixtureEffect& f : effects.fixtures)
    if (f.path == kBiasFile && f.tint == team_colour(team)) return &f;
  return nullptr;
}

}  // namespace

void drive_bias_overlays(ecs::Commands commands, ecs::Res<engine::app::Time<>> time, ecs::Res<NifEffects> effects,
                         ecs::Query<ChannelRow> channels, ecs::Query<ecs::Entity, const BiasOverlay&> bias,
                         ecs::Query<ecs::Entity, const CastOverlayOf&, ecs::Without<OverlayTimer>> casts,
                         ecs::Local<BiasCountdowns> countdowns) {
  const auto end_bias_of = [&](ecs::Entity actor) {
    for (auto [e, of] : bias)
      if (of.actor == actor) release_effect(commands, e);
  };
  const float dt = time->delta_secs();
  for (auto row : channels) {
    if (row.channel.is_idle() || row.local) {
      // Forgetting the countdown makes the next channel show its effect at once instead of waiting
      // out the old one.
      countdowns->erase(row.entity);
      end_bias_of(row.entity);
      continue;
    }
    // A new entry starts at zero, so the subtraction below brings it to zero or less and the first
    // effect comes in the same run.
    float& left = countdowns->try_emplace(row.entity, 0.0f).first->second;
    left -= dt;
    if (left > 0.0f) continue;
    // Set before the checks below, so an actor without a team or a matching effect is tried again
    // only after three seconds.
    left = kRenewSeconds;
    if (!row.team) continue;
    const FixtureEffect* entry = bias_effect(*effects, *row.team);
    if (!entry) continue;
    end_bias_of(row.entity);
    for (auto [e, of] : casts)
      if (of.actor == row.entity) release_effect(commands, e);
    Vec2 heading;
    if (const auto moving = moving_heading(row.velocity, row.intent)) {
      // The effect faces against the movement; the other branch matches this by taking the local
      // +Z axis, the actor's back.
      heading = -*moving;
    } else {
      const Vec3 back = row.at.rotation * Vec3(0.0f, 0.0f, 1.0f);
      heading = {back.x, back.z};
    }
    NifEffectInstance instance = facing(
        entry->effect, {EffectAnchor::Attached{Vec3(0.0f, kHandsHeight, 0.0f), row.entity}}, heading.x, heading.y);
    instance.rotation = facing_rotation(instance, 3, -45.0f);
    commands.spawn(std::move(instance), BiasOverlay{row.entity}, OverlayTimer{true, kRenewSeconds},
                   scene::Transform{}, scene::Visibility::Inherited);
  }
  // Drops countdowns of actors that no longer have a channel row, which the loop above cannot
  // reach. erase returns the next position, so the walk stays valid.
  for (auto it = countdowns->begin(); it != countdowns->end();)
    it = channels.contains(it->first) ? std::next(it) : countdowns->erase(it);
}

}  // namespace brindlemar::client::nif_effect
