/*
 * Paints 64 x 64 sprites pixel by pixel from distance formulas. The white shapes hand a coverage
 * function to one shared loop, which passes it the offset from the centre and clamps what comes
 * back, so a formula may overshoot 1 but sets nothing except alpha. The shields have a loop of
 * their own because their colour varies with the pattern as well.
 */
#include "tools/gen_effects/sprites.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace brindlemar::tools::gen_effects {

namespace {

constexpr int kSide = 64;
// The middle of pixels 0 to 63, so it falls between two pixels and the shapes come out symmetric.
// Divided by 32, offsets run from -0.984 to 0.984.
constexpr float kCentre = 31.5f;

// White with the alpha that `coverage` gives each pixel from its offset to the centre in 0..1 units.
gen_art::Image white(const std::function<float(float dx, float dy)>& coverage) {
  // The starting colour is white even at zero alpha, like each pixel written later.
  gen_art::Image img(kSide, kSide, {255, 255, 255, 0});
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const float dx = (static_cast<float>(x) - kCentre) / 32.0f, dy = (static_cast<float>(y) - kCentre) / 32.0f;
      img.set(x, y, gen_art::rgb(1, 1, 1, std::clamp(coverage(dx, dy), 0.0f, 1.0f)));
    }
  return img;
}

// Hexagon cells over a soft disc, tinted: bright edges, a faint fill.
gen_art::Image hex_shield(float r, float g, float b) {
  gen_art::Image img(kSide, kSide, {0, 0, 0, 0});
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // One cell is 10 pixels wide and a row is 8.66 pixels high; odd rows are shifted by half a
      // cell so that the cells interlock.
      const float px = static_cast<float>(x) / 10.0f, py = static_cast<float>(y) / 10.0f;
      const float row = std::floor(py / 0.866f);
      const float qx = px - (static_cast<int>(row) % 2 == 0 ? 0.0f : 0.5f);
      const float cx = std::floor(qx) + 0.5f, cy = (row + 0.5f) * 0.866f;
      const float edge = std::max(std::abs(qx - cx), std::abs(py - cy) / 0.866f * 0.5f + std::abs(qx - cx) * 0.5f);
      // edge is 0 in the middle of a cell and 0.5 at its sides. Nothing is drawn up to 0.38; from
      // there the line climbs to (0.5 - 0.38) * 8 = 0.96.
      const float line = std::clamp((edge - 0.38f) * 8.0f, 0.0f, 1.0f);
      const float dx = (static_cast<float>(x) - kCentre) / 32.0f, dy = (static_cast<float>(y) - kCentre) / 32.0f;
      // Falls evenly to zero at distance 1, so the corners of the square stay transparent.
      const float disc = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
      const float lift = 0.6f + 0.4f * line;
      img.set(x, y, gen_art::rgb(r * lift + 0.2f * line, g * lift + 0.15f * line, b * lift + 0.1f * line,
                                 disc * (0.25f + 0.75f * line)));
    }
  return img;
}

}  // namespace

gen_art::Image glow_sprite() {
  return white([](float dx, float dy) {
    const float d = std::sqrt(dx * dx + dy * dy);
    return std::exp(-d * d * 5.0f) * (1.0f - d * d * 0.2f);
  });
}

gen_art::Image ring_sprite() {
  return white([](float dx, float dy) {
    const float d = std::sqrt(dx * dx + dy * dy);
    // Brightest at 0.72 of the half width, about 23 pixels out; the 90 sets how quickly it fades
    // on both sides.
    return std::exp(-(d - 0.72f) * (d - 0.72f) * 90.0f);
  });
}

gen_art::Image streak_sprite() {
  return white([](float dx, float dy) {
    // A smaller factor means a slower fade: half way out, alpha is still about 0.82 along the
    // streak but only about 0.001 across it.
    const float along = dx * 0.45f, across = dy * 2.6f;
    return std::exp(-(along * along + across * across) * 4.0f);
  });
}

gen_art::Image spark_sprite() {
  return white([](float dx, float dy) {
    const float d = std::sqrt(dx * dx + dy * dy);
    const float arms = std::exp(-std::abs(dx) * 30.0f) + std::exp(-std::abs(dy) * 30.0f);
    // The core and both arms add up to more than 1 near the centre and rely on the clamp in white.
    // The last factor ends the arms at distance 1.
    return std::exp(-d * d * 30.0f) + arms * std::max(0.0f, 1.0f - d);
  });
}

gen_art::Image glyph_sprite(std::uint32_t points) {
  return white([points](float dx, float dy) {
    const float d = std::sqrt(dx * dx + dy * dy);
    // The star's edge: outer at each point, inner halfway between them, straight in between.
    const float turn = (std::atan2(dy, dx) + 1.5707964f) / 6.2831855f * static_cast<float>(points);
    // 0 at a point and 1 half way to the next, so the edge below runs between 0.9 and 0.35. The
    // jump of atan2 by a full circle changes turn by the whole number of points and so leaves no
    // seam. The quarter turn added above puts a point towards the first row.
    const float between = std::abs(turn - std::round(turn)) * 2.0f;
    const float edge = 0.9f - 0.55f * between;
    // The factor 24 spreads the rim over 1 / 24 of a unit, about 1.3 pixels. Inside, alpha grows
    // from 0.55 at the centre to 1 at the edge; edge is at least 0.35, so the division holds.
    return std::clamp((edge - d) * 24.0f, 0.0f, 1.0f) * (0.55f + 0.45f * std::clamp(d / edge, 0.0f, 1.0f));
  });
}

gen_art::Image heat_shield() { return hex_shield(1.0f, 0.45f, 0.12f); }
gen_art::Image light_shield() { return hex_shield(1.0f, 0.9f, 0.55f); }
gen_art::Image cold_shield() { return hex_shield(0.45f, 0.8f, 1.0f); }

}  // namespace brindlemar::tools::gen_effects
