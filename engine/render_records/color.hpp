#pragma once
// Colours keep the space they were given in; conversions are explicit.
#include <cmath>
#include <cstdint>

#include "engine/base/math.hpp"

namespace engine::render {

inline float srgb_to_linear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
inline float linear_to_srgb(float c) {
  return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

struct Color {
  enum class Space : std::uint8_t { Srgba, LinearRgba };
  Space space = Space::Srgba;
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

  static constexpr Color srgba(float r, float g, float b, float a = 1.0f) { return {Space::Srgba, r, g, b, a}; }
  static constexpr Color srgb(float r, float g, float b) { return {Space::Srgba, r, g, b, 1.0f}; }
  static constexpr Color srgb_u8(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    return {Space::Srgba, r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
  static constexpr Color linear_rgba(float r, float g, float b, float a = 1.0f) {
    return {Space::LinearRgba, r, g, b, a};
  }
  static constexpr Color white() { return srgb(1, 1, 1); }
  static constexpr Color black() { return srgb(0, 0, 0); }
  static constexpr Color none() { return srgba(0, 0, 0, 0); }

  Vec4 to_linear() const {
    if (space == Space::LinearRgba) return Vec4(r, g, b, a);
    return Vec4(srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a);
  }
  Vec4 to_srgba() const {
    if (space == Space::Srgba) return Vec4(r, g, b, a);
    return Vec4(linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), a);
  }
  constexpr Color with_alpha(float alpha) const {
    Color c = *this;
    c.a = alpha;
    return c;
  }
  bool operator==(const Color&) const = default;
};

}  // namespace engine::render
