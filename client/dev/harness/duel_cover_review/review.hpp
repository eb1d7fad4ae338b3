#pragma once
// The duel cover review (BRINDLEMAR_DUEL_COVER_REVIEW_DIR): one fixed offline duel on the duel arena,
// a passive Red human against the stock Blue bot, watched from a fixed observer camera. It records the
// bot's approach, its cover behind a pillar, its return to the Yellow node and its hostile bias there,
// shoots each of the five stages, writes result.json and ends the process with its verdict.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/handle.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/world.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/bots/duel_cover.hpp"

namespace brindlemar::client::duel_cover_review {

inline constexpr std::size_t kStages = 5;
inline constexpr std::array<std::string_view, kStages> kStageNames{
    "ready-approach", "approaching-cover", "actual-shadow", "resumed-objective", "positive-yellow"};

inline constexpr engine::Vec3 kHumanSpot{4.0f, 1.0f, 3.0f};
inline constexpr engine::Vec3 kBotSpot{7.0f, 1.0f, 10.0f};
inline constexpr engine::Vec3 kObserverEye{15.0f, 10.0f, 15.0f};
inline constexpr engine::Vec3 kObserverLook{-9.0f, -9.0f, -10.0f};
inline constexpr std::uint64_t kSeed = 0xC0FE0001ull;

// Deadlines: real seconds since the process started, real seconds while unseeded, fixed seconds
// since seeding.
inline constexpr double kRealDeadline = 90.0;
inline constexpr double kUnseededDeadline = 15.0;
inline constexpr double kFixedDeadline = 60.0;

// The twelve cover spots of a pillar, 0.7 outside its faces, at standing height 1.
std::array<engine::Vec3, 12> cover_spots(std::size_t pillar);
// The pillar and spot within 0.001 of `goal`; none when it is no cover spot.
std::optional<sim::CoverSpot> cover_spot_at(engine::Vec3 goal);

// The review's whole state.
struct Review {
  std::filesystem::path dir;
  core::json::Array events;               // every evidence line, copied into result.json
  std::optional<std::string> failure;     // the first reason the run fails
  std::optional<double> seeded_at;        // fixed-clock seconds
  std::optional<sim::CoverSpot> selected_cover;
  std::optional<float> shadow_yellow_distance;  // bot to Yellow when the actual-shadow shot was asked for
  std::optional<engine::asset::Handle<engine::scene::Scene>> figure_scene;
  std::optional<core::json::Value> positive_outcome;
  std::optional<engine::ecs::Entity> human, bot;  // none until seeded
  engine::ecs::Entity human_avatar, bot_avatar;
  std::optional<engine::ecs::Entity> yellow;  // latched at the first observation
  engine::ecs::MessageCursor outcome_cursor;
  std::uint64_t captures_requested = 0;  // also the stage being waited for
  double last_trace = -1.0;
  bool pp_empty = false;
  bool capture_pending = false;
  std::array<bool, kStages> saved_callbacks{};
  bool finished = false;

  bool seeded() const { return human.has_value(); }
  // Logs the line, appends it to events.jsonl (which exists since start-up) and keeps it; a failed
  // append becomes the failure.
  void record(core::json::Value line);
};

// One observation of the fixture.
struct CoverSnapshot {
  float support_floor = 0.0f;
  float support_ceiling = 0.0f;  // +infinity when the column is open upwards
  engine::ecs::Entity bot, human, yellow;
  engine::Vec3 position{0.0f};
  engine::Vec3 threat_position{0.0f};
  engine::Vec3 nav_goal{0.0f};
  engine::Vec3 yellow_position{0.0f};
  std::uint8_t yellow_id = 0;
  std::uint8_t yellow_bias = 0;
  bool live = true;
  bool scene_ready = false;
};

// The observation, or the text of the first check it fails.
std::variant<CoverSnapshot, std::string> snapshot(engine::ecs::World& world, const Review& review);
core::json::Value json_snapshot(engine::ecs::World& world, const CoverSnapshot& snap);
// Whether the duel still waits for its seats; failures then do not count.
bool duel_waiting(engine::ecs::World& world);

engine::scene::Transform observer_pose();

// The line recorded when stage `captures_requested` is shot.
core::json::Value capture_request(engine::ecs::World& world, const Review& review, const CoverSnapshot& snap);
// `selected_cover` as [pillar, [x, y, z]], or null.
core::json::Value selected_cover_value(const Review& review);

// Whether stage k has been reached.
bool phase_valid(engine::ecs::World& world, const Review& review, const CoverSnapshot& snap);

// Lists and checks the five shots, writes result.json, sets `finished` and writes the exit.
void finish(engine::ecs::World& world, Review& review, bool success);

// The systems, in the order the review adds them.
void arena(engine::ecs::World& world);
void seed(engine::ecs::World& world);
void observe(engine::ecs::World& world);
void observer_camera(engine::ecs::World& world);
void capture(engine::ecs::World& world);

// Inserts the review with its start values and adds its systems.
void install(engine::app::App& app, Review review);

}  // namespace brindlemar::client::duel_cover_review
