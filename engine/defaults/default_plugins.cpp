#include "engine/defaults/default_plugins.hpp"

#include "engine/app/log.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/render/plugin.hpp"
#include "engine/scene/gltf.hpp"
#include "engine/scene/easing.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/plugin.hpp"
#include "engine/window/window.hpp"

namespace engine {

void DefaultPlugins::add_to(app::PluginGroupBuilder& group) const {
  group.add(app::LogPlugin{})
      .add(window::WindowPlugin{})
      .add(asset::AssetPlugin{})
      .add(scene::TransformPlugin{})
      .add(scene::TransformEasingPlugin{})
      .add(scene::ScenePlugin{})
      .add(scene::GltfPlugin{})
      .add(render::RenderPlugin{})
      .add(ui::UiLayerPlugin{})
      .add(audio::AudioPlugin{});
}

}  // namespace engine
