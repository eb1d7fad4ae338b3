#include <gtest/gtest.h>

#include <limits>

#include "engine/window/input.hpp"

using namespace engine;
using namespace engine::window;

namespace {

struct InputApp {
  app::App app;
  InputApp() { app.add_plugins(InputPlugin{}); }
  ecs::World& w() { return app.world(); }
  const ButtonInput<KeyCode>& keys() { return w().resource<ButtonInput<KeyCode>>(); }
};

}  // namespace

TEST(Input, InjectedPressIsJustPressedForOneFrameAndHeldUntilReleased) {
  InputApp t;
  t.w().write_message(KeyboardInput::press(KeyCode::KeyV, LogicalKey::chr("v"), "v"));
  t.app.update();
  EXPECT_TRUE(t.keys().just_pressed(KeyCode::KeyV));
  EXPECT_TRUE(t.keys().pressed(KeyCode::KeyV));
  // An auto-repeat is a press message but not a second edge.
  auto again = KeyboardInput::press(KeyCode::KeyV, LogicalKey::chr("v"), "v");
  again.repeat = true;
  t.w().write_message(again);
  t.app.update();
  EXPECT_FALSE(t.keys().just_pressed(KeyCode::KeyV));
  EXPECT_TRUE(t.keys().pressed(KeyCode::KeyV));
  t.w().write_message(KeyboardInput::release(KeyCode::KeyV));
  t.app.update();
  EXPECT_TRUE(t.keys().just_released(KeyCode::KeyV));
  EXPECT_FALSE(t.keys().pressed(KeyCode::KeyV));
  t.app.update();
  EXPECT_FALSE(t.keys().just_released(KeyCode::KeyV));
}

TEST(Input, MouseMotionAndWheelAccumulatePerFrame) {
  InputApp t;
  t.w().write_message(MouseMotion{Vec2(3, -1)});
  t.w().write_message(MouseMotion{Vec2(2, 4)});
  t.w().write_message(MouseWheel{MouseScrollUnit::Line, 0, 1});
  t.w().write_message(MouseWheel{MouseScrollUnit::Pixel, 0, 40});
  t.w().write_message(MouseButtonInput{MouseButton::Right, ButtonState::Pressed});
  t.app.update();
  EXPECT_EQ(t.w().resource<AccumulatedMouseMotion>().delta, Vec2(5, 3));
  EXPECT_EQ(t.w().resource<AccumulatedMouseScroll>().delta, Vec2(0, 3));
  EXPECT_TRUE(t.w().resource<ButtonInput<MouseButton>>().just_pressed(MouseButton::Right));
  t.app.update();
  EXPECT_EQ(t.w().resource<AccumulatedMouseMotion>().delta, Vec2(0, 0));
  EXPECT_FALSE(t.w().resource<ButtonInput<MouseButton>>().just_pressed(MouseButton::Right));
  EXPECT_TRUE(t.w().resource<ButtonInput<MouseButton>>().pressed(MouseButton::Right));
}

TEST(Input, NonFiniteMotionAndWheelReportsAreDropped) {
  InputApp t;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  t.w().write_message(MouseMotion{Vec2(3, -1)});
  t.w().write_message(MouseMotion{Vec2(nan, 4)});
  t.w().write_message(MouseMotion{Vec2(1, inf)});
  t.w().write_message(MouseWheel{MouseScrollUnit::Line, 0, 1});
  t.w().write_message(MouseWheel{MouseScrollUnit::Line, 0, -inf});
  t.app.update();
  EXPECT_EQ(t.w().resource<AccumulatedMouseMotion>().delta, Vec2(3, -1));
  EXPECT_EQ(t.w().resource<AccumulatedMouseScroll>().delta, Vec2(0, 1));
}

TEST(Input, JustPressedConditionGatesASystem) {
  InputApp t;
  int runs = 0;
  t.app.add_systems(app::Update, app::system([&runs]() { ++runs; }).run_if(input_just_pressed(KeyCode::F3)));
  t.app.update();
  t.w().write_message(KeyboardInput::press(KeyCode::F3, LogicalKey::name(NamedKey::F3)));
  t.app.update();
  t.app.update();
  EXPECT_EQ(runs, 1);
}

TEST(KeyNames, W3cNamesRoundTripAndUnidentifiedKeepsItsScanCode) {
  struct Case {
    PhysicalKey key;
    const char* text;
  };
  const Case cases[] = {
      {PhysicalKey::named(KeyCode::KeyV), "KeyV"},
      {PhysicalKey::named(KeyCode::Digit1), "Digit1"},
      {PhysicalKey::named(KeyCode::Digit0), "Digit0"},
      {PhysicalKey::named(KeyCode::ShiftLeft), "ShiftLeft"},
      {PhysicalKey::named(KeyCode::BracketLeft), "BracketLeft"},
      {PhysicalKey::named(KeyCode::F24), "F24"},
      {PhysicalKey::named(KeyCode::MediaTrackPrevious), "MediaTrackPrevious"},
      {PhysicalKey::unidentified(312), "Unidentified:312"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.key.to_string(), c.text);
    EXPECT_EQ(PhysicalKey::parse(c.text), c.key) << c.text;
  }
  for (const char* bad : {"", "keyv", "Unidentified", "Unidentified:", "Unidentified:12x", "Key"})
    EXPECT_FALSE(PhysicalKey::parse(bad).has_value()) << bad;
}

TEST(KeyNames, PressHelperDropsTextForNamedKeys) {
  EXPECT_FALSE(KeyboardInput::press(KeyCode::Space, LogicalKey::name(NamedKey::Space), " ").text);
  EXPECT_EQ(KeyboardInput::press(KeyCode::KeyA, LogicalKey::chr("a"), "a").text, "a");
}
