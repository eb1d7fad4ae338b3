#pragma once
// Change-only writes: a HUD element is marked changed, and laid out again, only when its value moves.
#include <string>

#include "engine/ecs/change.hpp"
#include "engine/scene/transform.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::hud {

inline void write_text(engine::ecs::Mut<engine::ui::Text>& text, const std::string& value) {
  if (text.read().value != value) text->value = value;
}

inline void write_color(engine::ecs::Mut<engine::ui::TextColor>& color, engine::render::Color value) {
  color.set_if_neq(engine::ui::TextColor{value});
}

inline void write_background(engine::ecs::Mut<engine::ui::BackgroundColor>& bg, engine::render::Color value) {
  bg.set_if_neq(engine::ui::BackgroundColor{value});
}

inline void write_display(engine::ecs::Mut<engine::ui::Node>& node, engine::ui::Display display) {
  if (node.read().display != display) node->display = display;
}

// Shown or hidden; a node, when there is one, follows with its display mode.
inline void write_shown(engine::ecs::Mut<engine::scene::Visibility>& vis, engine::ecs::Mut<engine::ui::Node>* node,
                        bool shown) {
  vis.set_if_neq(shown ? engine::scene::Visibility::Visible : engine::scene::Visibility::Hidden);
  if (node && *node) write_display(*node, shown ? engine::ui::Display::Flex : engine::ui::Display::None);
}

}  // namespace brindlemar::client::hud
