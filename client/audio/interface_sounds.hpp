#pragma once
// Button clicks and hovers everywhere, the lobby screens' sound cues, and the lobby and results music.
#include <cstdint>

#include "client/audio/clips.hpp"
#include "client/screens/lobby_ui/screen.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/window/input.hpp"

namespace brindlemar::client::audio {

// On the player of the lobby or results music.
struct LobbyMusic {};

struct LastLobbyScreen {
  std::uint8_t value = 0;
};

// A hover is heard only when the cursor moved: a menu rebuilt under a resting cursor stays quiet.
void ui_button_sounds(engine::ecs::MessageReader<engine::window::CursorMoved> moves,
                      engine::ecs::Query<const engine::ui::Interaction&, engine::ecs::Changed<engine::ui::Interaction>,
                                         engine::ecs::With<engine::ui::Button>>
                          buttons,
                      engine::ecs::Res<AudioAssets> assets, engine::ecs::Commands cmd);
void lobby_cue_sounds(engine::ecs::MessageReader<LobbyCue> cues, engine::ecs::Res<AudioAssets> assets,
                      engine::ecs::Commands cmd);
// The lobby music carries on between the lobby and the loading screen.
void lobby_music(std::optional<engine::ecs::Res<LobbyScreen>> screen,
                 engine::ecs::Query<engine::ecs::Entity, engine::ecs::With<LobbyMusic>> playing,
                 engine::ecs::Res<AudioAssets> assets, engine::ecs::Local<LastLobbyScreen> last,
                 engine::ecs::Commands cmd);

}  // namespace brindlemar::client::audio
