#pragma once
// Casts, refused casts, hits on actors and projectile bounces and ends, each turned into a one-shot
// sound with its own distance rule.
#include <optional>

#include "client/audio/clips.hpp"
#include "client/audio/listening.hpp"
#include "client/base/content.hpp"
#include "engine/app/time.hpp"
#include "sim/combat_messages.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::audio {

// A cast heard at `distance`: full up to 8 units, then falling to 0.15 at 30.
float cast_volume(float distance);
// A bounce or projectile end at ground `distance`: none from 20 units, full below 5.
std::optional<float> world_falloff(float distance);

// The own player's last sound, to keep a held button from becoming a buzz.
struct LastOwnSound {
  std::optional<float> at;
};

struct CombatSoundInputs {
  using Fields = engine::ecs::Fields<engine::ecs::Res<AudioAssets>, engine::ecs::Res<LoadedContent>, ListenerQuery,
                                     LocalQuery, ClassQuery>;
  engine::ecs::Res<AudioAssets> assets;
  engine::ecs::Res<LoadedContent> content;
  ListenerQuery cameras;
  LocalQuery locals;
  ClassQuery classes;
};

void cast_sounds(engine::ecs::MessageReader<sim::SpellCast> casts, CombatSoundInputs in,
                 engine::ecs::Res<engine::app::Time<>> time, engine::ecs::Local<LastOwnSound> last,
                 engine::ecs::Commands cmd);
void cast_failed_sounds(engine::ecs::MessageReader<sim::CastFailed> failures, engine::ecs::Res<AudioAssets> assets,
                        LocalQuery locals, engine::ecs::Res<engine::app::Time<>> time,
                        engine::ecs::Local<LastOwnSound> last, engine::ecs::Commands cmd);
// A periodic tick of a status effect is not heard; such a hit is known by the PeriodicHit it came from.
void impact_sounds(engine::ecs::MessageReader<sim::SpellHit> hits, engine::ecs::MessageReader<sim::PeriodicHit> ticks,
                   CombatSoundInputs in, engine::ecs::Commands cmd);
void world_impact_sounds(engine::ecs::MessageReader<sim::SpellBounce> bounces,
                         engine::ecs::MessageReader<sim::SpellEnded> ends, CombatSoundInputs in,
                         engine::ecs::Commands cmd);

}  // namespace brindlemar::client::audio
