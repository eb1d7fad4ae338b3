#include "engine/ui/tests/fixture.hpp"
#include "engine/window/window.hpp"

using namespace ui_test;

// The real window's pointer reaches buttons: logical positions become physical, buttons map, and the
// window's metrics become the interface target.
TEST(WindowBridge, WindowPointerPressesAButtonAtTheWindowScale) {
  app::App a;
  window::Window win;
  win.resolution = window::WindowResolution(800, 600);
  win.resolution.scale_factor_override = 2.0f;
  a.add_plugins(window::WindowPlugin{win, window::WindowBackend::Headless}, UiLayerPlugin{});
  auto& w = a.world();
  const Entity button = w.spawn(Node{.position_type = PositionType::Absolute, .left = px(100), .top = px(100),
                                     .width = px(50), .height = px(50)},
                                Button{});
  a.update();
  EXPECT_EQ(w.resource<UiWindow>().physical_size, UVec2(800, 600));
  EXPECT_EQ(w.resource<UiWindow>().scale_factor, 2.0f);
  const Entity primary = *window::primary_window(w);
  // The box spans logical 100..150; the window reports logical positions.
  w.write_message(window::CursorMoved{primary, Vec2(120, 120), std::nullopt});
  w.write_message(window::MouseButtonInput{window::MouseButton::Left, window::ButtonState::Pressed, primary});
  a.update();
  EXPECT_EQ(*w.get<Interaction>(button), Interaction::Pressed);
}
