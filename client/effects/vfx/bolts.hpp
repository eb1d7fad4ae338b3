#pragma once
// The per-frame life of a dressed projectile: its procedural bolt flickers and stretches along its
// flight, its sparks orbit it, its authored model takes the motion mode's pose and its travelling
// light breathes with the flicker.
#include <optional>
#include <utility>

#include "client/effects/spell_motion/motion_mode.hpp"
#include "client/effects/vfx/overrides.hpp"
#include "client/effects/vfx/components.hpp"
#include "engine/app/time.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/system.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {

// Two unit vectors perpendicular to the unit `d` and to each other, continuous but at d.z = -1.
std::pair<engine::Vec3, engine::Vec3> perpendicular_pair(engine::Vec3 d);

// The unit direction of a velocity; none when it is zero or not finite.
std::optional<engine::Vec3> flight_direction(engine::Vec3 velocity);

// The flicker f, glow pulse g and light factor l of a bolt at time t.
struct BoltSignals {
  float flicker = 1;
  float glow = 1;
  float light = 1;
};
BoltSignals bolt_signals(float phase, float flicker_speed, float t);

struct FlyingBolt {
  using Fields = engine::ecs::Fields<const sim::Velocity&, const engine::ecs::Children&, const BoltFlicker&,
                                     const ProjectileVisual&>;
  const sim::Velocity& velocity;
  const engine::ecs::Children& children;
  const BoltFlicker& flicker;
  const ProjectileVisual& visual;
};

struct BoltPartRow {
  using Fields = engine::ecs::Fields<const BoltPart&, engine::scene::Transform&, VfxLight*>;
  const BoltPart& part;
  engine::ecs::Mut<engine::scene::Transform> transform;
  engine::ecs::Mut<VfxLight> light;
};

// A projectile standing still keeps its parts' last transforms.
void animate_bolts(engine::ecs::Res<engine::app::Time<>> time,
                   std::optional<engine::ecs::Res<spell_motion::MotionMode>> mode,
                   engine::ecs::Query<FlyingBolt, engine::ecs::With<sim::Projectile>> bolts,
                   engine::ecs::Query<BoltPartRow> parts,
                   std::optional<engine::ecs::Res<ArtOverrides>> art);

}  // namespace brindlemar::client::vfx
