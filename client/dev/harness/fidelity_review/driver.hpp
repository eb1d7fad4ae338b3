#pragma once
// The presentation fidelity review (BRINDLEMAR_FIDELITY_REVIEW=1): once a local match is steady it
// holds the HUD, lighting, view and window in fifteen scripted states, two seconds each, requests one
// screenshot a second into each, records every stage as a template line in events.jsonl, and ends
// the process at 32 s: success when all fifteen shots exist and no evidence line was lost. It stages
// presentation only and verifies no rule.
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/base/env.hpp"
#include "client/dev/harness/fidelity_review/lines.hpp"
#include "client/dev/harness/fidelity_review/steps.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/query.hpp"
#include "engine/ecs/system.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/scene.hpp"
#include "sim/components.hpp"

namespace brindlemar::client {

namespace fidelity_review {

inline constexpr double kReadyTimeoutSeconds = 30.0;
inline constexpr double kDurationSeconds = 30.0;
inline constexpr double kExitSeconds = 32.0;

// One ready frame: the local player and the scene roots in entity order.
struct ReadinessSignature {
  engine::ecs::Entity player;
  std::vector<std::pair<engine::ecs::Entity, engine::asset::AssetId<engine::scene::Scene>>> roots;
  friend bool operator==(const ReadinessSignature&, const ReadinessSignature&) = default;
};

}  // namespace fidelity_review

// The review's whole state; inserted at switch-on and never removed.
struct ReviewDriver {
  std::filesystem::path directory;
  fidelity_review::EventsFile events;
  bool overlays = false;
  std::optional<double> wait_started_at;
  double next_readiness_log = 0.0;
  std::optional<fidelity_review::ReadinessSignature> readiness_signature;
  std::optional<double> started_at;
  std::optional<std::size_t> current_step;
  engine::Vec3 start_position{0.0f};
  float reference_yaw = 0.0f;
  std::array<bool, fidelity_review::kStepCount> captures_requested{};
  bool exit_written = false;
  bool evidence_io_failed = false;

  // Echoes the line to the log and appends it to events.jsonl; a failed write is logged and marks
  // the evidence as incomplete for good.
  void record(std::string line);
};

namespace fidelity_review {

// BRINDLEMAR_FIDELITY_UI_SCALE: 0.5..3 as given, anything else 1.
float ui_scale(const Env& env);
// Where the evidence goes: BRINDLEMAR_FIDELITY_REVIEW_DIR, else a fresh name in the temp folder.
std::filesystem::path evidence_dir(const Env& env);
// Makes the folder (with parents) and events.jsonl; refuses a folder that holds a step's shot.
std::optional<std::string> prepare_destination(const std::filesystem::path& dir, std::optional<EventsFile>& events);

// The one start-up system of a refused switch-on: a failure exit.
void refuse_start(engine::ecs::MessageWriter<engine::app::AppExit> exit);

// The systems, in their schedules: PreUpdate, FixedUpdate (after Ai, before Input), FixedUpdate
// (after Cleanup), PostUpdate.
void advance_review(engine::ecs::World& world);
struct FrozenPlayer {
  using Fields = engine::ecs::Fields<sim::MoveIntent*, sim::CastIntent*, sim::BiasIntent*, sim::Velocity*>;
  engine::ecs::Mut<sim::MoveIntent> move;
  engine::ecs::Mut<sim::CastIntent> cast;
  engine::ecs::Mut<sim::BiasIntent> bias;
  engine::ecs::Mut<sim::Velocity> velocity;
};
void suppress_review_intents(engine::ecs::Res<ReviewDriver> driver,
                             engine::ecs::Query<FrozenPlayer, engine::ecs::With<sim::Player>> players);
void hold_presentation(engine::ecs::World& world);
void capture_review(engine::ecs::World& world);

}  // namespace fidelity_review

struct FidelityReviewPlugin {
  Env env;
  void build(engine::app::App& app) const;
};

}  // namespace brindlemar::client
