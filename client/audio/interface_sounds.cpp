/*
 * Plays button, lobby cue and music sounds. Buttons and cues answer the current frame's changes
 * and messages, while the music compares the screen value with the one it last saw and acts only
 * on a change.
 */
#include "client/audio/interface_sounds.hpp"

namespace brindlemar::client::audio {

using namespace engine;

namespace {
constexpr float kMusicVolume = 0.35f;
bool lobby_or_loading(std::uint8_t screen) { return screen == 1 || screen == 2; }
}  // namespace

void ui_button_sounds(ecs::MessageReader<window::CursorMoved> moves,
                      ecs::Query<const ui::Interaction&, ecs::Changed<ui::Interaction>, ecs::With<ui::Button>> buttons,
                      ecs::Res<AudioAssets> assets, ecs::Commands cmd) {
  // Must be asked before the clear, which empties the reader.
  const bool moved = !moves.is_empty();
  moves.clear();
  for (const ui::Interaction& interaction : buttons) {
    if (interaction == ui::Interaction::Pressed) play_one_shot(cmd, assets->get("menu_click"), 0.8f);
    else if (interaction == ui::Interaction::Hovered && moved)
      play_one_shot(cmd, assets->get("low_volume_menu_click"), 0.4f);
  }
}

void lobby_cue_sounds(ecs::MessageReader<LobbyCue> cues, ecs::Res<AudioAssets> assets, ecs::Commands cmd) {
  static constexpr const char* kClips[] = {"livegiving_success", "low_volume_menu_click", "menu_click", "prayer"};
  // The cue's kind indexes the table directly, so the order of the names matters; a kind of 4 or
  // more is ignored.
  for (const LobbyCue& cue : cues.read())
    if (cue.kind < std::size(kClips)) play_one_shot(cmd, assets->get(kClips[cue.kind]), 0.6f);
}

void lobby_music(std::optional<ecs::Res<LobbyScreen>> screen, ecs::Query<ecs::Entity, ecs::With<LobbyMusic>> playing,
                 ecs::Res<AudioAssets> assets, ecs::Local<LastLobbyScreen> last, ecs::Commands cmd) {
  // Without a screen resource the value counts as 0, which stops any music playing.
  const std::uint8_t now = screen ? (*screen)->value : 0;
  const std::uint8_t before = last->value;
  if (now == before) return;
  // Stored before the clip lookup, so a missing clip is not retried until the screen changes
  // again.
  last->value = now;
  // Going from 1 to 2 or back leaves the running loop alone; going from 2 to 3 ends it and plays
  // the results music once.
  if (lobby_or_loading(before) && lobby_or_loading(now)) return;
  for (ecs::Entity e : playing) cmd.entity(e).despawn();
  if (lobby_or_loading(now)) {
    if (auto clip = assets->get("lobby_music"))
      cmd.spawn(LobbyMusic{}, engine::audio::AudioPlayer{*clip}, looping(kMusicVolume));
  } else if (now == 3) {
    if (auto clip = assets->get("results_music"))
      cmd.spawn(LobbyMusic{}, engine::audio::AudioPlayer{*clip}, one_shot(kMusicVolume));
  }
}

}  // namespace brindlemar::client::audio
