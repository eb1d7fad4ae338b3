/*
 * Keeps SDL windows and displays in step with Window and Monitor components, in both directions.
 * At the start of a frame the pump opens windows for new entities, drains SDL's event queue into
 * messages and writes the platform's changes into the components; at the end of the frame the
 * apply step compares each component with the state last applied and sends the differences to SDL.
 * That record, AppliedWindowState, is shared by both steps: the pump updates it too, so a change
 * that came from the platform is not sent back as a request. Windows are opened once while the
 * plugin is built, before the first frame, and stay hidden until the apply step shows them. In
 * headless mode the SDL resources and systems are not installed.
 */
#include "engine/window/window.hpp"

#include <SDL2/SDL.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/base/log.hpp"
#include "engine/window/sdl_window.hpp"

namespace engine::window {

// Gives back the reference to SDL's video subsystem that create_sdl_window took for this window.
// SDL counts these references, so video stays up while another handle lives.
SdlWindowHandle::~SdlWindowHandle() {
  if (window_) SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Maps key positions, not the characters on them. The range checks turn an offset in SDL's table
// into the same offset in KeyCode, so both enums must keep those runs in the same order:
// SDL_SCANCODE_C is A + 2 and becomes KeyA + 2.
KeyCode key_code_from_sdl_scancode(int sc) {
  // Letters, digits and the block after them are contiguous in both tables.
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (sc - SDL_SCANCODE_A));
  // SDL orders the digits 1 to 9 and then 0, so 0 is left to the switch; the numpad digits below
  // are split in the same way.
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit1) + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (sc - SDL_SCANCODE_F1));
  // A separate range because SDL's codes for F13 to F24 do not follow on from F12.
  if (sc >= SDL_SCANCODE_F13 && sc <= SDL_SCANCODE_F24)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::F13) + (sc - SDL_SCANCODE_F13));
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9)
    return static_cast<KeyCode>(static_cast<int>(KeyCode::Numpad1) + (sc - SDL_SCANCODE_KP_1));
  switch (sc) {
    case SDL_SCANCODE_0: return KeyCode::Digit0;
    case SDL_SCANCODE_RETURN: return KeyCode::Enter;
    case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
    case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
    case SDL_SCANCODE_TAB: return KeyCode::Tab;
    case SDL_SCANCODE_SPACE: return KeyCode::Space;
    case SDL_SCANCODE_MINUS: return KeyCode::Minus;
    case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
    case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
    case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
    case SDL_SCANCODE_BACKSLASH: return KeyCode::Backslash;
    // Shares a code with SDL_SCANCODE_BACKSLASH, so the mapping cannot be reversed to a single
    // scancode.
    case SDL_SCANCODE_NONUSHASH: return KeyCode::Backslash;
    case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
    case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
    case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
    case SDL_SCANCODE_COMMA: return KeyCode::Comma;
    case SDL_SCANCODE_PERIOD: return KeyCode::Period;
    case SDL_SCANCODE_SLASH: return KeyCode::Slash;
    case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
    case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
    case SDL_SCANCODE_SCROLLLOCK: return KeyCode::ScrollLock;
    case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
    case SDL_SCANCODE_INSERT: return KeyCode::Insert;
    case SDL_SCANCODE_HOME: return KeyCode::Home;
    case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
    case SDL_SCANCODE_DELETE: return KeyCode::Delete;
    case SDL_SCANCODE_END: return KeyCode::End;
    case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
    case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
    case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
    case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
    case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
    case SDL_SCANCODE_NUMLOCKCLEAR: return KeyCode::NumLock;
    case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
    case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
    case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
    case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
    case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
    case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
    case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
    case SDL_SCANCODE_KP_EQUALS: return KeyCode::NumpadEqual;
    case SDL_SCANCODE_NONUSBACKSLASH: return KeyCode::IntlBackslash;
    case SDL_SCANCODE_APPLICATION: return KeyCode::ContextMenu;
    case SDL_SCANCODE_HELP: return KeyCode::Help;
    case SDL_SCANCODE_MUTE: return KeyCode::AudioVolumeMute;
    case SDL_SCANCODE_VOLUMEUP: return KeyCode::AudioVolumeUp;
    case SDL_SCANCODE_VOLUMEDOWN: return KeyCode::AudioVolumeDown;
    case SDL_SCANCODE_INTERNATIONAL1: return KeyCode::IntlRo;
    case SDL_SCANCODE_INTERNATIONAL3: return KeyCode::IntlYen;
    case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
    case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
    case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
    case SDL_SCANCODE_LGUI: return KeyCode::MetaLeft;
    case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
    case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
    case SDL_SCANCODE_RALT: return KeyCode::AltRight;
    case SDL_SCANCODE_RGUI: return KeyCode::MetaRight;
    case SDL_SCANCODE_AUDIONEXT: return KeyCode::MediaTrackNext;
    case SDL_SCANCODE_AUDIOPREV: return KeyCode::MediaTrackPrevious;
    case SDL_SCANCODE_AUDIOSTOP: return KeyCode::MediaStop;
    case SDL_SCANCODE_AUDIOPLAY: return KeyCode::MediaPlayPause;
    // The pump checks for this result and then keeps the raw scancode in the physical key, so
    // unknown keys can still be told apart.
    default: return KeyCode::Unidentified;
  }
}

// Maps what a key means under the current layout. Named keys are matched first because some have
// character codes of their own: Space is 0x20 and would otherwise come out as a Character. Left
// and right modifiers merge into one name, as do Return and keypad Enter.
LogicalKey logical_key_from_sdl_keycode(std::int32_t k) {
  switch (k) {
    case SDLK_SPACE: return LogicalKey::name(NamedKey::Space);
    case SDLK_TAB: return LogicalKey::name(NamedKey::Tab);
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return LogicalKey::name(NamedKey::Enter);
    case SDLK_ESCAPE: return LogicalKey::name(NamedKey::Escape);
    case SDLK_BACKSPACE: return LogicalKey::name(NamedKey::Backspace);
    case SDLK_DELETE: return LogicalKey::name(NamedKey::Delete);
    case SDLK_INSERT: return LogicalKey::name(NamedKey::Insert);
    case SDLK_HOME: return LogicalKey::name(NamedKey::Home);
    case SDLK_END: return LogicalKey::name(NamedKey::End);
    case SDLK_PAGEUP: return LogicalKey::name(NamedKey::PageUp);
    case SDLK_PAGEDOWN: return LogicalKey::name(NamedKey::PageDown);
    case SDLK_UP: return LogicalKey::name(NamedKey::ArrowUp);
    case SDLK_DOWN: return LogicalKey::name(NamedKey::ArrowDown);
    case SDLK_LEFT: return LogicalKey::name(NamedKey::ArrowLeft);
    case SDLK_RIGHT: return LogicalKey::name(NamedKey::ArrowRight);
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return LogicalKey::name(NamedKey::Shift);
    case SDLK_LCTRL:
    case SDLK_RCTRL: return LogicalKey::name(NamedKey::Control);
    case SDLK_LALT:
    case SDLK_RALT: return LogicalKey::name(NamedKey::Alt);
    case SDLK_LGUI:
    case SDLK_RGUI: return LogicalKey::name(NamedKey::Super);
    case SDLK_CAPSLOCK: return LogicalKey::name(NamedKey::CapsLock);
    case SDLK_NUMLOCKCLEAR: return LogicalKey::name(NamedKey::NumLock);
    case SDLK_SCROLLLOCK: return LogicalKey::name(NamedKey::ScrollLock);
    case SDLK_PRINTSCREEN: return LogicalKey::name(NamedKey::PrintScreen);
    case SDLK_PAUSE: return LogicalKey::name(NamedKey::Pause);
    case SDLK_APPLICATION: return LogicalKey::name(NamedKey::ContextMenu);
    default: break;
  }
  // These codes are scancodes with the mask bit set, and F1 to F12 are consecutive, so the offset
  // from F1 carries over.
  if (k >= SDLK_F1 && k <= SDLK_F12)
    return LogicalKey::name(static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (k - SDLK_F1)));
  // Key codes below the scan-code mask are the key's Unicode character.
  if (k >= 0x20 && k < 0x40000000 && k != 0x7f) {
    // Encodes the code point as UTF-8 by hand, choosing one to four bytes by its size. For é,
    // 0xE9, the lead byte is 0xC0 | 3 = 0xC3 and the second is 0x80 | 0x29 = 0xA9.
    std::string utf8;
    const auto c = static_cast<std::uint32_t>(k);
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return LogicalKey::chr(std::move(utf8));
  }
  // Reached by control codes and masked keys that have no case above, such as the keypad digits;
  // the caller gets a default LogicalKey.
  return {};
}

std::optional<ecs::Entity> primary_window(ecs::World& world) {
  auto q = ecs::query<ecs::Entity, ecs::With<Window>, ecs::With<PrimaryWindow>>(world);
  return q.single();
}

namespace {

// What the backend last applied per window, so only real changes reach SDL.
struct AppliedWindowState {
  // Filled when a window is created and erased once its entity no longer exists.
  std::unordered_map<ecs::Entity, Window> windows;
  // A missing entry means the cursor options still have to be applied, which a remake uses to
  // force them onto the new window.
  std::unordered_map<ecs::Entity, CursorOptions> cursors;
};

// A remade window gets a new id, so ids are looked up when needed and not stored.
std::uint32_t sdl_id_of(const SdlWindowHandle& h) { return SDL_GetWindowID(h.get()); }

// Derives the scale from widths alone: a drawable 2560 wide in a window 1280 wide gives 2. Falls
// back to 1 when either width is not positive, which also avoids dividing by zero.
float scale_factor_of(SDL_Window* w) {
  int lw = 0, lh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w, &lw, &lh);
  SDL_GL_GetDrawableSize(w, &pw, &ph);
  if (lw <= 0 || pw <= 0) return 1.0f;
  return static_cast<float>(pw) / static_cast<float>(lw);
}

// Locked sets both relative mode and the grab, Confined only the grab, None neither. Relative mode
// and cursor visibility belong to SDL as a whole and not to `w`, so with several windows the last
// call decides them.
void apply_cursor(SDL_Window* w, const CursorOptions& c) {
  SDL_SetRelativeMouseMode(c.grab_mode == CursorGrabMode::Locked ? SDL_TRUE : SDL_FALSE);
  SDL_SetWindowGrab(w, c.grab_mode == CursorGrabMode::None ? SDL_FALSE : SDL_TRUE);
  SDL_ShowCursor(c.visible ? SDL_ENABLE : SDL_DISABLE);
}

// Returns a hidden window, or null with SDL's message in `error`. On success the handle owns one
// reference to the video subsystem; on failure none is kept.
std::shared_ptr<SdlWindowHandle> create_sdl_window(const Window& win, std::string& error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    error = SDL_GetError();
    return nullptr;
  }
  // The GL attributes must be set before SDL_CreateWindow, because the window's pixel format is
  // chosen from them at creation.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
  // High DPI lets the drawable be larger than the window's nominal size; scale_factor_of measures
  // that difference.
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (win.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (!win.decorations) flags |= SDL_WINDOW_BORDERLESS;
  // Shown by the first frame's apply step, so an app that fails while it is assembled never shows one.
  flags |= SDL_WINDOW_HIDDEN;
  // Without a position the window is centred.
  const int x = win.position ? win.position->x : static_cast<int>(SDL_WINDOWPOS_CENTERED);
  const int y = win.position ? win.position->y : static_cast<int>(SDL_WINDOWPOS_CENTERED);
  // SDL takes the size in its own window units, so physical pixels are divided by the scale:
  // 2560x1440 at scale 2 asks for 1280x720.
  const float scale = win.resolution.scale_factor();
  SDL_Window* w = SDL_CreateWindow(win.title.c_str(), x, y,
                                   static_cast<int>(static_cast<float>(win.resolution.physical_width) / scale),
                                   static_cast<int>(static_cast<float>(win.resolution.physical_height) / scale),
                                   flags);
  if (!w) {
    error = SDL_GetError();
    // No handle exists yet whose destructor would release the video reference, so it is released
    // here.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  // min_size is already logical, so it is passed on without the division used for the resolution.
  SDL_SetWindowMinimumSize(w, static_cast<int>(win.min_size.x), static_cast<int>(win.min_size.y));
  return std::make_shared<SdlWindowHandle>(w);
}

// Reads the window's real size back into the component (the platform may refuse a size).
void sync_resolution(SDL_Window* sw, Window& win) {
  // A drawable size of zero leaves the stored size alone, so later divisions and comparisons keep
  // the last real size. The platform's scale goes into base_scale_factor only; an override set by
  // the game stays in force.
  int pw = 0, ph = 0;
  SDL_GL_GetDrawableSize(sw, &pw, &ph);
  if (pw > 0 && ph > 0) win.resolution.set_physical_resolution(static_cast<std::uint32_t>(pw), static_cast<std::uint32_t>(ph));
  win.resolution.base_scale_factor = scale_factor_of(sw);
}

// The Monitor entity of each SDL display index.
struct SdlMonitors {
  // Position i holds the entity for SDL display i. sync_monitors keeps this true by adding and
  // removing only at the end.
  std::vector<ecs::Entity> by_index;
};

// The caller supplies the scale, since it is learned from windows and not from the display. A
// missing name or refresh rate leaves that field at its default.
Monitor read_monitor(int index, float scale_factor) {
  Monitor m;
  if (const char* name = SDL_GetDisplayName(index)) m.name = name;
  SDL_DisplayMode mode{};
  // SDL reports 0 when it does not know the rate. A rate of 60 is stored as 60000.
  if (SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
    m.refresh_rate_millihertz = static_cast<std::uint32_t>(mode.refresh_rate) * 1000u;
  m.scale_factor = scale_factor;
  return m;
}

// One Monitor entity per display SDL reports, read again whenever displays come or go.
void sync_monitors(ecs::World& world) {
  // Entities stand for display indices, not for particular devices. If display 1 of 0, 1 and 2 is
  // unplugged, the last entity is despawned and entity 1 is rewritten with what was display 2. A
  // negative count, SDL's error result, is treated as no displays.
  auto& monitors = world.init_resource<SdlMonitors>();
  const auto count = static_cast<std::size_t>(std::max(SDL_GetNumVideoDisplays(), 0));
  while (monitors.by_index.size() > count) {
    world.despawn(monitors.by_index.back());
    monitors.by_index.pop_back();
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i == monitors.by_index.size()) {
      // A new monitor starts at scale 1; place_window fills in the real value once a window is
      // found on it.
      monitors.by_index.push_back(world.spawn(read_monitor(static_cast<int>(i), 1.0f)));
      continue;
    }
    auto monitor = world.get_mut<Monitor>(monitors.by_index[i]);
    if (!monitor) continue;
    // Carries the known scale over, so that reading the display again does not reset it to 1 or
    // count as a difference.
    const Monitor now = read_monitor(static_cast<int>(i), monitor.read().scale_factor);
    if (now != monitor.read()) *monitor = now;
  }
}

// Records which monitor a window is on, and the scale SDL gave the window as that monitor's.
void place_window(ecs::World& world, ecs::Entity e, SDL_Window* sw) {
  // Needs SdlMonitors, so sync_monitors has to have run once before; otherwise it returns without
  // doing anything.
  const auto* monitors = world.resource_ptr<SdlMonitors>();
  auto win = world.get_mut<Window>(e);
  if (!monitors || !win) return;
  const int index = SDL_GetWindowDisplayIndex(sw);
  std::optional<ecs::Entity> on;
  // A failed lookup gives a negative index; that, or an index past the list, clears the window's
  // monitor.
  if (index >= 0 && static_cast<std::size_t>(index) < monitors->by_index.size())
    on = monitors->by_index[static_cast<std::size_t>(index)];
  if (win.read().monitor != on) win->monitor = on;
  if (!on) return;
  // Uses the platform's factor and not scale_factor(), so an override on one window does not leak
  // into the monitor. The value is as recent as the last sync_resolution.
  const float scale = win.read().resolution.base_scale_factor;
  if (auto monitor = world.get_mut<Monitor>(*on); monitor && monitor.read().scale_factor != scale)
    monitor->scale_factor = scale;
}

// Creates platform windows for new Window entities.
void create_windows(ecs::World& world) {
  // Runs at build time and again in every pump, so windows spawned during play get opened too. An
  // entity whose window failed to open is not entered in by_entity and is tried again on the next
  // call.
  auto* sdl = world.resource_ptr<SdlWindows>();
  auto* info = world.resource_ptr<WindowBackendInfo>();
  if (!sdl || !info || info->backend != WindowBackend::Sdl) return;
  // The entities are collected first because the loop below changes the world, adding resources
  // and spawning monitors, which must not happen while the query is being walked.
  std::vector<ecs::Entity> fresh;
  for (auto e : ecs::query<ecs::Entity, ecs::With<Window>>(world))
    if (!sdl->by_entity.count(e)) fresh.push_back(e);
  for (ecs::Entity e : fresh) {
    auto win = world.get_mut<Window>(e);
    std::string error;
    auto handle = create_sdl_window(win.read(), error);
    if (!handle) {
      ENGINE_ERROR("window: could not open a window: {}", error);
      info->error = error;
      continue;
    }
    // The real size is written without marking the component as changed, and is read before the
    // copy into `applied`, so the first apply step sees no resize to make.
    sync_resolution(handle->get(), win.bypass_change_detection());
    if (const char* drv = SDL_GetCurrentVideoDriver()) info->video_driver = drv;
    sdl->by_entity[e] = handle;
    auto& applied = world.init_resource<AppliedWindowState>();
    applied.windows[e] = win.read();
    // The window was created hidden whatever the component says. Recording false makes the first
    // apply step see a difference and show it when `visible` is true.
    applied.windows[e].visible = false;
    if (const auto* c = world.get<CursorOptions>(e)) {
      apply_cursor(handle->get(), *c);
      applied.cursors[e] = *c;
    }
    // SDL's video layer, and so its displays, are there once a window opened.
    if (!world.resource_ptr<SdlMonitors>()) sync_monitors(world);
    // Comes after sync_monitors, without which there would be no monitor entities to point at.
    place_window(world, e, handle->get());
  }
  // SDL sends SDL_TEXTINPUT only while text input is on, and the pump relies on those events to
  // fill in the text of key presses.
  SDL_StartTextInput();
}

// A key press waiting for the text input SDL sends right after it.
struct PendingKey {
  // Holds at most one press; the pump flushes it before it handles another event.
  std::optional<KeyboardInput> key;
};

void flush_pending(ecs::World& world, PendingKey& p) {
  if (p.key) world.write_message(std::move(*p.key));
  // Moving the value out leaves the optional engaged, so without this reset the same press would
  // be sent twice.
  p.key.reset();
}

// Opens new windows, may sleep until an event arrives, then drains the whole queue. The order
// matters: the id map has to be built after create_windows so that it includes the new windows.
void pump_sdl_events(ecs::World& world) {
  auto* sdl = world.resource_ptr<SdlWindows>();
  if (!sdl) return;
  create_windows(world);
  if (sdl->by_entity.empty()) return;
  // A window not shown yet cannot be focused; its first frame does not wait.
  const auto primary = primary_window(world);
  // Looks at the visibility last sent to SDL, not at the component, which may already ask for a
  // window that has not been shown.
  const auto* applied = world.resource_ptr<AppliedWindowState>();
  const bool shown = primary && applied && applied->windows.count(*primary) && applied->windows.at(*primary).visible;
  if (const auto* settings = world.resource_ptr<UpdateSettings>(); settings && shown) {
    const auto* win = world.get<Window>(*primary);
    const UpdateMode& mode = settings->mode(win && win->focused);
    if (mode.kind == UpdateMode::Kind::ReactiveLowPower) {
      // The cast truncates, so the default background wait of 16,666,667 ns becomes 16 ms. The
      // clamp keeps the result between 0 and one minute, which fits the int SDL takes.
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(mode.wait).count();
      // With a null event pointer SDL leaves the event in the queue, so the loop below still
      // receives it.
      SDL_WaitEventTimeout(nullptr, static_cast<int>(std::clamp<std::int64_t>(ms, 0, 60'000)));
    }
  }
  // Built anew in each pump because windows come and go, and a remade one has a different id.
  std::unordered_map<std::uint32_t, ecs::Entity> by_id;
  for (const auto& [e, h] : sdl->by_entity) by_id[sdl_id_of(*h)] = e;
  auto entity_of = [&](std::uint32_t id) {
    auto it = by_id.find(id);
    // An id that matches no window gives PLACEHOLDER; key, button and wheel messages are still
    // sent with it.
    return it == by_id.end() ? ecs::Entity::PLACEHOLDER : it->second;
  };
  PendingKey pending;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_TEXTINPUT) {
      // Text belongs to the character key pressed just before; IME text on its own is ignored.
      if (pending.key && pending.key->logical_key.kind == LogicalKey::Kind::Character) {
        // The typed text replaces the character taken from the key code. Shift+A has the key code
        // for "a", and the text event turns it into "A". Named keys such as Enter keep their name.
        pending.key->text = std::string(ev.text.text);
        pending.key->logical_key.character = ev.text.text;
      }
      // The press is complete now; a further text event finds nothing pending and is dropped.
      flush_pending(world, pending);
      continue;
    }
    // Any other event sends the waiting press first, so messages keep the order of the events and
    // a press comes before its own release.
    flush_pending(world, pending);
    switch (ev.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        KeyboardInput k;
        k.window = entity_of(ev.key.windowID);
        k.key_code = key_code_from_sdl_scancode(ev.key.keysym.scancode);
        k.physical = k.key_code == KeyCode::Unidentified
                         ? PhysicalKey::unidentified(static_cast<std::uint32_t>(ev.key.keysym.scancode))
                         : PhysicalKey::named(k.key_code);
        k.logical_key = logical_key_from_sdl_keycode(ev.key.keysym.sym);
        k.state = ev.type == SDL_KEYDOWN ? ButtonState::Pressed : ButtonState::Released;
        k.repeat = ev.key.repeat != 0;
        // Presses, repeats included, wait for possible text. Releases bring no text and go out at
        // once.
        if (k.state == ButtonState::Pressed) pending.key = std::move(k);
        else world.write_message(std::move(k));
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        MouseButtonInput m;
        m.window = entity_of(ev.button.windowID);
        switch (ev.button.button) {
          case SDL_BUTTON_LEFT: m.button = MouseButton::Left; break;
          case SDL_BUTTON_RIGHT: m.button = MouseButton::Right; break;
          case SDL_BUTTON_MIDDLE: m.button = MouseButton::Middle; break;
          case SDL_BUTTON_X1: m.button = MouseButton::Back; break;
          case SDL_BUTTON_X2: m.button = MouseButton::Forward; break;
          default:
            // Keeps extra buttons distinct by offset: SDL button 6 becomes Other + 6.
            m.button = static_cast<MouseButton>(static_cast<int>(MouseButton::Other) + ev.button.button);
        }
        m.state = ev.type == SDL_MOUSEBUTTONDOWN ? ButtonState::Pressed : ButtonState::Released;
        world.write_message(m);
        break;
      }
      case SDL_MOUSEMOTION: {
        // The relative motion is sent whatever window it came from; CursorMoved below needs a
        // window that is known.
        world.write_message(MouseMotion{Vec2(static_cast<float>(ev.motion.xrel), static_cast<float>(ev.motion.yrel))});
        const ecs::Entity e = entity_of(ev.motion.windowID);
        if (auto win = world.get_mut<Window>(e)) {
          const float s = win.read().scale_factor();
          const Vec2 pos(static_cast<float>(ev.motion.x) / s, static_cast<float>(ev.motion.y) / s);
          // Stays empty on the first move after the cursor enters, because the leave event clears
          // cursor_position. This avoids reporting a jump from the old exit point.
          std::optional<Vec2> delta;
          if (win.read().cursor_position) delta = pos - *win.read().cursor_position;
          win->cursor_position = pos;
          world.write_message(CursorMoved{e, pos, delta});
        }
        break;
      }
      case SDL_MOUSEWHEEL: {
        MouseWheel m;
        m.window = entity_of(ev.wheel.windowID);
        m.x = ev.wheel.preciseX;
        m.y = ev.wheel.preciseY;
        // A flipped wheel reports both axes with the opposite sign; negating them gives one
        // convention for all devices.
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) {
          m.x = -m.x;
          m.y = -m.y;
        }
        world.write_message(m);
        break;
      }
      case SDL_WINDOWEVENT: {
        const ecs::Entity e = entity_of(ev.window.windowID);
        auto win = world.get_mut<Window>(e);
        if (!win) break;
        auto& applied = world.init_resource<AppliedWindowState>();
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_FOCUS_LOST: {
            const bool f = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            // The component is written only on a real change, but the message is sent for each
            // focus event.
            if (win.read().focused != f) win->focused = f;
            applied.windows[e].focused = f;
            world.write_message(WindowFocused{e, f});
            if (!f) {
              // Keys released while unfocused never arrive; forget them.
              if (auto* keys = world.resource_ptr<ButtonInput<KeyCode>>()) keys->release_all();
            }
            break;
          }
          case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // The handle is there because `e` came from by_id, which was built from by_entity.
            // Working on a copy lets the component be written only when the size or scale differs.
            auto sh = sdl->get(e);
            Window copy = win.read();
            sync_resolution(sh->get(), copy);
            if (copy.resolution != win.read().resolution) win->resolution = copy.resolution;
            // Marks the size as already applied, so the apply step does not ask SDL for the size
            // it has just reported. The position is treated the same way on a move.
            applied.windows[e].resolution = copy.resolution;
            world.write_message(WindowResized{e, copy.width(), copy.height()});
            place_window(world, e, sh->get());
            break;
          }
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            if (auto sh = sdl->get(e)) place_window(world, e, sh->get());
            break;
          case SDL_WINDOWEVENT_MOVED: {
            const IVec2 pos(ev.window.data1, ev.window.data2);
            if (win.read().position != pos) win->position = pos;
            applied.windows[e].position = pos;
            break;
          }
          case SDL_WINDOWEVENT_LEAVE:
            if (win.read().cursor_position) win->cursor_position.reset();
            break;
          // Only a request: the SDL window stays open until its entity is gone and the apply step
          // drops it.
          case SDL_WINDOWEVENT_CLOSE: world.write_message(WindowCloseRequested{e}); break;
          default: break;
        }
        break;
      }
      case SDL_DISPLAYEVENT:
        // Display indices may have shifted, so the monitors are refreshed first and then every
        // window is placed again.
        sync_monitors(world);
        for (const auto& [e, h] : sdl->by_entity) place_window(world, e, h->get());
        break;
      case SDL_QUIT:
        // A quit names no window, so each one is asked to close. A window may thus get a second
        // request after its own close event.
        for (const auto& [e, h] : sdl->by_entity) world.write_message(WindowCloseRequested{e});
        break;
      default: break;
    }
  }
  // A press that was last in the queue goes out now without text, since `pending` does not outlive
  // this call.
  flush_pending(world, pending);
}

// SDL's offscreen driver gives a window its GL surface once, at the size it is made with, and never
// resizes it: a window made larger would be drawn into the old, smaller surface and read back cut.
bool surface_keeps_first_size(const ecs::World& world) {
  const auto* info = world.resource_ptr<WindowBackendInfo>();
  return info && info->video_driver == "offscreen";
}

// Makes the window anew at its new size, in place inside `handle`, and moves the current GL context
// over to it. False (the old window kept) when the platform refuses a new one.
bool remake_sdl_window(SdlWindowHandle& handle, const Window& win) {
  // The replacement is created before the old window is touched, so a failure leaves the handle as
  // it was.
  std::string error;
  auto fresh = create_sdl_window(win, error);
  if (!fresh) {
    ENGINE_ERROR("window: could not remake the window at {}x{}: {}", win.resolution.physical_width,
                 win.resolution.physical_height, error);
    return false;
  }
  SDL_GLContext context = SDL_GL_GetCurrentContext();
  // Swapping the contents keeps the handle object itself, so everyone sharing it sees the new
  // window. `fresh` now owns the old one.
  handle.swap(*fresh);
  // The new window already holds its own video reference, so releasing the old one does not shut
  // SDL's video down.
  fresh.reset();  // the old window goes, and with it the context's binding to it
  if (context) SDL_GL_MakeCurrent(handle.get(), context);
  // The new window is created hidden. It has to be shown here because the caller records `visible`
  // as applied and will not show it itself.
  if (win.visible) SDL_ShowWindow(handle.get());
  return true;
}

// Sends SDL only the fields that differ from the last applied copy, then handles cursors, remade
// windows and vanished entities in that order.
void apply_window_changes(ecs::World& world) {
  auto* sdl = world.resource_ptr<SdlWindows>();
  if (!sdl) return;
  auto& applied = world.init_resource<AppliedWindowState>();
  const bool remake_to_resize = surface_keeps_first_size(world);
  std::vector<ecs::Entity> remade;
  for (auto [e, win] : ecs::query<ecs::Entity, const Window&>(world)) {
    auto handle = sdl->get(e);
    if (!handle) continue;
    Window& was = applied.windows[e];
    if (win.resolution != was.resolution) {
      // If the remake fails, the short circuit falls through to an ordinary resize of the old
      // window.
      if (remake_to_resize && remake_sdl_window(*handle, win)) {
        remade.push_back(e);
        // The new window has the title, position and size; its cursor is set again below.
        was.title = win.title;
        was.position = win.position;
        was.min_size = win.min_size;
        was.resizable = win.resizable;
        was.visible = win.visible;
        applied.cursors.erase(e);
      } else {
        const float s = win.resolution.scale_factor();
        SDL_SetWindowSize(handle->get(), static_cast<int>(static_cast<float>(win.resolution.physical_width) / s),
                          static_cast<int>(static_cast<float>(win.resolution.physical_height) / s));
      }
    }
    // Fetched after the resize step, because a remake replaces the pointer inside the handle and
    // an earlier copy would be dangling.
    SDL_Window* sw = handle->get();
    if (win.title != was.title) SDL_SetWindowTitle(sw, win.title.c_str());
    // An empty position is not sent, so clearing it leaves the window where it is.
    if (win.position && win.position != was.position) SDL_SetWindowPosition(sw, win.position->x, win.position->y);
    if (win.min_size != was.min_size)
      SDL_SetWindowMinimumSize(sw, static_cast<int>(win.min_size.x), static_cast<int>(win.min_size.y));
    if (win.resizable != was.resizable) SDL_SetWindowResizable(sw, win.resizable ? SDL_TRUE : SDL_FALSE);
    if (win.visible != was.visible) {
      if (win.visible) SDL_ShowWindow(sw);
      else SDL_HideWindow(sw);
    }
    // The whole component becomes the baseline for the next comparison.
    was = win;
  }
  for (auto [e, cursor] : ecs::query<ecs::Entity, const CursorOptions&>(world)) {
    auto handle = sdl->get(e);
    if (!handle) continue;
    auto it = applied.cursors.find(e);
    if (it != applied.cursors.end() && it->second == cursor) continue;
    apply_cursor(handle->get(), cursor);
    applied.cursors[e] = cursor;
  }
  // A remade window sends no resize of its own: read its size back and tell the game, as a platform
  // resize would.
  for (ecs::Entity e : remade) {
    // Runs after both query loops because it writes to components. The size read back is also
    // stored as applied, so the next frame does not remake the window again.
    auto handle = sdl->get(e);
    auto win = world.get_mut<Window>(e);
    if (!handle || !win) continue;
    Window copy = win.read();
    sync_resolution(handle->get(), copy);
    if (copy.resolution != win.read().resolution) win->resolution = copy.resolution;
    applied.windows[e].resolution = copy.resolution;
    world.write_message(WindowResized{e, copy.width(), copy.height()});
    place_window(world, e, handle->get());
  }
  // Windows whose entity went away close.
  for (auto it = sdl->by_entity.begin(); it != sdl->by_entity.end();) {
    // The applied records are erased first, while `it` still points at a valid key. The SDL window
    // is destroyed when the last shared owner of its handle lets go.
    if (!world.exists(it->first)) {
      applied.windows.erase(it->first);
      applied.cursors.erase(it->first);
      it = sdl->by_entity.erase(it);
    } else {
      ++it;
    }
  }
}

void exit_on_primary_closed(ecs::MessageReader<WindowCloseRequested> closed,
                            ecs::Query<ecs::Entity, ecs::With<PrimaryWindow>> primary,
                            ecs::MessageWriter<app::AppExit> exit) {
  for (const auto& c : closed.read()) {
    if (primary.contains(c.window)) {
      exit.write(app::AppExit::success());
      // One exit message is enough, even when the window has several close requests waiting.
      return;
    }
  }
}

}  // namespace

void WindowPlugin::build(app::App& app) const {
  app.add_plugins(InputPlugin{});
  app.add_message<WindowResized>();
  app.add_message<WindowFocused>();
  app.add_message<WindowCloseRequested>();
  app.add_message<WindowScaleFactorChanged>();
  auto& w = app.world();
  WindowBackendInfo info;
  info.backend = backend;
  if (primary_window) {
    Window win = *primary_window;
    // No platform will report focus in headless mode, so the window is marked focused from the
    // start.
    if (backend == WindowBackend::Headless) win.focused = true;
    w.spawn(std::move(win), CursorOptions{}, PrimaryWindow{});
  }
  w.init_resource<UpdateSettings>();
  if (backend == WindowBackend::Sdl) {
    // Both resources must be in place before create_windows, which returns early without them.
    w.insert_resource(SdlWindows{});
    w.insert_resource(std::move(info));
    // Open the windows now, so a renderer built next can make its context on them.
    create_windows(w);
    // Pumping in First and applying in Last lets the systems between them see this frame's input
    // and have their window changes sent within the same frame.
    app.add_systems(app::First, app::system(pump_sdl_events).in_set(WindowSystems::Pump));
    app.add_systems(app::Last, app::system(apply_window_changes).in_set(WindowSystems::Apply));
  } else {
    w.insert_resource(std::move(info));
  }
  // The plugin's bool member has the same name as the system function and hides it here, hence the
  // `window::` qualifier.
  if (exit_on_primary_closed) app.add_systems(app::Update, window::exit_on_primary_closed);
}

}  // namespace engine::window
