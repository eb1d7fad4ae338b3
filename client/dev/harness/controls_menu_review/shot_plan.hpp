#pragma once
// What both menu reviews share: the four window combinations they visit, their shot file names,
// setting a combination, reading back the window and interface scale, the start in the menu, the
// screenshot with its saved flag, and the digests of the shots for the result.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/json.hpp"
#include "engine/app/state.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/ecs.hpp"
#include "client/base/app_state.hpp"

namespace brindlemar::client::menu_review {

struct Combination {
  std::uint32_t width = 0;  // logical
  std::uint32_t height = 0;
  float ui_scale = 1.0f;
};
inline constexpr std::array<Combination, 4> kCombinations = {
    {{640, 480, 1.0f}, {1280, 720, 1.0f}, {640, 480, 2.0f}, {1280, 720, 2.0f}}};
inline constexpr unsigned kShots = 8;

// The file names of one review's shots: an even shot takes the first suffix, an odd one the second.
struct ShotNames {
  std::string_view even;
  std::string_view odd;
};
// "{:02}-{}x{}-scale{}-{}.png" under `dir`.
std::filesystem::path path(const std::filesystem::path& dir, unsigned shot, ShotNames names);

// The primary window's physical size set to the combination's logical size at its scale factor,
// and the interface scale replaced.
void apply_combination(engine::ecs::World& world, unsigned combination);

// The primary window and the interface scale as they are now; one primary window is an invariant.
struct Observed {
  engine::UVec2 physical{0};
  engine::Vec2 logical{0.0f};
  float ui_scale = 1.0f;
  // The logical size and the interface scale are exactly the combination's.
  bool matches(unsigned combination) const;
};
Observed observe_window(engine::ecs::World& world);

// The start-up system both reviews add: the first frame enters the main menu.
void enter_menu(engine::ecs::ResMut<engine::app::NextState<AppState>> next);

// The strict completeness check of a saved shot.
bool png_saved(const std::filesystem::path& file);

// {"bytes", "path", "sha256"} of each shot whose file reads, in shot order.
core::json::Value images(const std::filesystem::path& dir, ShotNames names);

// Writes `result` pretty-printed, with no final line feed, as review-result.json. False on error.
bool write_review_result(const std::filesystem::path& dir, const core::json::Value& result);

// Seconds of the real clock.
double now(engine::ecs::World& world);

}  // namespace brindlemar::client::menu_review
