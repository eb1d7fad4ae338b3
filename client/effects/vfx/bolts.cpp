/*
 * Poses the child parts of flying projectiles from the elapsed time, the bolt's own phase and its
 * spell look. animate_bolts turns the velocity into a direction, derives the flicker signals and
 * an orbit plane from it and the clock, then sets each part by its role. The motion is computed
 * afresh from the time each frame, so no animation state builds up between frames.
 */
#include "client/effects/vfx/bolts.hpp"

#include <cmath>
#include <numbers>
#include <string>

#include "client/effects/spell_motion_dispatch/projectile_pose.hpp"
#include "client/effects/vfx/projectile_visual.hpp"
#include "client/effects/vfx/spell_looks.hpp"

namespace brindlemar::client::vfx {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Quat;
using engine::Vec3;

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

template <typename T>
void write_if_changed(ecs::Mut<T>& target, const T& value) {
  if (!(target.read() == value)) *target = value;
}

}  // namespace

// Needs a unit d. Giving s the sign of d.z keeps the size of s + d.z at 1 or more, so the division
// cannot blow up. For d = (0, 0, 1), a is -0.5 and the pair is (1, 0, 0) and (0, 1, 0).
std::pair<Vec3, Vec3> perpendicular_pair(Vec3 d) {
  const float s = d.z < 0.0f ? -1.0f : 1.0f;
  const float a = -1.0f / (s + d.z);
  return {Vec3(1.0f + s * a * d.x * d.x, s * a * d.x * d.y, -s * d.x), Vec3(a * d.x * d.y, s + a * d.y * d.y, -d.y)};
}

std::optional<Vec3> flight_direction(Vec3 velocity) {
  const float speed = glm::length(velocity);
  // Written as a negated comparison so that a NaN speed is refused along with zero; the second
  // test refuses infinity.
  if (!(speed > 0.0f) || !std::isfinite(speed)) return std::nullopt;
  return velocity / speed;
}

// The flicker stays within 0.75 to 1.01, the glow within 0.70 to 1.00 and the light within about
// 1.01 to 1.10. The phase keeps bolts with different phases out of step.
BoltSignals bolt_signals(float p, float k, float t) {
  const float s1 = std::sin(p + 37.0f * k * t);
  const float s2 = std::sin(2.3f * p + 61.0f * k * t);
  const float s3 = std::sin(1.7f * p + 29.0f * k * t);
  const float f = 0.88f + 0.08f * s1 + 0.05f * s2;
  return {f, 0.85f + 0.15f * s3, 0.75f + 0.35f * f};
}

void animate_bolts(ecs::Res<engine::app::Time<>> time, std::optional<ecs::Res<spell_motion::MotionMode>> mode,
                   ecs::Query<FlyingBolt, ecs::With<sim::Projectile>> bolts, ecs::Query<BoltPartRow> parts,
                   std::optional<ecs::Res<ArtOverrides>> art) {
  const float t = time->elapsed_secs();
  const std::optional<spell_motion::MotionMode> chosen = mode ? std::optional(**mode) : std::nullopt;
  for (auto b : bolts) {
    const std::optional<Vec3> d = flight_direction(b.velocity.value);
    if (!d) continue;
    const SpellLook& look = visual_look(b.visual, art ? &art->get() : nullptr);
    const Quat heading = scene::Transform{}.looking_at(*d).rotation;
    const float p = b.flicker.phase;
    const float k = look.flicker_speed;
    const BoltSignals sig = bolt_signals(p, k, t);
    const auto [b1, b2] = perpendicular_pair(*d);
    const std::string model_id = b.visual.model_id.value_or(std::string());
    const bool light = projectile_has_travelling_light(b.visual.model_id);
    for (ecs::Entity child : b.children) {
      auto row = parts.get(child);
      if (!row) continue;
      // Starts from the current transform, so whatever a role does not set is kept, such as the
      // core's translation or a spark's rotation.
      scene::Transform at = row->transform.read();
      switch (row->part.role) {
        case BoltPart::Core: {
          const float w = sig.flicker * look.bolt_core_width;
          at.rotation = heading;
          // The length is a multiple of the flickering width, so the bolt keeps its proportions as
          // it pulses.
          at.scale = Vec3(w, w, w * look.bolt_core_length);
          break;
        }
        case BoltPart::Glow: {
          const float w = sig.glow * look.bolt_glow_width;
          at.rotation = heading;
          at.scale = Vec3(w, w, w * look.bolt_glow_length);
          break;
        }
        case BoltPart::Spark: {
          const float i = static_cast<float>(row->part.index);
          // At least 1, so a look with no sparks cannot cause a division by zero below. With four
          // sparks, neighbours sit a quarter turn apart.
          const float n = static_cast<float>(std::max(look.spark_count, 1u));
          const float theta = p + look.spark_orbit_speed * t + (kTwoPi / n) * i;
          at.translation = look.spark_radius * (b1 * std::cos(theta) + b2 * std::sin(theta));
          at.scale = Vec3(look.spark_size * (0.85f + 0.15f * std::sin(p + 11.0f * k * t + 1.9f * i)));
          break;
        }
        case BoltPart::Model:
          at = spell_motion_dispatch::projectile_model_pose(
              model_id, spell_motion_dispatch::projectile_mode_for(model_id, chosen), t, p, heading);
          break;
        // A part with another role keeps its transform but still reaches the light update below.
        default:
          break;
      }
      write_if_changed(row->transform, at);
      if (light && row->light) {
        const float intensity = sig.light * look.bolt_light_intensity;
        if (row->light.read().intensity != intensity) row->light->intensity = intensity;
      }
    }
  }
}

}  // namespace brindlemar::client::vfx
