#include "engine/audio/plugin.hpp"

#include <spdlog/spdlog.h>

#include "engine/base/log.hpp"

namespace engine::audio {

void drive_audio_output(ecs::ResMut<AudioOutput> output, ecs::Res<app::Time<app::Real>> real) {
  output.bypass_change_detection().advance(real->delta_ns);
}

void play_queued_audio(
    ecs::Query<ecs::Entity, const AudioPlayer&, const PlaybackSettings*, ecs::Without<AudioSink>> players,
    ecs::Res<asset::Assets<AudioSource>> sources, std::optional<ecs::Res<GlobalVolume>> global,
    ecs::ResMut<AudioOutput> output, ecs::Commands cmd) {
  const float global_gain = global ? (*global)->volume.to_linear() : 1.0f;
  for (auto [e, player, settings] : players) {
    const AudioSource* source = sources->get(player.source);
    if (!source) continue;  // still loading
    auto sink = output.bypass_change_detection().mixer().play(*source, settings ? *settings : PlaybackSettings{},
                                                              global_gain);
    if (!sink) {
      ENGINE_WARN("audio: {} cannot be played ({})",
                  player.source.path().empty() ? player.source.id().to_string() : player.source.path(),
                  sink.error());
      cmd.entity(e).insert(AudioSink());
      continue;
    }
    cmd.entity(e).insert(std::move(*sink));
  }
}

void cleanup_finished_audio(ecs::Query<ecs::Entity, const AudioSink&, const PlaybackSettings*> sinks,
                            ecs::Commands cmd) {
  for (auto [e, sink, settings] : sinks) {
    if (!settings || !sink.empty()) continue;
    if (settings->mode == PlaybackMode::Despawn) {
      cmd.entity(e).despawn();
    } else if (settings->mode == PlaybackMode::Remove) {
      cmd.entity(e).remove<AudioPlayer>().remove<PlaybackSettings>().remove<AudioSink>();
    }
  }
}

void AudioPlugin::build(app::App& app) const {
  asset::init_asset<AudioSource>(app);
  app.init_resource<GlobalVolume>();
  app.insert_resource(output == Output::Null ? AudioOutput::null(null_config) : AudioOutput::open_default());
  app.add_systems(app::PostUpdate,
                  app::chain(drive_audio_output, play_queued_audio, cleanup_finished_audio).in_set(AudioPlaybackSet{}));
}

}  // namespace engine::audio
