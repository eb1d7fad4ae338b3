/*
 * Keeps the HUD's palette and key hints as compile-time constants, with a helper that varies a
 * colour's opacity so that faded variants need no constants of their own.
 */
#pragma once
// The HUD's named colours and fixed texts (sRGB).
#include <string_view>

#include "engine/render_records/color.hpp"

namespace brindlemar::client::hud::style {

using engine::render::Color;

inline constexpr Color kWhiteBlue = Color::srgba(0.957f, 0.937f, 1.0f, 1.0f);
inline constexpr Color kGrey = Color::srgba(0.85f, 0.85f, 0.9f, 1.0f);
inline constexpr Color kWarning = Color::srgba(0.95f, 0.45f, 0.35f, 1.0f);
inline constexpr Color kAmber = Color::srgba(1.0f, 0.75f, 0.4f, 1.0f);
inline constexpr Color kLockedBrown = Color::srgba(0.847f, 0.635f, 0.29f, 1.0f);
// The only colour here that isn't opaque, so what lies behind it shows through.
inline constexpr Color kTrack = Color::srgba(0.0f, 0.0f, 0.0f, 0.6f);
inline constexpr Color kDownGrey = Color::srgba(0.4f, 0.4f, 0.43f, 1.0f);

inline constexpr Color kHealthFill = Color::srgba(0.35f, 0.88f, 0.52f, 1.0f);
inline constexpr Color kFatigueFill = Color::srgba(0.95f, 0.73f, 0.28f, 1.0f);
inline constexpr Color kPowerFill = Color::srgba(0.25f, 0.75f, 0.95f, 1.0f);
inline constexpr Color kRegenFill = Color::srgba(0.65f, 0.56f, 0.95f, 1.0f);

inline constexpr std::string_view kShortHint =
    "WASD walk | Shift run | Space jump/rise | Ctrl crouch/down | LMB cast | 1-= spells | PgUp/Dn pages | E bias | Esc";
// Same as the short hint but for the "[ / ] sens" entry before Esc, so a changed key has to be
// edited in both.
inline constexpr std::string_view kLongHint =
    "WASD walk | Shift run | Space jump/rise | Ctrl crouch/down | LMB cast | 1-= spells | PgUp/Dn pages | E bias | "
    "[ / ] sens | Esc";

// The colour with another alpha.
constexpr Color with_alpha(Color c, float a) {
  // `c` is a copy, so the palette is untouched. The alpha is replaced, not multiplied: kTrack with
  // 0.5 gives 0.5, not 0.3.
  c.a = a;
  return c;
}

}  // namespace brindlemar::client::hud::style
