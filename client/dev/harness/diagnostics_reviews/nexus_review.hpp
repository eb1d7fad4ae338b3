#pragma once
// The nexus attack review (BRINDLEMAR_REVIEW_NEXUS_ATTACK=1): the match is stripped to one enemy on
// the local team's own Nexus, which makes one ordinary capture request; the review follows the
// damage, the HUD warning and the lighting through five scheduled screenshots, writes
// nexus-review-result.json and ends the process with its verdict.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/world.hpp"
#include "sim/map/map_def.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::diagnostics {

struct ReviewNexusAttack {
  std::optional<double> started_real;
  std::optional<double> ready_real;
  std::optional<double> ready_fixed;
  std::optional<double> actual_damage_at;
  std::vector<core::json::Value> observations;
  std::optional<std::string> failure;
  engine::ecs::Entity local = engine::ecs::Entity::PLACEHOLDER;
  engine::ecs::Entity enemy = engine::ecs::Entity::PLACEHOLDER;
  engine::ecs::Entity own_nexus = engine::ecs::Entity::PLACEHOLDER;
  std::optional<std::uint8_t> enemy_level;
  std::optional<std::uint8_t> site;
  bool requested = false;
  bool movement_requested = false;
  bool normal_movement_canceled_repeat = false;
  bool finished = false;
  std::optional<sim::Team> team;
  std::optional<sim::ClassKind> enemy_class;
  std::uint8_t ready_frames = 0;
  std::uint8_t actual_damage_count = 0;
  std::uint8_t amount = 0;
  std::uint8_t new_bias = 0;
};

// The observer's place in the Nexus roll messages.
struct NexusOutcomeCursor {
  engine::ecs::MessageCursor cursor;
};

inline constexpr std::string_view kNexusResultFile = "nexus-review-result.json";
inline constexpr float kNexusBrightAmbient = 700.0f, kNexusDarkAmbient = 16.0f;
inline constexpr float kNexusBrightSun = 20000.0f, kNexusDarkSun = 400.0f;

// Stage names by schedule index; indexes past 4 keep the last name.
std::string_view nexus_stage_name(std::size_t index);
// Seconds after the damage of the four later marks.
inline constexpr std::array<double, 4> kNexusDamageMarks = {0.5, 4.5, 5.8, 6.2};

// What the recorder sees at a capture.
struct NexusCaptureFacts {
  std::optional<bool> warning_visible;  // none unless exactly one warning node
  struct WindowFacts {
    std::uint32_t physical_width = 0, physical_height = 0;
    float scale = 1.0f;  // the effective scale factor
  };
  std::optional<WindowFacts> window;  // none unless exactly one primary window
  float ui_scale = 1.0f;
  std::vector<float> ambient;      // the player camera's ambient brightness
  std::vector<float> illuminance;  // every directional light
};
// The warning, window, interface scale and lights agree with the stage at schedule index i.
bool nexus_stage_valid(const NexusCaptureFacts& facts, std::size_t index);

// Whether the verdict is due at `now` (real seconds), given whether all five files are complete.
bool nexus_verdict_due(const ReviewNexusAttack& review, double now, bool saved);
bool nexus_passed(const ReviewNexusAttack& review, bool saved);
core::json::Value nexus_result(const ReviewNexusAttack& review, double now, bool saved);

// The damage outcome qualifies (the own site, hostile, successful, some amount).
struct NexusDamage {
  engine::ecs::Entity actor;
  std::uint8_t site = 0;
  std::uint8_t amount = 0;
  std::uint8_t new_bias = 0;
  bool success = false;
  bool hostile = false;
};
bool nexus_damage_qualifies(const ReviewNexusAttack& review, const NexusDamage& outcome);
// A qualifying outcome counted already: accepted only as the single expected hit on a full node.
// `holder` and `bias` describe the own node now, none when it lost its BiasNode.
bool nexus_damage_accepted(const ReviewNexusAttack& review, const NexusDamage& outcome, std::optional<sim::Team> holder,
                           std::optional<std::uint8_t> bias);

// Set-up steps 2 to 15, once every scene is ready: finds the own Nexus and the enemy, isolates the
// players, places the enemy, seeds the rules, sizes the window and schedules the baseline. Leaves
// `ready_real` unset while there is no single local player; sets `failure` when the match cannot
// serve.
void nexus_fixture(engine::ecs::World& world, ReviewNexusAttack& review, const sim::MapDef& map);

// The systems, in the order the plugin registers them.
void drive_nexus_attack_review(engine::ecs::World& world);
void observe_nexus_attack_review(engine::ecs::World& world);
void record_nexus_review_capture(engine::ecs::World& world);
void finish_nexus_attack_review(engine::ecs::World& world);

}  // namespace brindlemar::client::diagnostics
