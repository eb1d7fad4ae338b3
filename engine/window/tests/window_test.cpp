#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "engine/window/sdl_window.hpp"
#include "engine/window/window.hpp"

using namespace engine;
using namespace engine::window;

namespace {

std::vector<KeyboardInput> read_keys(ecs::World& w, ecs::MessageCursor& cursor) {
  std::vector<KeyboardInput> out;
  for (const auto& k : w.messages<KeyboardInput>()->read(cursor)) out.push_back(k);
  return out;
}

void push_key(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, std::uint32_t window_id, bool repeat = false) {
  SDL_Event e{};
  e.type = type;
  e.key.windowID = window_id;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.scancode = sc;
  e.key.keysym.sym = sym;
  SDL_PushEvent(&e);
}

void push_text(const char* text, std::uint32_t window_id) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window_id;
  std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
  SDL_PushEvent(&e);
}

}  // namespace

TEST(Window, HeadlessModeHasAPrimaryWindowAndNoPlatformWindow) {
  app::App a;
  Window win;
  win.resolution = WindowResolution(1280, 720);
  win.resolution.scale_factor_override = 2.0f;
  a.add_plugins(WindowPlugin{win, WindowBackend::Headless});
  a.update();
  auto e = primary_window(a.world());
  ASSERT_TRUE(e);
  const Window* w = a.world().get<Window>(*e);
  EXPECT_EQ(w->physical_size(), UVec2(1280, 720));
  EXPECT_FLOAT_EQ(w->width(), 640.0f);
  EXPECT_FALSE(a.world().contains_resource<SdlWindows>());
  EXPECT_FALSE(w->monitor);
  EXPECT_TRUE((ecs::query<ecs::Entity, ecs::With<Monitor>>(a.world()).is_empty()));
}

TEST(Window, ScanCodesMapToW3cCodes) {
  struct Case {
    SDL_Scancode sc;
    KeyCode code;
  };
  const Case cases[] = {
      {SDL_SCANCODE_A, KeyCode::KeyA},        {SDL_SCANCODE_Z, KeyCode::KeyZ},
      {SDL_SCANCODE_1, KeyCode::Digit1},      {SDL_SCANCODE_9, KeyCode::Digit9},
      {SDL_SCANCODE_0, KeyCode::Digit0},      {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft},
      {SDL_SCANCODE_RCTRL, KeyCode::ControlRight}, {SDL_SCANCODE_F3, KeyCode::F3},
      {SDL_SCANCODE_F13, KeyCode::F13},       {SDL_SCANCODE_KP_7, KeyCode::Numpad7},
      {SDL_SCANCODE_LEFTBRACKET, KeyCode::BracketLeft}, {SDL_SCANCODE_EQUALS, KeyCode::Equal},
      {SDL_SCANCODE_GRAVE, KeyCode::Backquote}, {SDL_SCANCODE_PAGEUP, KeyCode::PageUp},
      {SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash}, {SDL_SCANCODE_SLEEP, KeyCode::Unidentified},
  };
  for (const auto& c : cases) EXPECT_EQ(key_code_from_sdl_scancode(c.sc), c.code) << SDL_GetScancodeName(c.sc);
}

// Through SDL's own event queue on the offscreen driver: key-down and text input become one message.
TEST(Window, SdlKeyDownAndTextInputMergeAndNamedKeysNeverCarryText) {
  app::App a;
  Window win;
  win.visible = false;
  a.add_plugins(WindowPlugin{win, WindowBackend::Sdl});
  auto* sdl = a.world().resource_ptr<SdlWindows>();
  auto primary = primary_window(a.world());
  ASSERT_TRUE(primary);
  if (!sdl || !sdl->get(*primary)) GTEST_SKIP() << "no SDL window: " << a.world().resource<WindowBackendInfo>().error;
  const std::uint32_t id = SDL_GetWindowID(sdl->get(*primary)->get());
  a.update();
  ecs::MessageCursor cursor;
  read_keys(a.world(), cursor);

  push_key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, id);
  push_text("A", id);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_A, SDLK_a, id, true);
  push_text("A", id);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE, id);
  push_text(" ", id);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, id);
  push_key(SDL_KEYUP, SDL_SCANCODE_A, SDLK_a, id);
  push_key(SDL_KEYDOWN, SDL_SCANCODE_SLEEP, SDLK_SLEEP, id);
  a.update();
  const auto keys = read_keys(a.world(), cursor);
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(keys[0].key_code, KeyCode::KeyA);
  EXPECT_EQ(keys[0].text, "A");
  EXPECT_EQ(keys[0].logical_key, LogicalKey::chr("A"));
  EXPECT_EQ(keys[0].window, *primary);
  EXPECT_TRUE(keys[1].repeat);
  EXPECT_EQ(keys[1].text, "A");
  EXPECT_TRUE(keys[2].logical_key.is_named(NamedKey::Space));
  EXPECT_FALSE(keys[2].text);
  EXPECT_TRUE(keys[3].logical_key.is_named(NamedKey::Enter));
  EXPECT_FALSE(keys[3].text);
  EXPECT_EQ(keys[4].state, ButtonState::Released);
  EXPECT_TRUE(keys[5].physical.is_unidentified());
  EXPECT_EQ(keys[5].physical.native_scan_code, static_cast<std::uint32_t>(SDL_SCANCODE_SLEEP));
  const auto& held = a.world().resource<ButtonInput<KeyCode>>();
  EXPECT_FALSE(held.pressed(KeyCode::KeyA));
  EXPECT_TRUE(held.just_pressed(KeyCode::Space));
}

// Each display is a Monitor entity, read from SDL; the window records the one it is on, which keeps
// its entity when the displays are read again.
TEST(Window, SdlWindowsKnowTheirMonitor) {
  app::App a;
  Window win;
  win.visible = false;
  a.add_plugins(WindowPlugin{win, WindowBackend::Sdl});
  auto* sdl = a.world().resource_ptr<SdlWindows>();
  auto primary = primary_window(a.world());
  if (!sdl || !sdl->get(*primary)) GTEST_SKIP() << "no SDL window";
  a.update();
  const auto on = a.world().get<Window>(*primary)->monitor;
  ASSERT_TRUE(on);
  const Monitor* monitor = a.world().get<Monitor>(*on);
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ((ecs::query<ecs::Entity, ecs::With<Monitor>>(a.world()).count()),
            static_cast<std::size_t>(SDL_GetNumVideoDisplays()));
  const int index = SDL_GetWindowDisplayIndex(sdl->get(*primary)->get());
  EXPECT_EQ(monitor->name, SDL_GetDisplayName(index));
  SDL_DisplayMode mode{};
  ASSERT_EQ(SDL_GetCurrentDisplayMode(index, &mode), 0);
  // A rate of 0 is SDL's "unknown" (the offscreen and virtual X drivers report it).
  if (mode.refresh_rate > 0) EXPECT_EQ(monitor->refresh_rate_millihertz, static_cast<std::uint32_t>(mode.refresh_rate) * 1000u);
  else EXPECT_FALSE(monitor->refresh_rate_millihertz);
  EXPECT_FLOAT_EQ(monitor->scale_factor, a.world().get<Window>(*primary)->resolution.base_scale_factor);

  SDL_Event e{};
  e.type = SDL_DISPLAYEVENT;
  e.display.event = SDL_DISPLAYEVENT_ORIENTATION;
  SDL_PushEvent(&e);
  a.update();
  EXPECT_EQ(a.world().get<Window>(*primary)->monitor, on);
  EXPECT_NE(a.world().get<Monitor>(*on), nullptr);
}

TEST(Window, TitleAndCursorGrabChangesReachSdl) {
  app::App a;
  Window win;
  win.visible = false;
  a.add_plugins(WindowPlugin{win, WindowBackend::Sdl});
  auto* sdl = a.world().resource_ptr<SdlWindows>();
  auto primary = primary_window(a.world());
  if (!sdl || !sdl->get(*primary)) GTEST_SKIP() << "no SDL window";
  a.update();
  *a.world().get_mut<CursorOptions>(*primary) = CursorOptions{CursorGrabMode::Locked, false};
  a.world().get_mut<Window>(*primary)->title = "renamed";
  a.update();
  SDL_Window* sw = sdl->get(*primary)->get();
  EXPECT_STREQ(SDL_GetWindowTitle(sw), "renamed");
  // The offscreen driver has no mouse, so relative mode cannot be observed there.
  if (std::string(SDL_GetCurrentVideoDriver()) == "offscreen") return;
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_TRUE);
  *a.world().get_mut<CursorOptions>(*primary) = CursorOptions{};
  a.update();
  EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
}
