/*
 * Turns a shot or combination number into concrete effects and evidence for a menu review. The
 * shot number is the shared key: half of it, rounded down, picks the combination, and its parity
 * picks the file name's suffix. One function sets the window and interface scale, and another
 * reads them back so that the caller can compare what was asked with what took effect.
 */
#include "client/dev/harness/controls_menu_review/shot_plan.hpp"

#include <fmt/format.h>

#include <cmath>

#include "client/dev/evidence/evidence.hpp"
#include "client/dev/evidence/png_check.hpp"
#include "core/hash.hpp"
#include "core/text_fmt.hpp"
#include "engine/app/time.hpp"
#include "engine/base/fatal.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"

namespace brindlemar::client::menu_review {

using namespace engine;
namespace json = core::json;
namespace eui = engine::ui;

namespace {

window::Window& primary(ecs::World& world) {
  const auto e = window::primary_window(world);
  if (!e) fatal_invariant("menu review: the run needs exactly one primary window");
  return *world.get_mut<window::Window>(*e);
}

}  // namespace

// Shot 5 gives 5 / 2 = 2, the third combination (640x480 at scale 2), with prefix 05 and the odd
// suffix. A shot of 8 or more makes at() throw.
std::filesystem::path path(const std::filesystem::path& dir, unsigned shot, ShotNames names) {
  const Combination& c = kCombinations.at(shot / 2);
  return dir / fmt::format("{:02}-{}x{}-scale{}-{}.png", shot, c.width, c.height, core::to_shortest(c.ui_scale),
                           shot % 2 == 0 ? names.even : names.odd);
}

void apply_combination(ecs::World& world, unsigned combination) {
  if (combination >= kCombinations.size()) fatal_invariant("menu review: a combination past the shot plan");
  const Combination& c = kCombinations[combination];
  window::Window& win = primary(world);
  const float s = win.scale_factor();
  // The table holds logical sizes, so they are multiplied by the window's scale factor: at 1.5,
  // 640x480 becomes 960x720 physical. Fractions are cut off by the cast.
  win.resolution.set_physical_resolution(static_cast<std::uint32_t>(static_cast<float>(c.width) * s),
                                         static_cast<std::uint32_t>(static_cast<float>(c.height) * s));
  world.insert_resource(eui::UiScale{c.ui_scale});
}

// The comparison is exact, with no tolerance: 960 physical pixels at factor 1.5 read back as 640
// and match, while a window one pixel off does not.
bool Observed::matches(unsigned combination) const {
  const Combination& c = kCombinations.at(combination);
  return logical.x == static_cast<float>(c.width) && logical.y == static_cast<float>(c.height) &&
         ui_scale == c.ui_scale;
}

Observed observe_window(ecs::World& world) {
  const window::Window& win = primary(world);
  const float s = win.scale_factor();
  const UVec2 physical = win.physical_size();
  const auto* scale = world.resource_ptr<eui::UiScale>();
  // Without a UiScale resource the scale is reported as 1.
  return {physical, Vec2(static_cast<float>(physical.x) / s, static_cast<float>(physical.y) / s),
          scale ? scale->value : 1.0f};
}

void enter_menu(ecs::ResMut<app::NextState<AppState>> next) { next->set(AppState::Menu); }

bool png_saved(const std::filesystem::path& file) { return review::complete_png_strict(file); }

json::Value images(const std::filesystem::path& dir, ShotNames names) {
  json::Array out;
  for (unsigned k = 0; k < kShots; ++k) {
    const auto file = path(dir, k, names);
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(file, ec);
    std::string error;
    const auto digest = ec ? std::nullopt : core::sha256_file_hex(file, error);
    // A shot that is missing or cannot be read is left out, so the list may be shorter than the
    // plan. Identify entries by their path, not by their position.
    if (!digest) continue;
    out.push_back(json::Object{{"bytes", static_cast<std::uint64_t>(bytes)}, {"path", file.string()}, {"sha256", *digest}});
  }
  return out;
}

bool write_review_result(const std::filesystem::path& dir, const json::Value& result) {
  // write_result hands back something only on error, hence the negation.
  return !review::write_result(dir, "review-result.json", json::write(result, {.pretty = true}));
}

// Real time keeps the review's waits and deadline independent of any pause or scaling of game
// time.
double now(ecs::World& world) { return world.resource<app::Time<app::Real>>().elapsed_secs_f64(); }

}  // namespace brindlemar::client::menu_review
