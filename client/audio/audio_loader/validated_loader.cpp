/*
 * Turns the bytes of a sound file into a clip, or into a warning and a load error when they cannot
 * be decoded. That error marks the clip as failed, which despawn_failed_players looks for among
 * players that have no sink yet.
 */
#include "client/audio/audio_loader/validated_loader.hpp"

#include "engine/base/log.hpp"

namespace brindlemar::client::audio_loader {

engine::asset::LoadResult<engine::audio::AudioSource> ValidatedAudioLoader::load(std::span<const std::uint8_t> bytes,
                                                                 const Settings&, engine::asset::LoadContext& ctx) const {
  auto source = engine::audio::AudioSource::from_bytes(engine::audio::Bytes(bytes.begin(), bytes.end()));
  if (!source) {
    const std::string path = ctx.path().to_string();
    ENGINE_WARN("audio clip {} skipped: not decodable ({})", path, source.error());
    return engine::asset::LoadError{fmt::format("not decodable: {}", source.error()), true};
  }
  return std::move(*source);
}

void despawn_failed_players(
    engine::ecs::Query<engine::ecs::Entity, const engine::audio::AudioPlayer&, engine::ecs::Without<engine::audio::AudioSink>> players,
    engine::ecs::Res<engine::asset::AssetServer> server, engine::ecs::Commands cmd) {
  for (auto [e, player] : players) {
    // The state can be empty, and a clip may still be loading; in both cases the player is kept
    // and looked at again on the next run.
    const auto state = server->load_state(player.source);
    if (state && state->is_failed()) cmd.entity(e).despawn();
  }
}

}  // namespace brindlemar::client::audio_loader
