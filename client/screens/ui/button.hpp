#pragma once
// Buttons as the interface builds them: a box in the idle style with one centred label, carrying an
// action component. Builders return the button unspawned, so a caller can still change its box.
#include <string>
#include <utility>

#include "client/screens/ui/actions.hpp"
#include "client/screens/ui/palette.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ui/interaction.hpp"
#include "engine/ui/node.hpp"
#include "engine/ui/text.hpp"

namespace brindlemar::client::ui {

// The box and label of a button.
struct ButtonLook {
  engine::ui::Node node;
  engine::ui::BorderRadius radius = engine::ui::BorderRadius::all(engine::ui::px(6));
  std::string label;
  float font_size = 22.0f;
  engine::render::Color text_colour = palette::kLightText;
};

template <typename Action>
struct ButtonBundle {
  ButtonLook look;
  Action action;
};

// A button node of `width` logical pixels with a 2 px border and its children centred both ways.
engine::ui::Node button_node(engine::ui::Val width, engine::ui::UiRect padding);

// The standard action button: 280 px wide, padding 28 by 14, label at 22 px in `text`.
ButtonBundle<UiAction> accent_button(std::string label, engine::render::Color text, UiAction action);

// Idle colours: the button background, the border at alpha 0.55.
engine::ui::BackgroundColor idle_background();
engine::ui::BorderColor idle_border();

struct SpawnedButton {
  engine::ecs::Entity button;
  engine::ecs::Entity label;
};

// Spawns the button and its label under `parent`, in the idle style.
template <typename Action>
SpawnedButton spawn_button(engine::ecs::ChildSpawner& parent, ButtonBundle<Action> b) {
  auto button = parent.spawn(engine::ui::Button{}, std::move(b.look.node), idle_background(), idle_border(),
                             b.look.radius, std::move(b.action));
  SpawnedButton out{button.id(), engine::ecs::Entity::PLACEHOLDER};
  button.with_children([&](engine::ecs::ChildSpawner& c) {
    out.label = c.spawn(engine::ui::Text{std::move(b.look.label)}, engine::ui::TextFont{.font_size = b.look.font_size},
                        engine::ui::TextColor{b.look.text_colour}, engine::ui::TextLayout{engine::ui::Justify::Center})
                    .id();
  });
  return out;
}

}  // namespace brindlemar::client::ui
