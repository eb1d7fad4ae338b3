/*
 * Parses the hold text into a ReviewHold and applies it to the local player in three systems. The
 * text is cut at white space and each part sets one field, with the first bad part refusing the
 * whole text. The overlay system switches the diagnostics text on, the spin system adds a limited
 * yaw step per frame, and the input system writes into the move intent.
 */
#include "client/dev/harness/diagnostics_reviews/hold.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "client/diagnostics/number_errors.hpp"
#include "core/utf8.hpp"

namespace brindlemar::client::diagnostics {

using namespace engine;

namespace {

// Unicode White_Space, as the rest of the knob grammars trim it.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The pieces of `text` between runs of Unicode white space.
template <typename F>
void for_each_part(std::string_view text, F&& fn) {
  std::size_t start = 0;
  std::size_t pos = 0;
  // The loop relies on decode_utf8 moving pos forward on each call, even when it yields no code
  // point. In "overlay  descend" the first space ends a part and sets start to 8; the second finds
  // at equal to start, so no empty part is passed on.
  while (pos < text.size()) {
    const std::size_t at = pos;
    const auto cp = core::decode_utf8(text, pos);
    if (cp && is_white_space(*cp)) {
      if (at > start) fn(text.substr(start, at - start));
      start = pos;
    }
  }
  if (text.size() > start) fn(text.substr(start));
}

// One part applied to the hold; a later wish or spin replaces an earlier one.
Startup<> apply_part(ReviewHold& hold, std::string_view part) {
  if (part == "descend") {
    hold.descend = true;
  } else if (part == "overlay") {
    hold.overlay = true;
  } else if (part.starts_with("wish=")) {
    const std::string_view rest = part.substr(5);
    // Splits at the first colon: "wish=1:-0.5" gives forward 1 and strafe -0.5.
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return StartupError("wish=<forward>:<strafe>");
    auto forward = parse_float_reason(rest.substr(0, colon));
    if (!forward) return StartupError("wish forward component", {forward.error()});
    auto strafe = parse_float_reason(rest.substr(colon + 1));
    if (!strafe) return StartupError("wish strafe component", {strafe.error()});
    hold.wish = std::pair{*forward, *strafe};
  } else if (part.starts_with("spin=")) {
    auto spin = parse_float_reason(part.substr(5));
    if (!spin) return StartupError("spin=<deg/s>", {spin.error()});
    // An endless or undefined rate would turn the view into NaN.
    if (!std::isfinite(*spin)) return StartupError("spin=<deg/s>", {"not a finite number"});
    hold.spin = *spin;
  } else {
    return StartupError("BRINDLEMAR_REVIEW_HOLD: unknown part '" + std::string(part) + "'");
  }
  return {};
}

}  // namespace

Startup<ReviewHold> parse_review_hold(std::string_view text) {
  ReviewHold hold;
  std::optional<StartupError> refused;
  for_each_part(text, [&](std::string_view part) {
    // The walk over the parts cannot be broken off, so later parts are skipped here and the first
    // refusal is the one reported.
    if (refused) return;
    if (auto applied = apply_part(hold, part); !applied) refused = applied.error();
  });
  if (refused) return *refused;
  return hold;
}

Vec3 hold_wish_dir(float forward, float strafe, float yaw) {
  const float c = std::cos(yaw);
  const float s = std::sin(yaw);
  // At yaw 0, forward 1 gives (0, 0, -1) and strafe 1 gives (1, 0, 0).
  return {strafe * c - forward * s, 0.0f, -strafe * s - forward * c};
}

float hold_spin_step(float spin, float dt) {
  const float step = spin * 0.017453292f * dt;
  // The limit is about 153.8 degrees per second, so a spin of 180 is cut and one of 90 passes. A
  // negative dt is raised to 0 because std::clamp needs its low bound not above its high one.
  const float limit = kSpinLimit * std::max(dt, 0.0f);
  return std::clamp(step, -limit, limit);
}

void review_hold_overlay(ecs::Res<ReviewHold> hold, ecs::ResMut<OverlayShown> shown,
                         ecs::Query<scene::Visibility&, ecs::With<DiagnosticsText>> text) {
  if (!hold->overlay || shown.read().value) return;
  shown->value = true;
  if (auto visibility = text.single()) *visibility = scene::Visibility::Visible;
}

void review_hold_spin(ecs::Res<ReviewHold> hold, ecs::Res<app::Time<>> time, ecs::ResMut<LookState> look) {
  if (!hold->spin) return;
  look->yaw += hold_spin_step(*hold->spin, time->delta_secs());
}

void review_hold_inputs(ecs::Res<ReviewHold> hold, ecs::Query<sim::MoveIntent&, ecs::With<LocalPlayer>> local) {
  auto intent = local.single();
  if (!intent) return;
  // Only ever raised here, so without the hold the player's own descend input stays as it is.
  if (hold->descend) intent->descend = true;
  if (hold->wish) intent->wish_dir = hold_wish_dir(hold->wish->first, hold->wish->second, intent.read().yaw);
}

}  // namespace brindlemar::client::diagnostics
