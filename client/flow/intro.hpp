#pragma once
// The intro film: numbered PNG frames from the developer tree, letterboxed on black at 30 frames a
// second, then the menu. Any of Space, Enter, Escape or the left mouse button skips it; without the
// frames it is skipped at once. Frames stream through the asset server in a window of 30, and the
// ones behind the shown frame are released, so memory stays bounded.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "client/base/app_state.hpp"
#include "client/base/dev_assets.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/image.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/input.hpp"

namespace brindlemar::client {

inline constexpr std::uint32_t kIntroFrames = 210;
inline constexpr float kIntroFps = 30.0f;
inline constexpr std::uint32_t kIntroWindow = 30;  // the shown frame and the 29 after it

// "video/intro_frames/element-007.png"
std::string intro_frame_path(std::uint32_t frame);

// Resource, present only while the film plays.
struct IntroPlayback {
  std::vector<std::optional<engine::asset::Handle<engine::render::Image>>> frames;  // one slot per frame
  std::uint32_t shown = 0;
  float elapsed = 0.0f;  // seconds since frame 0 loaded
  bool started = false;
};

// Marks the image node that shows the frame.
struct IntroImage {};

struct IntroPlugin {
  void build(engine::app::App& app) const;
};

namespace intro {

void enter_intro(engine::ecs::Commands commands, engine::ecs::Res<DevAssets> dev,
                 engine::ecs::Res<engine::asset::AssetServer> server,
                 engine::ecs::ResMut<engine::app::NextState<AppState>> next);
// The film's clock waits for frame 0; then the window slides along and the node follows the frame.
void advance_intro(std::optional<engine::ecs::ResMut<IntroPlayback>> playback,
                   engine::ecs::Res<engine::asset::AssetServer> server,
                   engine::ecs::Res<engine::asset::Assets<engine::render::Image>> images,
                   engine::ecs::Res<engine::app::Time<>> time,
                   engine::ecs::ResMut<engine::app::NextState<AppState>> next,
                   engine::ecs::Query<engine::ui::ImageNode&, engine::ecs::With<IntroImage>> shown);
void skip_intro(engine::ecs::Res<engine::window::ButtonInput<engine::window::KeyCode>> keys,
                engine::ecs::Res<engine::window::ButtonInput<engine::window::MouseButton>> buttons,
                engine::ecs::ResMut<engine::app::NextState<AppState>> next);
void exit_intro(engine::ecs::Commands commands);

}  // namespace intro

}  // namespace brindlemar::client
