#pragma once
// A headless app for the client's flow plugins: the engine's defaults without a platform window, a
// window of a chosen size, manual clocks and injected keys and buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "client/base/app_state.hpp"
#include "client/testing/clicks.hpp"
#include "client/testing/support.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/audio/plugin.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/window/input.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::test_support {

struct FlowOptions {
  AppState first = AppState::Menu;
  engine::UVec2 window{1280, 720};
  std::optional<std::filesystem::path> dev_root;  // served as "dev://"
  std::uint64_t frame_ns = 16'666'667;            // real and virtual time per frame
};

class FlowApp {
 public:
  explicit FlowApp(FlowOptions o = {}) : app_(std::make_unique<engine::app::App>()) {
    using namespace engine;
    if (o.dev_root) asset::register_asset_source(*app_, "dev", *o.dev_root);
    window::Window win;
    win.resolution = window::WindowResolution(o.window.x, o.window.y);
    win.resolution.scale_factor_override = 1.0f;
    win.min_size = UVec2(1);
    auto defaults = headless_defaults();
    defaults.set(window::WindowPlugin{win, window::WindowBackend::Headless});
    // A null output still mixes every second of a long idle jump; nothing here plays sound.
    defaults.disable<audio::AudioPlugin>();
    app_->add_plugins(std::move(defaults));
    app_->insert_resource(app::TimeUpdateStrategy::manual(o.frame_ns));
    app_->init_state(o.first);
  }

  engine::app::App& app() { return *app_; }
  engine::ecs::World& w() { return app_->world(); }
  template <typename P>
  FlowApp& add(P plugin) {
    app_->add_plugins(std::move(plugin));
    return *this;
  }

  void frame(int n = 1) {
    for (int i = 0; i < n; ++i) app_->update();
  }
  // Real (and virtual) time per frame from now on.
  void set_frame_time(std::uint64_t ns) { w().insert_resource(engine::app::TimeUpdateStrategy::manual(ns)); }

  AppState state() { return w().resource<engine::app::State<AppState>>().current; }
  std::optional<AppState> requested() { return w().resource<engine::app::NextState<AppState>>().pending; }

  engine::ecs::Entity window() { return *engine::window::primary_window(w()); }
  void set_focus(bool focused) { w().get_mut<engine::window::Window>(window())->focused = focused; }

  // Input messages for the next frame, addressed to the primary window.
  void key(engine::window::KeyCode code, bool pressed = true) {
    auto m = pressed ? engine::window::KeyboardInput::press(code) : engine::window::KeyboardInput::release(code);
    m.window = window();
    w().write_message(m);
  }
  void mouse(engine::window::MouseButton b, bool pressed = true) {
    w().write_message(engine::window::MouseButtonInput{
        b, pressed ? engine::window::ButtonState::Pressed : engine::window::ButtonState::Released, window()});
  }
  // A key pressed in one frame and released in the next.
  void tap(engine::window::KeyCode code) {
    key(code, true);
    frame();
    key(code, false);
    frame();
  }
  engine::ecs::Entity button(const std::string& label) { return visible_button(w(), label); }
  void click(engine::ecs::Entity button) {
    ASSERT_TRUE(click_button(w(), button, [this] { frame(); })) << "the button has no layout";
  }
  void click(const std::string& label) {
    const auto b = button(label);
    ASSERT_FALSE(b.is_placeholder()) << "no visible button \"" << label << "\"";
    click(b);
  }
  // Presses a button the way a click does, for one frame, then lets it go.
  void press_button(engine::ecs::Entity button) {
    engine::ui::press_button(w(), button);
    frame();
    engine::ui::release_buttons(w());
  }

 private:
  std::unique_ptr<engine::app::App> app_;
};

// One frame, and a moment for the loading threads.
inline void settle_frame(FlowApp& app) {
  app.frame();
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace brindlemar::client::test_support
