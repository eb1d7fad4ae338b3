#pragma once
// Colours the art shares with the game: team colours, the shrine and pool orange, element hues.

#include <cmath>

#include <glm/glm.hpp>

#include "tools/gen_art/image.hpp"

namespace brindlemar::gen_art {

// sRGB team colours the match uses for tinting.
inline constexpr glm::vec3 kTeamRed{0.878f, 0.282f, 0.31f};
inline constexpr glm::vec3 kTeamBlue{0.29f, 0.498f, 0.878f};
inline constexpr glm::vec3 kTeamYellow{0.91f, 0.784f, 0.29f};
inline constexpr glm::vec3 kShrineOrange{1.0f, 0.45f, 0.08f};

inline float srgb_to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline glm::vec3 srgb_to_linear(glm::vec3 c) { return {srgb_to_linear(c.r), srgb_to_linear(c.g), srgb_to_linear(c.b)}; }
inline Rgba srgb8(glm::vec3 c) { return rgb(c.r, c.g, c.b); }

}  // namespace brindlemar::gen_art
