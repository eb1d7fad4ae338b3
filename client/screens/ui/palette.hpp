#pragma once
// The interface's colours, shared by every screen (sRGB).
#include "engine/render_records/color.hpp"

namespace brindlemar::client::ui::palette {

using engine::render::Color;

// Idle buttons and cards.
inline constexpr Color kButtonBackground = Color::srgb(0.157f, 0.129f, 0.278f);
inline constexpr Color kHoverBackground = Color::srgb(0.227f, 0.184f, 0.388f);
inline constexpr Color kPressedBackground = Color::srgb(0.114f, 0.094f, 0.208f);
// Button and card borders, separators.
inline constexpr Color kPanelBorder = Color::srgb(0.42f, 0.31f, 0.733f);
// Menu backdrop, input boxes, lobby panels.
inline constexpr Color kPanelBackground = Color::srgb(0.086f, 0.071f, 0.169f);
// Titles and button labels.
inline constexpr Color kLightText = Color::srgb(0.957f, 0.937f, 1.0f);
// Labels and hints of the online entry card.
inline constexpr Color kMutedText = Color::srgb(0.769f, 0.745f, 0.847f);
// Subtitles, highlighted choices, values.
inline constexpr Color kGold = Color::srgb(0.847f, 0.635f, 0.29f);

// A button's border at rest; hovered and pressed borders are opaque.
inline constexpr float kIdleBorderAlpha = 0.55f;

}  // namespace brindlemar::client::ui::palette
