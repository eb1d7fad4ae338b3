/*
 * Turns replicated views into the components the rest of the client reads. Three pure functions do
 * the conversions; apply_poses and apply_views call them for entities whose view changed, then
 * update the component in place or insert it through Commands when the entity has none yet.
 */
#include "net/client_views.hpp"

#include <cmath>
#include <limits>

#include "engine/netcode/sets.hpp"
#include "sim/prediction.hpp"

namespace brindlemar::net {

void ClientViewsPlugin::build(engine::app::App& app) const {
  using namespace engine::app;
  // Only apply_poses is ordered, so that it reads poses already interpolated in this frame.
  app.add_systems(Update, group(system(views::apply_poses).after(engine::netcode::InterpolationSystems::Interpolate),
                                views::apply_views, views::end_remote_respawning));
  app.add_systems(FixedPreUpdate, sim::server_owns_bias_rolls);
}

namespace views {
namespace {

// A pose coordinate of 1536 is 1.5 world units; the 24 bits sent for each coordinate reach 8192
// units either way.
constexpr float kWorldUnitsPerStep = 0.0009765625f;  // 2^-10
constexpr float kYawStepsPerRadian = 10430.378f;     // 65536 / 2 pi
constexpr float kTicksPerSecond = 60.0f;

}  // namespace

engine::scene::Transform pose_transform(const NetPose& pose) {
  // A quaternion takes half the angle: yaw 16384 is 1.5708 radians, half is 0.7854, so the cosine
  // and sine are both about 0.7071.
  const float half = static_cast<float>(pose.yaw) / kYawStepsPerRadian * 0.5f;
  return engine::scene::Transform{
      engine::Vec3(static_cast<float>(pose.x) * kWorldUnitsPerStep, static_cast<float>(pose.y) * kWorldUnitsPerStep,
                   static_cast<float>(pose.z) * kWorldUnitsPerStep),
      engine::Quat(std::cos(half), 0.0f, std::sin(half), 0.0f), engine::Vec3(1.0f)};
}

sim::BiasChannel bias_channel(const BiasView& view) {
  return sim::BiasChannel{view.target, view.team, engine::Vec3(0.0f), 0};
}

sim::ActiveEffect active_effect(const StatusViewEntry& entry, std::uint16_t now) {
  sim::ActiveEffect effect{entry.effect, std::numeric_limits<float>::infinity(), 0, 0, entry.source};
  if (entry.expires) {
    // The subtraction wraps at 16 bits and is then read as signed, so it survives the tick counter
    // wrapping: expiry 5 at now 65530 gives 11 ticks, expiry 5 at now 10 gives -5. It holds while
    // the two are less than 32768 ticks apart.
    const auto ticks = static_cast<std::int16_t>(static_cast<std::uint16_t>(*entry.expires - now));
    effect.remaining = static_cast<float>(ticks) / kTicksPerSecond;
  }
  // Infinity has no integer value and a negative time would wrap in the unsigned field, so both
  // leave pulse_remaining at 0; 30 ticks are 0.5 s and give 500000000 nanoseconds.
  if (effect.remaining > 0.0f && std::isfinite(effect.remaining))
    effect.pulse_remaining = static_cast<std::uint64_t>(std::llround(static_cast<double>(effect.remaining) * 1e9));
  return effect;
}

void apply_poses(Query<PosedPlayer, Changed<NetPose>> players, Commands commands) {
  for (auto p : players) {
    const engine::scene::Transform shown = pose_transform(p.pose);
    if (p.transform) {
      p.transform.set_if_neq(shown);
    } else {
      commands.entity(p.entity).insert(shown);
    }
  }
}

void apply_views(Res<engine::netcode::LocalTimeline> timeline, Query<CaptureViewed, Changed<BiasView>> capturing,
                 Query<StatusViewed, Changed<StatusView>> affected, Commands commands) {
  for (auto p : capturing) {
    sim::BiasChannel shown = bias_channel(p.view);
    if (p.channel) {
      p.channel.set_if_neq(std::move(shown));
    } else {
      commands.entity(p.entity).insert(std::move(shown));
    }
  }
  const auto now = static_cast<std::uint16_t>(timeline->tick);
  for (auto p : affected) {
    std::vector<sim::ActiveEffect> active;
    active.reserve(p.view.entries.size());
    for (const StatusViewEntry& entry : p.view.entries) active.push_back(active_effect(entry, now));
    if (p.effects) {
      // The times left are as of this tick and are not recomputed here until StatusView changes
      // again.
      p.effects->active = std::move(active);
    } else {
      commands.entity(p.entity).insert(sim::StatusEffects{std::move(active)});
    }
  }
}

void end_remote_respawning(Query<RespawningPlayer, With<sim::Respawning>> respawning, Commands commands) {
  for (auto p : respawning)
    if (!(p.health.current <= 0.0f)) commands.entity(p.entity).remove<sim::Respawning>();
}

}  // namespace views
}  // namespace brindlemar::net
