#pragma once
// The SDL side of windows, for the renderer only: native window handles shared with the GL context
// so the window outlives the context whatever order resources are dropped in.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "engine/ecs/entity.hpp"
#include "engine/window/input.hpp"

struct SDL_Window;

namespace engine::window {

// Owns one SDL window and one reference on SDL's video subsystem.
class SdlWindowHandle {
 public:
  explicit SdlWindowHandle(SDL_Window* w) : window_(w) {}
  ~SdlWindowHandle();
  SdlWindowHandle(const SdlWindowHandle&) = delete;
  SdlWindowHandle& operator=(const SdlWindowHandle&) = delete;
  SDL_Window* get() const { return window_; }
  // Trades windows with `other`; whoever shares this handle (the GL context) sees the new one.
  void swap(SdlWindowHandle& other) noexcept { std::swap(window_, other.window_); }

 private:
  SDL_Window* window_;
};

struct SdlWindows {
  std::unordered_map<ecs::Entity, std::shared_ptr<SdlWindowHandle>> by_entity;
  std::shared_ptr<SdlWindowHandle> get(ecs::Entity e) const {
    auto it = by_entity.find(e);
    return it == by_entity.end() ? nullptr : it->second;
  }
};

// SDL scan code to W3C code; Unidentified for codes without a name.
KeyCode key_code_from_sdl_scancode(int scancode);
// The logical key of an SDL key code (layout applied), before text input is merged in.
LogicalKey logical_key_from_sdl_keycode(std::int32_t keycode);

}  // namespace engine::window
