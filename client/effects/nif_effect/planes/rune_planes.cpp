/*
 * Turns placed and firing runes into effect instances, which it spawns through commands and leaves
 * to the later systems to build and play. A newly added rune gets a plane attached to its own
 * entity, so the plane follows the rune and is released once the rune's transform is gone. Firing
 * runes are first reduced to pairs of spell and position, whichever source reported them, and then
 * become bursts at fixed points. An effect that was not loaded means nothing is spawned.
 */
#include "client/effects/nif_effect/planes/rune_planes.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "client/effects/nif_effect/placement.hpp"

namespace brindlemar::client::nif_effect::planes {

namespace ecs = engine::ecs;
namespace scene = engine::scene;
using engine::Vec3;

namespace {
constexpr std::array<std::uint16_t, 6> kBurstRunes = {93, 94, 239, 277, 278, 291};
constexpr std::string_view kBurstEffect = "fire_orb_i";
constexpr float kHover = 0.125f;

struct Trigger {
  std::uint16_t spell;
  Vec3 position;
};
}  // namespace

EffectHandle plane_effect(const NifEffects& effects, std::uint16_t rune_spell, std::optional<sim::Team> team) {
  // The team must match exactly, with no fallback: a rune with a team but no entry for it gets
  // null rather than the neutral plane.
  for (const RunePlaneEffect& p : effects.rune_planes)
    if (p.rune == rune_spell && p.team == team) return p.effect;
  return nullptr;
}

bool bursts(std::uint16_t rune_spell) {
  return std::find(kBurstRunes.begin(), kBurstRunes.end(), rune_spell) != kBurstRunes.end();
}

void spawn_placed_runes(ecs::Commands commands, ecs::Res<NifEffects> effects,
                        ecs::Query<NewRune, ecs::Added<sim::PlacedRune>> runes) {
  for (auto r : runes) {
    // The plane table speaks of rune spell numbers, which a rune carries as its reference spell; its
    // `spell` is the caster's spell-book slot.
    if (!r.rune.reference_spell) continue;
    EffectHandle effect =
        plane_effect(*effects, *r.rune.reference_spell, r.team ? std::optional(*r.team) : std::nullopt);
    if (!effect) continue;
    // The rune's +Z axis, passed negated: an unrotated rune gives f = (0, 0, 1) and so the heading
    // (0, -1), the same one the bursts use.
    const Vec3 f = r.at.rotation * Vec3(0.0f, 0.0f, 1.0f);
    commands.spawn(facing(std::move(effect), {EffectAnchor::Attached{Vec3(0.0f, kHover, 0.0f), r.entity}}, -f.x, -f.z),
                   scene::Transform{}, scene::Visibility::Inherited);
  }
}

void spawn_rune_triggers(ecs::Commands commands, ecs::Res<NifEffects> effects, TriggerReports reports) {
  std::vector<Trigger> triggers;
  // One source is read per run, so a trigger known to both the simulation and the server would not
  // burst twice.
  if (!reports.online.is_empty()) {
    if (reports.server)
      for (const net::RuneTriggerCue& cue : reports.server->read())
        if (cue.is_valid()) triggers.push_back({cue.spell, cue.position});
  } else if (reports.local) {
    for (const sim::RuneTriggered& fired : reports.local->read())
      if (fired.reference_spell) triggers.push_back({*fired.reference_spell, fired.position});
  }
  if (triggers.empty()) return;
  // The spell's one-shot explosion, which ends with its lifetime; its flight loops for ever and
  // would leave every burst playing.
  EffectHandle burst;
  for (const SpellEffect& d : effects->deaths)
    if (d.spell == kBurstEffect) {
      burst = d.effect;
      break;
    }
  if (!burst) return;
  for (const Trigger& t : triggers) {
    // A NaN or infinite position would otherwise spread into the matrices of the instance and its
    // particles.
    if (!std::isfinite(t.position.x) || !std::isfinite(t.position.y) || !std::isfinite(t.position.z)) continue;
    if (!bursts(t.spell)) continue;
    commands.spawn(facing(burst, {EffectAnchor::Fixed{t.position + Vec3(0.0f, kHover, 0.0f)}}, 0.0f, -1.0f),
                   scene::Transform{}, scene::Visibility::Inherited);
  }
}

}  // namespace brindlemar::client::nif_effect::planes
