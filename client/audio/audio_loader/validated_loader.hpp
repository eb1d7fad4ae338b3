#pragma once
// The only loader of sound files: keeps a file's bytes as the clip only once a decoder accepts them,
// so a broken file never reaches playback; and the clean-up of players left waiting for such a clip.
#include <span>
#include <string>
#include <vector>

#include "engine/asset/server.hpp"
#include "engine/audio/playback.hpp"
#include "engine/audio/source.hpp"
#include "engine/ecs/ecs.hpp"

namespace brindlemar::client::audio_loader {

struct ValidatedAudioLoader {
  using Asset = engine::audio::AudioSource;
  struct Settings {};
  std::vector<std::string> extensions() const { return {"wav", "oga", "ogg", "spx"}; }
  // Warns "audio clip <path> skipped: not decodable (<why>)" and fails the load when no decoder opens.
  engine::asset::LoadResult<Asset> load(std::span<const std::uint8_t> bytes, const Settings&,
                                        engine::asset::LoadContext& ctx) const;
};

// Players whose clip failed to load would wait for a sink forever: despawn them unplayed.
void despawn_failed_players(
    engine::ecs::Query<engine::ecs::Entity, const engine::audio::AudioPlayer&,
                       engine::ecs::Without<engine::audio::AudioSink>>
        players,
    engine::ecs::Res<engine::asset::AssetServer> server, engine::ecs::Commands cmd);

}  // namespace brindlemar::client::audio_loader
