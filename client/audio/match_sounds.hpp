#pragma once
// Sounds that follow match state rather than single messages: deaths and respawns, capture rolls, a
// Nexus falling, the end of the match, the ambient loop, and the ducking while the death view shows.
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>

#include "client/audio/clips.hpp"
#include "client/audio/listening.hpp"
#include "client/camera/death_view.hpp"
#include "sim/components.hpp"
#include "sim/nodes.hpp"
#include "sim/pools.hpp"

namespace brindlemar::client::audio {

// Resource: per match, what the sounds last saw.
struct AudioTracking {
  std::map<Entity, bool> remote_dead;
  std::map<std::uint8_t, std::uint8_t> node_bias;  // by the Nexus's team tag
  bool local_dead = false;
  bool match_end_played = false;
};

// On the local death scream's player: never ducked.
struct DeathScream {};
struct AmbientLoop {};

// "female_death1" for a class whose avatar is the female model, else "male_death1".
std::string_view scream_of(std::optional<sim::ClassKind> kind);
// A remote death at ground `distance`: full below 16 units, none from 64.
std::optional<float> remote_scream_volume(float distance);
// How loud everything but the local scream plays in a death view phase.
float ducking_factor(std::optional<std::uint8_t> phase);

void reset_tracking(engine::ecs::ResMut<AudioTracking> tracking);
void start_ambient(engine::ecs::Res<AudioAssets> assets, engine::ecs::Commands cmd);

struct LocalRow {
  using Fields = engine::ecs::Fields<Entity, const sim::Team*, const sim::ClassKind*, engine::ecs::Has<sim::Respawning>>;
  Entity entity;
  const sim::Team* team;
  const sim::ClassKind* class_kind;
  bool respawning;
};
using LocalRows = engine::ecs::Query<LocalRow, engine::ecs::With<LocalPlayer>>;

struct RemoteRow {
  using Fields = engine::ecs::Fields<Entity, const sim::Health&, const engine::scene::Transform&, const sim::ClassKind*>;
  Entity entity;
  const sim::Health& health;
  const engine::scene::Transform& transform;
  const sim::ClassKind* class_kind;
};
using RemoteRows = engine::ecs::Query<RemoteRow, engine::ecs::With<sim::Player>, engine::ecs::Without<LocalPlayer>>;

void death_respawn_sounds(LocalRows locals, engine::ecs::Res<AudioAssets> assets,
                          engine::ecs::ResMut<AudioTracking> tracking, engine::ecs::Commands cmd);
void remote_death_sounds(RemoteRows remotes, ListenerQuery cameras, engine::ecs::Res<AudioAssets> assets,
                         engine::ecs::ResMut<AudioTracking> tracking,
                         engine::ecs::Local<std::map<Entity, bool>> scratch, engine::ecs::Commands cmd);
void bias_outcome_sounds(engine::ecs::MessageReader<sim::BiasOutcome> outcomes, LocalQuery locals,
                         engine::ecs::Res<AudioAssets> assets, engine::ecs::Commands cmd);
void pool_bias_outcome_sounds(engine::ecs::MessageReader<sim::PoolBiasOutcome> outcomes, LocalQuery locals,
                              engine::ecs::Res<AudioAssets> assets, engine::ecs::Commands cmd);
void node_destroyed_sounds(engine::ecs::Query<const sim::BiasNode&> nodes, engine::ecs::Res<AudioAssets> assets,
                           engine::ecs::ResMut<AudioTracking> tracking, engine::ecs::Commands cmd);
void match_end_sounds(engine::ecs::Res<sim::MatchState> match, LocalRows locals, engine::ecs::Res<AudioAssets> assets,
                      engine::ecs::ResMut<AudioTracking> tracking, engine::ecs::Commands cmd);
// Last stage of every frame: every sink but the local scream at factor x global x its own volume.
void death_audio(engine::ecs::Query<const engine::audio::AudioSink&, const engine::audio::PlaybackSettings*,
                                    engine::ecs::Without<DeathScream>>
                     sinks,
                 std::optional<engine::ecs::Res<DeathView>> view,
                 engine::ecs::Res<engine::audio::GlobalVolume> global);

}  // namespace brindlemar::client::audio
