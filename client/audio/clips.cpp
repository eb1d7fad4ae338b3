/*
 * Builds the list of sound names, matches each with a file and plays the result. clip_table puts
 * the built-in rows before those of the spells, resolve_clips requests a clip for each name that
 * has a file or a fallback file, and the lookups in AudioAssets hand those clips to play_one_shot.
 * A name with no file is left out of the maps, so it ends as an empty optional and plays nothing.
 */
#include "client/audio/clips.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace brindlemar::client::audio {

using namespace engine;
namespace ea = engine::audio;

namespace {

// Name, then the stem played when the name's own file is missing.
constexpr std::pair<const char*, const char*> kBuiltIn[] = {
    {"damage_taken", "impact_hit"},
    {"male_death1", "death"},
    {"female_death1", "male_death1"},
    {"livegiving_success", "respawn"},
    {"prayer", "bias_success"},
    {"no_cast", "bias_fail"},
    {"shrine_destroyed", "node_destroyed"},
    {"menu_click", "ui_click"},
    {"low_volume_menu_click", "ui_hover"},
    {"victory", "victory"},
    {"defeat", "defeat"},
    {"ambient_loop", "ambient_loop"},
    {"lobby_music", "lobby_music"},
    {"results_music", "results_music"},
    {"cast_firebolt", "cast_firebolt"},
    {"impact_hit", "impact_hit"},
};

std::string joined_or_none(const std::vector<std::string>& names) {
  return names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
}

}  // namespace

std::vector<ClipEntry> clip_table(const data::GameContent& content) {
  std::vector<ClipEntry> table;
  for (const auto& [name, fallback] : kBuiltIn) table.push_back({name, fallback});
  for (const data::ClassDef& c : content.classes) {
    for (const data::SpellDef& s : c.spells) {
      if (s.cast_sound) table.push_back({*s.cast_sound, "cast_firebolt"});
      if (s.hit_sound) table.push_back({*s.hit_sound, "impact_hit"});
      // A bounce sound is its own fallback, so without its file it stays silent, whereas cast and
      // hit sounds fall back to a generic one.
      if (s.bounce_sound) table.push_back({*s.bounce_sound, *s.bounce_sound});
    }
  }
  return table;
}

std::optional<Clip> AudioAssets::get(std::string_view name) const {
  if (auto it = clips.find(name); it != clips.end()) return it->second;
  return std::nullopt;
}

std::optional<Clip> AudioAssets::spell_clip(const std::optional<std::string>& primary,
                                            std::string_view fallback) const {
  // A primary that is named but has no clip falls through to the fallback name, just like one that
  // is not set.
  if (primary)
    if (auto clip = get(*primary)) return clip;
  return get(fallback);
}

Resolution resolve_clips(const std::vector<ClipEntry>& table, const DevAssets& dev, const asset::AssetServer& server) {
  Resolution out;
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> via_fallback;
  std::vector<std::string> silent;
  for (const ClipEntry& entry : table) {
    // The first row of a name wins. A spell whose cast sound is "impact_hit" adds a second row for
    // it, which is skipped because the built-in row came first.
    if (!seen.insert(entry.name).second) continue;
    std::optional<std::string> path = dev.audio_path(entry.name);
    const bool own = path.has_value();
    // The fallback is a single step to a file and is not chained through the table:
    // "female_death1" tries the file of "male_death1" but not "death" after it.
    if (!own) path = dev.audio_path(entry.fallback);
    if (!path) {
      silent.push_back(entry.name);
      continue;
    }
    out.assets.paths[entry.name] = *path;
    out.assets.clips.emplace(entry.name, server.load<ea::AudioSource>(*path));
    // Only names found under their own stem count as authored; a name served by a fallback has a
    // clip and a path but is not in this set.
    if (own) out.assets.authored.insert(entry.name);
    else via_fallback.push_back(entry.name);
  }
  // The counts use distinct names, not table rows. With 20 names, 3 of them on a fallback and 2
  // silent, the line reads 18/20, since a fallback still counts as resolved.
  if (via_fallback.empty() && silent.empty()) {
    out.summary = fmt::format("audio: all {} clips found in dev-assets/audio", seen.size());
  } else {
    out.summary = fmt::format("audio: {}/{} clips resolved (via dev fallback: {}; missing, will stay silent: {})",
                              out.assets.clips.size(), seen.size(), joined_or_none(via_fallback),
                              joined_or_none(silent));
  }
  return out;
}

ea::PlaybackSettings one_shot(float volume) {
  return {.mode = ea::PlaybackMode::Despawn, .volume = ea::Volume::linear(volume)};
}

ea::PlaybackSettings looping(float volume) {
  return {.mode = ea::PlaybackMode::Loop, .volume = ea::Volume::linear(volume)};
}

// Callers can pass the result of a lookup straight in, as a missing clip is simply not played.
void play_one_shot(ecs::Commands& cmd, const std::optional<Clip>& clip, float volume) {
  if (!clip) return;
  cmd.spawn(ea::AudioPlayer{*clip}, one_shot(volume));
}

}  // namespace brindlemar::client::audio
