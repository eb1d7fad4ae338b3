#pragma once
// The duel menu review (BRINDLEMAR_DUEL_MENU_REVIEW_DIR): at four window sizes and interface scales it
// opens the online-duel screen with a seeded address, connects with an address that cannot parse and
// goes back, pressing the menu's own buttons; it measures and shoots the duel card each time, checks
// that no connection is asked for and that the hint shows the refusal, checks the footer on the main
// screen, writes review-result.json and ends the process with its verdict. It never connects.
#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "client/dev/harness/controls_menu_review/shot_plan.hpp"
#include "client/screens/menu/actions.hpp"
#include "client/base/startup_error.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client::duel_menu_review {

inline constexpr menu_review::ShotNames kShotNames{"address", "error"};
inline constexpr double kDeadlineSeconds = 45.0;

// The address shown in the even shots, and the one whose refusal the odd shots show.
inline const std::string kSeededAddress(64, 'W');
inline const std::string kRefusedAddress(64, ':');

struct Review {
  std::optional<double> started_at;
  bool capture_requested = false;
  unsigned shot = 0;
  std::filesystem::path directory;
  core::json::Array observations;
  std::array<bool, menu_review::kShots> saved{};
  unsigned combination = 0;
  double phase_started_at = 0.0;
  unsigned back_footer_checks = 0;
  bool finished = false;
  bool release_pending = false;
  std::uint8_t phase = 0;
};

// Makes the folder, which must not exist yet and whose parent must; otherwise start-up ends with
// "duel menu review needs a fresh output directory with existing parent".
Startup<> make_evidence_dir(const std::filesystem::path& dir);

// The button the press means: the given duel action's, or with `back` the return to the main
// menu, on a panel of the screen shown now.
enum class Press : std::uint8_t { OpenDuel, Connect, Back };
// False when no such button is shown (the run then stops).
bool press(engine::ecs::World& world, Press which);

// The footer hidden exactly when the interface is compact; "visible" never passes.
bool footer_matches(engine::ecs::World& world);

void drive(engine::ecs::World& world);
void capture_after_layout(engine::ecs::World& world);
void finish(engine::ecs::World& world, Review& review, bool completed);

// Adds the review for an evidence folder made at start-up; installed just before the menu builds.
void install(engine::app::App& app, const std::filesystem::path& dir);

}  // namespace brindlemar::client::duel_menu_review
