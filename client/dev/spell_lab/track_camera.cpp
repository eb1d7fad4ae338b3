// The projectile tracking camera: it follows the named projectile and, once its death cue is seen,
// stays on the point where it died.
#include <cmath>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/spell_lab/config.hpp"
#include "client/dev/spell_lab/lab_state.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/systems.hpp"
#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_lab {

using namespace engine;

namespace {

struct Flying {
  using Fields = ecs::Fields<ecs::Entity, const sim::Projectile&, const scene::Transform&>;
  ecs::Entity entity;
  const sim::Projectile& projectile;
  const scene::Transform& transform;
};

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Picks the focus by priority: a remembered death point first, then a living projectile, then the
// place where the spell ended. With none of these the focus of an earlier call stays in use.
void track_projectile_camera(ecs::World& world) {
  if (!world.resource<SpellLabConfig>().track_projectile) return;
  auto caster = ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(world).single();
  if (!caster) return;
  const auto slot = static_cast<std::uint8_t>(world.resource<SelectedSpell>().value);
  auto& memory = world.resource<LabMemory>();
  auto& focus = world.resource<ProjectileReviewFocus>().focus;

  if (auto* deaths = world.messages<sim::ProjectileDeathCue>())
    for (const auto& cue : deaths->read(memory.track_death))
      if (!memory.track_end && cue.owner == *caster && cue.spell == slot) memory.track_end = cue.position;
  auto* ended = world.messages<sim::SpellEnded>();
  if (memory.track_end) {
    // Skips the end events without using them, so old ones cannot be taken up later as if new.
    if (ended) ended->mark_read(memory.track_ended);
    focus = memory.track_end;
  } else {
    // Only a fallback: a matching projectile still in flight overwrites this focus just below.
    if (ended)
      for (const auto& end : ended->read(memory.track_ended))
        if (end.owner == *caster && end.spell == slot) focus = end.position;
    for (auto p : ecs::query<Flying, ecs::Without<PlayerCamera>>(world))
      if (p.projectile.owner == *caster && p.projectile.spell == slot) {
        focus = p.transform.translation;
        break;  // query order is ascending entity order: the lowest wins
      }
  }
  // Without a usable focus the camera keeps its transform; a NaN or infinite position would
  // otherwise spread into it.
  if (!focus || !finite(*focus)) return;
  // For a focus at (2, 1, 0) the eye is at (2, 4, 7) and looks at (2, 1.9, 0), slightly above the
  // projectile.
  const Vec3 eye = *focus + Vec3(0.0f, 3.0f, 7.0f);
  for (auto camera : ecs::query<scene::Transform&, ecs::With<PlayerCamera>>(world))
    *camera = scene::Transform::from_translation(eye).looking_at(*focus + Vec3(0.0f, 0.9f, 0.0f), Vec3(0, 1, 0));
}

}  // namespace brindlemar::client::spell_lab
