#pragma once
// The engine's default plugins for a game with one window: logging, window and input, assets,
// transforms and scenes, glTF, rendering, interface and audio. Settings of one member are replaced
// before the group is added:
//
//   app.add_plugins(members(DefaultPlugins{}).set(window::WindowPlugin{win}).set(asset::AssetPlugin{root}));
#include "engine/app/app.hpp"

namespace engine {

struct DefaultPlugins {
  void add_to(app::PluginGroupBuilder& group) const;
};

}  // namespace engine
