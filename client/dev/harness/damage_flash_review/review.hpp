#pragma once
// The damage flash review: beside a spell-lab fixture that makes the real event, it records the first
// hit on the local player (or the health it pays for a transfer), photographs the window before and
// 0.1, 0.3 and 0.6 s after, checks the flash overlay at each capture and writes review-result.json.
// Only a failed review ends the process; a passing one leaves that to its host fixture.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/effects/damage_feedback/flash.hpp"
#include "client/base/env.hpp"
#include "client/base/startup_error.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/server.hpp"
#include "engine/scene/scene.hpp"
#include "engine/ui/node.hpp"
#include "engine/window/window.hpp"
#include "sim/model/spell.hpp"

namespace brindlemar::client::damage_feedback {

enum class ReviewMode : std::uint8_t { Bleeding = 0, Transfer = 1 };
std::string_view name_of(ReviewMode mode);  // "Bleeding", "Transfer"

inline constexpr std::string_view kReviewSchema = "brindlemar.damage-flash-review.v1";
inline constexpr std::string_view kReviewLimits =
    "read-only companion to existing real spell lab;PNG header/tail guard only;manual visual/CRC review "
    "required;not original alpha/timer/remote parity";
inline constexpr double kReviewDeadline = 110.0;  // real seconds after the start
inline constexpr double kAfterEventLimit = 2.0;   // real seconds after the event
inline constexpr double kBaselineAfter = 0.5;

struct ReviewStage {
  std::string_view name;
  double delay;  // seconds: after the start for the baseline, after the event for the others
  bool bleeding_visible;
};
inline constexpr std::array<ReviewStage, 4> kReviewStages = {{{"baseline", 0.5, false},
                                                               {"event-100ms", 0.1, true},
                                                               {"event-300ms", 0.3, true},
                                                               {"event-600ms", 0.6, false}}};

// Resource, present only while the review is switched on. Seconds are of the real clock.
struct DamageReview {
  std::optional<double> started_at;
  std::optional<double> event_at;  // the first hit, or the latest qualifying transfer
  std::filesystem::path dir;
  std::vector<core::json::Value> observations;
  std::optional<std::string> failure;  // the latest
  std::optional<float> last_caster_health;
  std::optional<engine::ecs::Entity> actor;
  std::uint64_t captures = 0;  // event captures requested, 0 to 3
  std::uint32_t actual_hits = 0;
  std::uint32_t actual_transfers = 0;
  float actual_transfer_cost = 0.0f;
  ReviewMode mode = ReviewMode::Bleeding;
  bool baseline_taken = false;
  bool finished = false;
  std::optional<sim::Team> actor_team;

  // The stage to capture next; none once the three event captures are requested.
  const ReviewStage* next_stage() const;
  // Whether that stage is due now.
  bool stage_due(const ReviewStage& stage, double now) const;
  bool evidence_sufficient() const;
  // Baseline and three event captures requested, and the four files complete in stage order.
  bool captures_complete() const;
  // The result object as written.
  core::json::Value result(bool passed, bool saved_captures) const;
};

// The review's start-up part: nothing without BRINDLEMAR_REVIEW_DAMAGE_FLASH; else the checks of the
// mode, the host fixture and a fresh evidence directory, then the resource and the two systems.
Startup<> configure_damage_review(engine::app::App& app, const Env& env);
// The checks alone: the review to insert, none when it is off, or the message that stops start-up.
Startup<std::optional<DamageReview>> damage_review_from(const Env& env);

// What the review sees of the local player in a frame or a fixed step.
struct ReviewActor {
  engine::ecs::Entity entity;
  sim::Team team = sim::Team::Red;
  float health = 0.0f;         // current
  float health_maximum = 0.0f; // effective
  bool health_valid = false;
  bool respawning = false;
  const sim::SpellBook* book = nullptr;
};

// One fixed step of observation; `actor` is none unless exactly one local player exists.
void observe_step(DamageReview& review, double now, const std::optional<ReviewActor>& actor,
                  std::span<const sim::SpellHit> hits, std::span<const sim::HealingApplied> healings);

// What a capture saw of the overlay.
struct OverlaySeen {
  std::optional<engine::ecs::Entity> owner;
  float alpha = 0.0f;
  bool visible = false;
};
bool capture_valid(ReviewMode mode, const ReviewStage& stage, const ReviewActor& actor, const OverlaySeen& overlay);

// Whether the review ends this frame, and then passed.
struct FinishCall {
  bool passed = false;
  bool saved_captures = false;
};
std::optional<FinishCall> finish_decision(const DamageReview& review, double now, bool captures_complete);

struct ReviewLocal {
  using Fields = engine::ecs::Fields<engine::ecs::Entity, const sim::Team&, const sim::Health&,
                                     const sim::StatusEffects*, engine::ecs::Has<sim::Respawning>,
                                     const sim::SpellBook*>;
  engine::ecs::Entity entity;
  const sim::Team& team;
  const sim::Health& health;
  const sim::StatusEffects* effects;
  bool respawning;
  const sim::SpellBook* book;
};
std::optional<ReviewActor> review_actor(engine::ecs::Query<ReviewLocal, engine::ecs::With<LocalPlayer>>& local);

// Fixed step, after the simulation's clean-up.
void observe_damage_review(engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                           engine::ecs::Query<ReviewLocal, engine::ecs::With<LocalPlayer>> local,
                           engine::ecs::MessageReader<sim::SpellHit> hits,
                           engine::ecs::MessageReader<sim::HealingApplied> healings,
                           engine::ecs::ResMut<DamageReview> review);

struct ReviewSceneRoot {
  using Fields = engine::ecs::Fields<const engine::scene::SceneRoot&, const engine::scene::SceneInstance*>;
  const engine::scene::SceneRoot& root;
  const engine::scene::SceneInstance* instance;
};

// Serves only the readiness gate of the captures.
struct ReviewAssets {
  using Fields = engine::ecs::Fields<std::optional<engine::ecs::Res<engine::asset::AssetServer>>,
                                     std::optional<engine::ecs::Res<engine::scene::SceneSpawner>>,
                                     engine::ecs::Query<ReviewSceneRoot>>;
  std::optional<engine::ecs::Res<engine::asset::AssetServer>> server;
  std::optional<engine::ecs::Res<engine::scene::SceneSpawner>> spawner;
  engine::ecs::Query<ReviewSceneRoot> roots;

  // Every scene root loaded with its dependencies and instanced; open without roots.
  bool ready();
};

struct ReviewOverlay {
  using Fields =
      engine::ecs::Fields<const DamageFlash&, const engine::ui::BackgroundColor&, const engine::scene::Visibility&>;
  const DamageFlash& flash;
  const engine::ui::BackgroundColor& background;
  const engine::scene::Visibility& visibility;
};

struct ReviewWindow {
  using Fields = engine::ecs::Fields<
      engine::ecs::Query<const engine::window::Window&, engine::ecs::With<engine::window::PrimaryWindow>>,
      std::optional<engine::ecs::Res<engine::ui::UiScale>>>;
  engine::ecs::Query<const engine::window::Window&, engine::ecs::With<engine::window::PrimaryWindow>> primary;
  std::optional<engine::ecs::Res<engine::ui::UiScale>> ui_scale;
};

// Each frame, after the flash: one capture when due and the scenes are ready, then the finishing rules.
void review_damage_flash(engine::ecs::Commands commands, engine::ecs::Res<engine::app::Time<engine::app::Real>> time,
                         ReviewAssets assets, engine::ecs::ResMut<DamageReview> review,
                         engine::ecs::Query<ReviewOverlay> overlays,
                         engine::ecs::Query<ReviewLocal, engine::ecs::With<LocalPlayer>> local, ReviewWindow window,
                         engine::ecs::MessageWriter<engine::app::AppExit> exit);

// Called once: marks the review finished, writes review-result.json and asks for the exit unless it
// passed.
void finish_damage_review(DamageReview& review, bool passed, bool saved_captures,
                          engine::ecs::MessageWriter<engine::app::AppExit>& exit);

}  // namespace brindlemar::client::damage_feedback
