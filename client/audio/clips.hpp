#pragma once
// The clip table: every sound the game can play, by name, resolved once at start against the
// developer tree's audio folder; and play_one_shot, the one way an event sound is played.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/dev_assets.hpp"
#include "data/content.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/playback.hpp"
#include "engine/ecs/ecs.hpp"

namespace brindlemar::client::audio {

using Clip = engine::asset::Handle<engine::audio::AudioSource>;

// One row of the table: the clip's name and the file stem used when the name's own file is missing.
struct ClipEntry {
  std::string name;
  std::string fallback;
  bool operator==(const ClipEntry&) const = default;
};

// The built-in rows, the generic cast and hit sounds, then each spell's cast, hit and bounce stems in
// content order. Names may repeat; the first row of a name decides.
std::vector<ClipEntry> clip_table(const data::GameContent& content);

// Resource.
struct AudioAssets {
  std::map<std::string, Clip, std::less<>> clips;
  std::map<std::string, std::string, std::less<>> paths;  // name -> "dev://audio/<stem>.<ext>"
  std::set<std::string, std::less<>> authored;           // names whose own file was found

  std::optional<Clip> get(std::string_view name) const;
  // The primary's clip when it has one, else the fallback name's.
  std::optional<Clip> spell_clip(const std::optional<std::string>& primary, std::string_view fallback) const;
};

struct Resolution {
  AudioAssets assets;
  std::string summary;  // the start-up line
};

// Requests every clip found for the table (each name once) from `server`.
Resolution resolve_clips(const std::vector<ClipEntry>& table, const DevAssets& dev,
                         const engine::asset::AssetServer& server);

// Despawned when the sound ends; never spatial.
engine::audio::PlaybackSettings one_shot(float volume);
engine::audio::PlaybackSettings looping(float volume);

// Spawns a one-shot player at `volume`; nothing without a clip.
void play_one_shot(engine::ecs::Commands& cmd, const std::optional<Clip>& clip, float volume);

}  // namespace brindlemar::client::audio
