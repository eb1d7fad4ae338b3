/*
 * Turns casts, refused casts, hits, bounces and projectile ends into one-shot sounds. Each system
 * reads its messages, drops what the listener should not hear, looks up a clip through the
 * caster's class and spell slot where the sound depends on the spell, and plays it. Casts and
 * world impacts are first gathered as ranked entries and cut to a per-frame cap, while hits on
 * actors and refused casts play as they are read. A system that gives up early clears its readers,
 * so the skipped messages are not played late in a later frame.
 */
#include "client/audio/combat_sounds.hpp"

#include <algorithm>
#include <vector>

namespace brindlemar::client::audio {

using namespace engine;

namespace {

constexpr float kOwnRateLimit = 0.45f;
constexpr float kCastCutOff = 35.0f;
constexpr float kHitCutOff = 20.0f;
constexpr float kOwnVolume = 0.8f;
constexpr float kOtherVolume = 0.35f;
constexpr std::size_t kCastsPerFrame = 2;
constexpr std::size_t kWorldImpactsPerFrame = 3;

// The key is both the sort key and the source of the volume: casts store a distance and pass it
// through cast_volume when played, while world impacts store the finished volume.
struct Heard {
  float key;  // distance or volume, by what the system ranks
  Clip clip;
};

// Starts a new window unless the last own sound is too recent.
bool own_window_open(LastOwnSound& last, float now) {
  // A refused call leaves the old time in place, so a held button still sounds at intervals
  // instead of pushing its own window ahead forever. Calls at 0, 0.2, 0.4 and 0.5 seconds sound at
  // 0 and 0.5.
  if (last.at && now - *last.at < kOwnRateLimit) return false;
  last.at = now;
  return true;
}

// A plain less-than is not a valid sort order once a NaN is among the keys; strong_order ranks
// every float, so the sorts below stay well defined.
bool total_less(float a, float b) { return std::strong_order(a, b) < 0; }

}  // namespace

float cast_volume(float distance) {
  if (distance <= 8.0f) return 1.0f;
  // The fade spans 22 units, from 8 to 30: at 19 units the fraction is 11 / 22 = 0.5 and the
  // volume 1 - 0.425 = 0.575. The clamp holds 0.15 from 30 units on to the cast cut-off at 35.
  return 1.0f - 0.85f * std::min(1.0f, std::max(0.0f, (distance - 8.0f) / 22.0f));
}

std::optional<float> world_falloff(float distance) {
  // Written as a negated less-than so that a NaN distance also yields none.
  if (!(distance < kHitCutOff)) return std::nullopt;
  // The slope is still above 1 at 5 units (1.5 * 0.75 = 1.125), so the cap keeps the volume full
  // until about 6.7 units and there is no step at 5. At 10 units the result is 0.75.
  const float f = distance < 5.0f ? 1.0f : std::min(1.0f, 1.5f * (1.0f - distance / kHitCutOff));
  if (!(f > 0.0f)) return std::nullopt;
  return f;
}

void cast_sounds(ecs::MessageReader<sim::SpellCast> casts, CombatSoundInputs in, ecs::Res<app::Time<>> time,
                 ecs::Local<LastOwnSound> last, ecs::Commands cmd) {
  const auto ear = listener(in.cameras);
  if (!ear) {
    casts.clear();
    return;
  }
  const auto local = local_player(in.locals);
  const float now = time->elapsed_secs();
  std::vector<Heard> kept;
  for (const sim::SpellCast& cast : casts.read()) {
    // Only the local player's casts are rate limited. The window opens here, before the distance
    // and clip checks, so an own cast dropped by those still uses it up.
    if (local && cast.caster == *local && !own_window_open(*last, now)) continue;
    const float d = distance_3d(cast.origin, *ear);
    if (d > kCastCutOff) continue;
    // A spell that cannot be found does not end the cast's sound: the lookup goes on without a
    // name of its own, with cast_firebolt as the other argument.
    const data::SpellDef* spell = spell_of(in.content->content, in.classes, cast.caster, cast.spell);
    auto clip = in.assets->spell_clip(spell ? spell->cast_sound : std::nullopt, "cast_firebolt");
    if (!clip) continue;
    kept.push_back({d, *clip});
  }
  // Nearest first, with equal distances kept in message order. Casts at 12, 3 and 20 units leave
  // those at 3 and 12. Distance ranks better than volume here, since the volume is flat below 8
  // and beyond 30 units.
  std::stable_sort(kept.begin(), kept.end(), [](const Heard& a, const Heard& b) { return total_less(a.key, b.key); });
  if (kept.size() > kCastsPerFrame) kept.resize(kCastsPerFrame);
  for (const Heard& h : kept) play_one_shot(cmd, h.clip, cast_volume(h.key));
}

void cast_failed_sounds(ecs::MessageReader<sim::CastFailed> failures, ecs::Res<AudioAssets> assets, LocalQuery locals,
                        ecs::Res<app::Time<>> time, ecs::Local<LastOwnSound> last, ecs::Commands cmd) {
  const auto local = local_player(locals);
  if (!local) {
    failures.clear();
    return;
  }
  const float now = time->elapsed_secs();
  for (const sim::CastFailed& failed : failures.read()) {
    // The caster test must come first: own_window_open records the time, so another actor's
    // failure would otherwise use up the local player's window.
    if (failed.caster != *local || !own_window_open(*last, now)) continue;
    play_one_shot(cmd, assets->get("no_cast"), kOwnVolume);
  }
}

void impact_sounds(ecs::MessageReader<sim::SpellHit> hits, ecs::MessageReader<sim::PeriodicHit> ticks,
                   CombatSoundInputs in, ecs::Commands cmd) {
  // Ticks are matched one for one by victim and place: the hit they became carries no direction.
  std::vector<std::pair<Entity, Vec3>> unmatched_ticks;
  for (const sim::PeriodicHit& tick : ticks.read()) unmatched_ticks.emplace_back(tick.target, tick.point);
  // Each match removes its tick from the list, so equal ticks silence only as many hits as there
  // are ticks: two ticks and three identical hits leave one hit heard. The point is compared
  // exactly, so the hit must carry the very position of its tick.
  const auto is_tick = [&](const sim::SpellHit& hit) {
    // A hit with a direction or an identity is a direct one and must not use up a tick entry.
    if (hit.direction != Vec3(0.0f) || hit.identity) return false;
    auto it = std::find(unmatched_ticks.begin(), unmatched_ticks.end(), std::pair{hit.target, hit.point});
    if (it == unmatched_ticks.end()) return false;
    unmatched_ticks.erase(it);
    return true;
  };

  const auto local = local_player(in.locals);
  const auto ear = listener(in.cameras);
  for (const sim::SpellHit& hit : hits.read()) {
    // Being hit plays at full volume without a distance test, so it is heard even when there is no
    // single listener.
    if (local && hit.target == *local) {
      play_one_shot(cmd, in.assets->get("damage_taken"), 1.0f);
      continue;
    }
    if (is_tick(hit)) continue;
    float volume = kOwnVolume;
    // The local player's own hits are heard at any distance. Others need a listener within 20
    // units, measured in three dimensions, and play at a flat 0.35 without fading.
    if (!(local && hit.attacker == *local)) {
      if (!ear || distance_3d(hit.point, *ear) > kHitCutOff) continue;
      volume = kOtherVolume;
    }
    const data::SpellDef* spell = spell_of(in.content->content, in.classes, hit.attacker, hit.spell);
    play_one_shot(cmd, in.assets->spell_clip(spell ? spell->hit_sound : std::nullopt, "impact_hit"), volume);
  }
}

void world_impact_sounds(ecs::MessageReader<sim::SpellBounce> bounces, ecs::MessageReader<sim::SpellEnded> ends,
                         CombatSoundInputs in, ecs::Commands cmd) {
  const auto ear = listener(in.cameras);
  if (!ear) {
    bounces.clear();
    ends.clear();
    return;
  }
  const auto local = local_player(in.locals);
  // With no single local player, every owner gets the quieter base.
  const auto base = [&](Entity owner) { return local && owner == *local ? kOwnVolume : kOtherVolume; };
  std::vector<Heard> kept;
  for (const sim::SpellBounce& b : bounces.read()) {
    // A projectile skidding flat along the ground makes no bounce sound.
    if (b.direction.y == 0.0f || (b.direction.x == 0.0f && b.direction.z == 0.0f)) continue;
    const auto falloff = world_falloff(ground_distance(b.point, *ear));
    if (!falloff) continue;
    const data::SpellDef* spell = spell_of(in.content->content, in.classes, b.owner, b.spell);
    // Unlike hits on actors, a bounce or end has no substitute clip: a spell that names no sound
    // stays silent.
    if (!spell || !spell->bounce_sound) continue;
    auto clip = in.assets->get(*spell->bounce_sound);
    if (!clip) continue;
    // Ranking by final volume favours the local player's own spells: an own bounce at 10 units
    // scores 0.8 * 0.75 = 0.6 and beats another's at 3 units with 0.35.
    kept.push_back({base(b.owner) * *falloff, *clip});
  }
  for (const sim::SpellEnded& end : ends.read()) {
    if (end.silent || !end.owner) continue;
    const auto falloff = world_falloff(ground_distance(end.position, *ear));
    if (!falloff) continue;
    const data::SpellDef* spell = spell_of(in.content->content, in.classes, *end.owner, end.spell);
    if (!spell || !spell->hit_sound) continue;
    auto clip = in.assets->get(*spell->hit_sound);
    if (!clip) continue;
    kept.push_back({base(*end.owner) * *falloff, *clip});
  }
  // The swapped arguments sort loudest first. Bounces and ends share the one cap of three, and at
  // equal volume bounces win because they were added first and the sort is stable.
  std::stable_sort(kept.begin(), kept.end(), [](const Heard& a, const Heard& b) { return total_less(b.key, a.key); });
  if (kept.size() > kWorldImpactsPerFrame) kept.resize(kWorldImpactsPerFrame);
  for (const Heard& h : kept) play_one_shot(cmd, h.clip, h.key);
}

}  // namespace brindlemar::client::audio
