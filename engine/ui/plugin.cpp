#include "engine/ui/plugin.hpp"

#include "engine/ui/systems.hpp"
#include "engine/window/input.hpp"

namespace engine::ui {

void inject_cursor(ecs::World& world, Vec2 position) { world.write_message(CursorMoved{position}); }
void inject_cursor_left(ecs::World& world) { world.write_message(CursorMoved{std::nullopt}); }
void inject_button(ecs::World& world, PointerButton button, bool pressed) {
  world.write_message(MouseButtonInput{button, pressed});
}
void inject_wheel(ecs::World& world, Vec2 lines) { world.write_message(MouseWheel{lines}); }
void UiLayerPlugin::build(app::App& app) const {
  using app::PostUpdate;
  using app::PreUpdate;
  app.add_plugins(scene::TransformPlugin{});
  asset::init_asset<render::Image>(app);
  auto& world = app.world();

  app.init_resource<UiWindow>();
  app.init_resource<UiScale>();
  app.init_resource<UiPointer>();
  app.init_resource<UiStack>();
  app.init_resource<UiTargetInfo>();
  app.init_resource<UiLayoutStats>();
  app.init_resource<UiLayoutState>();
  app.init_resource<render::Draw2dList>();
  if (!world.contains_resource<UiFonts>()) app.insert_resource(UiFonts{std::make_unique<FontSystem>()});

  app.add_message<CursorMoved>();
  app.add_message<MouseButtonInput>();
  app.add_message<MouseWheel>();

  app.register_required_components<Node, ComputedNode>();
  app.register_required_components<Node, UiTransform>();
  app.register_required_components<Node, UiGlobalTransform>();
  app.register_required_components<Node, CalculatedClip>();
  app.register_required_components<Node, scene::Visibility>();
  app.register_required_components<scene::Visibility, scene::InheritedVisibility>();
  app.register_required_components<Text, Node>();
  app.register_required_components<Text, TextFont>();
  app.register_required_components<Text, TextColor>();
  app.register_required_components<Text, TextLayout>();
  app.register_required_components<Text, TextMeasure>();
  app.register_required_components<Text, TextLayoutInfo>();
  app.register_required_components<ImageNode, Node>();
  app.register_required_components<ImageNode, ImageMeasure>();
  app.register_required_components<Button, Node>();
  app.register_required_components<Button, Interaction>();
  world.set_hooks<Node>(ecs::ComponentHooks{nullptr, nullptr, nullptr, on_node_removed});
  world.set_hooks<ZIndex>(ecs::ComponentHooks{nullptr, nullptr, nullptr, on_stacking_removed});
  world.set_hooks<GlobalZIndex>(ecs::ComponentHooks{nullptr, nullptr, nullptr, on_stacking_removed});

  app.configure_sets(PostUpdate, app::sets(UiSystems::Prepare, UiSystems::Layout, UiSystems::PostLayout).chain());
  app.configure_sets(PostUpdate, app::set(UiSystems::Draw)
                                     .after(UiSystems::PostLayout)
                                     .after(scene::VisibilitySystems::VisibilityPropagate));
  app.add_systems(PreUpdate, app::chain(read_pointer_input, update_interactions).in_set(UiSystems::Focus));
  app.add_systems(PreUpdate,
                  app::system(bridge_window_input).after(window::InputSystems::Process).before(UiSystems::Focus));
  app.add_systems(PostUpdate, app::group(shape_texts, measure_images).in_set(UiSystems::Prepare));
  app.add_systems(PostUpdate, app::chain(layout_nodes, layout_texts).in_set(UiSystems::Layout));
  app.add_systems(PostUpdate, app::chain(update_stack, propagate_ui_transforms).in_set(UiSystems::PostLayout));
  app.add_systems(PostUpdate, app::system(fill_draw_list).in_set(UiSystems::Draw));
}

}  // namespace engine::ui
