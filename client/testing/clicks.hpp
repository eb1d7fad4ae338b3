#pragma once
// Finding a shown button by its label, waiting frames for it to show, and clicking it through the
// pointer, as a player would.
#include <functional>
#include <optional>
#include <string>

#include "engine/ecs/query.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::test_support {

// The visible button whose label reads `label` (the placeholder when there is none).
inline engine::ecs::Entity visible_button(engine::ecs::World& w, const std::string& label) {
  using namespace engine;
  for (auto [e, children, seen] : ecs::query<ecs::Entity, const ecs::Children&, const scene::InheritedVisibility&,
                                             ecs::With<engine::ui::Button>>(w)) {
    if (!seen.visible) continue;
    for (ecs::Entity c : children)
      if (const auto* t = w.get<engine::ui::Text>(c); t && t->value == label) return e;
  }
  return ecs::Entity::PLACEHOLDER;
}

// Whether `done` holds within `frames` frames: asked first and after each run of `frame`.
template <typename F>
bool frames_until(F done, int frames, const std::function<void()>& frame) {
  for (int i = 0; i < frames; ++i) {
    if (done()) return true;
    frame();
  }
  return done();
}

// The visible button labelled `label` once it shows within `frames` frames, else the placeholder.
inline engine::ecs::Entity shown_button(engine::ecs::World& w, const std::string& label,
                                        const std::function<void()>& frame, int frames = 120) {
  engine::ecs::Entity button = engine::ecs::Entity::PLACEHOLDER;
  frames_until([&] { return !(button = visible_button(w, label)).is_placeholder(); }, frames, frame);
  return button;
}

// Moves the pointer over the button's centre, presses and releases, running `frame` after each.
// False when the button has no layout.
inline bool click_button(engine::ecs::World& w, engine::ecs::Entity button, const std::function<void()>& frame) {
  namespace eui = engine::ui;
  const auto at = eui::node_center(w, button);
  if (!at) return false;
  eui::inject_cursor(w, *at);
  frame();
  eui::inject_button(w, eui::PointerButton::Primary, true);
  frame();
  eui::inject_button(w, eui::PointerButton::Primary, false);
  frame();
  return true;
}

}  // namespace brindlemar::client::test_support
