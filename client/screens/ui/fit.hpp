#pragma once
// Canvas fit: a screen designed for a fixed size keeps that layout in any window. In a window at
// least the design size the canvas is the window; in a smaller one the canvas is laid out at a size
// that holds the design and shrunk uniformly to the window, centred. Never enlarged.
#include <optional>

#include "engine/base/math.hpp"
#include "engine/ecs/change.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::ui {

// The main menu's title panel.
inline constexpr engine::Vec2 kMainMenuDesign{800.0f, 640.0f};
// Every other canvas: the pause, the duel and settings screens, the lobby, notices, the HUD.
inline constexpr engine::Vec2 kCanvasDesign{640.0f, 480.0f};

// What a fit writes: the canvas's transform and its size in logical pixels.
struct UiFit {
  engine::ui::UiTransform transform;
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const UiFit&, const UiFit&) = default;
};

// The primary window's logical size (physical pixels over its scale factor), when exactly one exists.
using PrimaryWindows = engine::ecs::Query<const engine::window::Window&, engine::ecs::With<engine::window::PrimaryWindow>>;
std::optional<engine::Vec2> primary_logical_size(PrimaryWindows& windows);

// The logical size divided by the interface scale (at least 0.01; 1 without one).
engine::Vec2 interface_size(engine::Vec2 logical, const engine::ui::UiScale* scale);

// The fit of a `design`-sized layout into an interface of `size`: scale s = min(w / Dw, h / Dh)
// kept within [2^-23, 1], canvas size / s, translated by half the difference so it stays centred.
UiFit fit_canvas(engine::Vec2 size, engine::Vec2 design);

// Room kept above and below content that needs more height than its design gives: clear of the
// menu's key-help footer.
inline constexpr float kContentMargin = 56.0f;

// The design made tall enough to hold `content_height` logical pixels with the margin above and below,
// so a screen whose content outgrows its design shrinks to fit the window rather than being cut off.
// Where the content fits, the design is unchanged.
engine::Vec2 design_holding(engine::Vec2 design, float content_height);

// The height, in logical pixels, from the top of the node's first child to the bottom of its last, as
// the layout placed them (0 before the first layout).
using LaidOutNodes = engine::ecs::Query<const engine::ecs::Children*, const engine::ui::ComputedNode&>;
float children_height(engine::ecs::Entity node, LaidOutNodes& nodes);

// The fit of an overlay canvas (the pause, the inactivity notices): the 640 by 480 design in the
// primary window, or in a 1280 by 720 one when there is not exactly one window.
UiFit overlay_fit(PrimaryWindows& windows, const engine::ui::UiScale* scale, float content_height = 0.0f);

// Writes the canvas's size and its transform, each only when it differs, so an unchanged window
// marks nothing changed and causes no layout work.
void apply_ui_fit(const UiFit& fit, engine::ecs::Mut<engine::ui::Node>& node,
                  engine::ecs::Mut<engine::ui::UiTransform>& transform);

}  // namespace brindlemar::client::ui
