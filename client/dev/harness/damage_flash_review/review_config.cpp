// Switching the damage flash review on: the mode, the host fixture it accompanies and a fresh
// evidence directory, checked in that order before the first frame.
#include <system_error>

#include "client/dev/harness/damage_flash_review/review.hpp"
#include "client/base/client_set.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/app/state.hpp"
#include "engine/ui/plugin.hpp"
#include "sim/sets.hpp"

namespace brindlemar::client::damage_feedback {

using namespace engine;

std::string_view name_of(ReviewMode mode) { return mode == ReviewMode::Transfer ? "Transfer" : "Bleeding"; }

// Three outcomes: an empty optional when the variable is unset, a filled review when every check
// passes, and otherwise an error that stops start-up.
Startup<std::optional<DamageReview>> damage_review_from(const Env& env) {
  const auto value = env.text(core::Knob::ReviewDamageFlash);
  if (!value) return std::optional<DamageReview>{};
  DamageReview review;
  if (*value == "bleeding") review.mode = ReviewMode::Bleeding;
  else if (*value == "transfer") review.mode = ReviewMode::Transfer;
  else return StartupError("BRINDLEMAR_REVIEW_DAMAGE_FLASH must be bleeding or transfer");

  // The sight matrix has to be off for bleeding and on for transfer, so no set of switches fits
  // both modes.
  const bool hosted = review.mode == ReviewMode::Bleeding
                          ? env.switch_on(core::Knob::LabLocalBleeding) &&
                                !env.switch_on(core::Knob::HealerSightMatrix)
                          : env.switch_on(core::Knob::HealerSightMatrix) &&
                                env.switch_on(core::Knob::HealerSightReview) &&
                                env.switch_on(core::Knob::LabProtection);
  if (!hosted) return StartupError("damage-flash review accompanies the existing matching real spell-lab fixture");

  const auto dir = env.text(core::Knob::DamageFlashShotDir);
  if (!dir) return StartupError("damage-flash review requires fresh screenshot directory");
  review.dir = std::filesystem::path(std::string(*dir));
  // Must come before the listing, which would fail on a folder that does not exist yet.
  if (auto err = review::make_dirs(review.dir)) return StartupError("damage-flash review directory", {*err});
  std::error_code ec;
  std::filesystem::directory_iterator entries(review.dir, ec);
  if (ec) return StartupError("damage-flash directory entries", {ec.message()});
  // A default-constructed iterator marks the end, so any difference means there is at least one
  // entry. An old image left here could be taken for one of this run's four files.
  if (entries != std::filesystem::directory_iterator()) {
    return StartupError("damage-flash evidence directory must be empty");
  }
  return std::optional<DamageReview>{std::move(review)};
}

Startup<> configure_damage_review(app::App& app, const Env& env) {
  auto review = damage_review_from(env);
  // The result has two layers: first a failed check, then an empty optional that means the review
  // is off, in which case nothing is added to the app.
  if (!review) return review.error();
  if (!*review) return {};
  app.insert_resource(std::move(**review));
  app.add_message<sim::SpellHit>();
  app.add_message<sim::HealingApplied>();
  const auto in_game = app::in_state(AppState::InGame);
  // Observes in the fixed step, after the clean-up, so it sees the hits and healings of a step
  // once the simulation has finished it.
  app.add_systems(app::FixedUpdate, app::system(observe_damage_review)
                                        .in_set(ClientSet::DevTools)
                                        .after(sim::SimSet::Cleanup)
                                        .run_if(in_game));
  // Placed after `update_flash` so that the alpha it checks is the one set in this frame.
  app.add_systems(app::PostUpdate, app::system(review_damage_flash).in_set(ClientSet::Overlays)
                                       .after(update_flash)
                                       .before(engine::ui::UiSystems::Prepare)
                                       .run_if(in_game));
  return {};
}

}  // namespace brindlemar::client::damage_feedback
