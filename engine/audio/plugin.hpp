#pragma once
// The audio plugin: the source asset type, the output, the global volume and the playback systems.
//
//   app.add_plugins(audio::AudioPlugin{});
//   cmd.spawn(AudioPlayer{clip}, PlaybackSettings{.mode = PlaybackMode::Despawn,
//                                                 .volume = Volume::linear(0.35f)});
//   app.add_systems(PostUpdate, system(record_started).after(AudioPlaybackSet{}));
#include <cstdint>
#include <optional>

#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/audio/output.hpp"
#include "engine/audio/playback.hpp"

namespace engine::audio {

// PostUpdate: feed and advance the output, start queued players, clean up finished ones.
struct AudioPlaybackSet : app::SystemSet {};

struct AudioPlugin {
  enum class Output : std::uint8_t {
    Device,  // the system's default output device, falling back to a null device
    Null,    // no device: sounds still progress with real time
  };
  Output output = Output::Device;
  MixerConfig null_config{};  // rate and channels of a null device

  void build(app::App& app) const;
};

// Keeps the mixer fed; on a null device also renders the real time that passed.
void drive_audio_output(ecs::ResMut<AudioOutput> output, ecs::Res<app::Time<app::Real>> real);
// Gives every player whose source has loaded a sink. Sources that do not decode get an empty sink
// (with a warning), so their players are cleaned up like finished ones.
void play_queued_audio(
    ecs::Query<ecs::Entity, const AudioPlayer&, const PlaybackSettings*, ecs::Without<AudioSink>> players,
    ecs::Res<asset::Assets<AudioSource>> sources, std::optional<ecs::Res<GlobalVolume>> global,
    ecs::ResMut<AudioOutput> output, ecs::Commands cmd);
// Despawns or strips players in Despawn or Remove mode whose sink is empty.
void cleanup_finished_audio(ecs::Query<ecs::Entity, const AudioSink&, const PlaybackSettings*> sinks,
                            ecs::Commands cmd);

}  // namespace engine::audio
