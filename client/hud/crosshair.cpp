/*
 * Colours the crosshair's bars and scales the sign by the distance to whatever the camera looks
 * at. Each update picks a palette from the style and the local team, then casts a ray from the
 * camera against the map and the other living players. The nearest hit becomes a target scale, and
 * the displayed scale moves part of the way there. The scale kept in Crosshair carries the easing
 * from one frame to the next.
 */
#include "client/hud/crosshair.hpp"

#include <algorithm>
#include <cmath>

#include "client/hud/write.hpp"
#include "client/match/arena/team_colors.hpp"

namespace brindlemar::client::hud {

using namespace engine;
namespace eui = engine::ui;

std::array<Color, 2> crosshair_palette(CrosshairStyle style, std::optional<sim::Team> team) {
  constexpr float kAlpha = 0.85f;
  const Color base = team ? team_color(*team) : Color::white();
  const auto rgb = [&](float r, float g, float b) { return Color::srgba(r, g, b, kAlpha); };
  const Color tinted = rgb(base.r, base.g, base.b);
  switch (style) {
    case CrosshairStyle::TeamTint: {
      // Halfway from the team colour to white: a channel of 0.2 becomes 0.6, and 1.0 stays 1.0.
      const Color light = rgb(0.5f * base.r + 0.5f, 0.5f * base.g + 0.5f, 0.5f * base.b + 0.5f);
      return {light, light};
    }
    case CrosshairStyle::Team: return {tinted, tinted};
    case CrosshairStyle::HalfWhiteHalfTeam: return {rgb(1, 1, 1), tinted};
    case CrosshairStyle::White: return {rgb(1, 1, 1), rgb(1, 1, 1)};
    case CrosshairStyle::Red: return {rgb(1.0f, 0.2f, 0.15f), rgb(1.0f, 0.2f, 0.15f)};
    case CrosshairStyle::Green: return {rgb(0.2f, 1.0f, 0.3f), rgb(0.2f, 1.0f, 0.3f)};
    case CrosshairStyle::Yellow: return {rgb(1.0f, 0.9f, 0.2f), rgb(1.0f, 0.9f, 0.2f)};
    case CrosshairStyle::Cyan: return {rgb(0.2f, 0.95f, 1.0f), rgb(0.2f, 0.95f, 1.0f)};
  }
  // Reached just for a value outside the enumerators, since each named style returns above.
  return {tinted, tinted};
}

std::optional<float> player_hit(Vec3 origin, Vec3 direction, Vec3 centre) {
  const Vec3 d = centre - origin;
  if (glm::dot(d, d) <= 2.25f) return std::nullopt;
  const float t = glm::dot(d, direction);
  if (t <= 0.0f) return std::nullopt;
  const Vec3 off = origin + t * direction - centre;
  const float p2 = glm::dot(off, off);
  if (p2 > 0.5625f) return std::nullopt;
  // Steps back from the closest approach to the front of the sphere. A centre 10 ahead and 0.45
  // off the ray gives p2 = 0.2025, a half chord of 0.6 and a hit at 9.4.
  const float hit = t - std::sqrt(0.5625f - p2);
  // The negated comparison also turns a NaN distance into a miss.
  if (!(hit <= kCrosshairReach)) return std::nullopt;
  return hit;
}

float crosshair_target(std::optional<float> distance) {
  if (!distance) return 0.6f;
  // Distance 10 gives scale 1. Nearer than about 4.4 stays at 1.5, and beyond about 27.8 it equals
  // the 0.6 of an empty view. The floor of 0.01 prevents a division by zero.
  return std::clamp(std::sqrt(10.0f / std::max(*distance, 0.01f)), 0.6f, 1.5f);
}

float ease_crosshair(float current, float target, float dt) {
  // Exponential easing never quite arrives, so the last thousandth is snapped; update_crosshair
  // can then see equal values and stop writing.
  if (std::abs(target - current) < 0.001f) return target;
  // Deriving the step from dt makes the speed independent of frame rate: at 1/60 s it covers about
  // 18% of the gap.
  const float k = 1.0f - std::exp(-12.0f * dt);
  return current + k * (target - current);
}

void update_crosshair(ecs::Res<app::Time<>> time, std::optional<ecs::Res<sim::MapDef>> map,
                      std::optional<ecs::Res<CrosshairStyle>> style,
                      ecs::Query<LocalTeam, ecs::With<LocalPlayer>> local,
                      ecs::Query<const scene::Transform&, ecs::With<PlayerCamera>> cameras,
                      ecs::Query<SightTarget, ecs::With<sim::Player>, ecs::Without<LocalPlayer>, ecs::Without<PlayerCamera>>
                          others,
                      ecs::Query<CrosshairRoot> roots, ecs::Query<CrosshairBar> bars) {
  std::optional<sim::Team> team;
  if (auto me = local.single(); me && me->team) team = *me->team;
  const auto palette = crosshair_palette(style ? **style : CrosshairStyle::TeamTint, team);
  // Colours are written before the camera check, so they follow style and team even when there is
  // no single camera.
  for (CrosshairBar b : bars)
    if (b.stroke.slot < palette.size()) write_background(b.background, palette[b.stroke.slot]);

  auto camera = cameras.single();
  if (!camera) return;
  const Vec3 origin = camera->translation;
  // The camera looks along its local negative Z axis.
  const Vec3 direction = camera->rotation * Vec3(0.0f, 0.0f, -1.0f);
  std::optional<float> nearest;
  if (map) {
    const auto impact = (*map)->grid ? (*map)->grid->ray_impact(origin, direction, kCrosshairReach)
                                     : sim::flat_arena_ray_impact(origin, direction, kCrosshairReach);
    if (impact && impact->distance <= kCrosshairReach) nearest = impact->distance;
  }
  for (SightTarget o : others) {
    if (!(o.health.current > 0.0f)) continue;
    // Starting from the terrain distance means a player behind a wall does not count: with terrain
    // at 8, a player at 12 leaves the nearest at 8.
    if (auto hit = player_hit(origin, direction, o.transform.translation); hit && (!nearest || *hit < *nearest))
      nearest = hit;
  }
  const float target = crosshair_target(nearest);
  for (CrosshairRoot r : roots) {
    const float next = ease_crosshair(r.crosshair.read().scale, target, time->delta_secs());
    // read() inspects the scale without write access, so a settled crosshair leaves both
    // components untouched.
    if (next == r.crosshair.read().scale) continue;
    r.crosshair->scale = next;
    r.transform->scale = Vec2(next, next);
  }
}

}  // namespace brindlemar::client::hud
