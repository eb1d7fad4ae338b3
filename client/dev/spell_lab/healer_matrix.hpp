#pragma once
// The healer sight matrix (BRINDLEMAR_HEALER_SIGHT_MATRIX=1 on the Temple healer sight fixture): the
// Healer casts its five support buffs and Transfer I on a friendly target with real casts, the driver
// sets the target's health at fixed moments and changes window, interface scale, lights and view
// between ten captures; an optional support sidecar adds two captures of the support looks on the
// body. The run writes review-result.json and ends the process itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/world.hpp"
#include "sim/model/team.hpp"
#include "sim/status.hpp"

namespace brindlemar::client::spell_lab {

// One capture stage: its name, lab-clock moment and the view the driver sets for it.
struct MatrixStage {
  std::string_view name;
  float at;
  float width, height;  // logical window
  float ui_scale;
  float ambient;
  float illuminance;
};

inline constexpr std::size_t kMatrixStages = 10;
inline constexpr std::array<MatrixStage, kMatrixStages> kMatrixStageTable{{
    {"baseline-partial", 1.0f, 1280, 720, 1.0f, 700, 20000},
    {"heat", 3.2f, 1280, 720, 1.0f, 700, 20000},
    {"five-persisted", 20.7f, 1280, 720, 1.0f, 700, 20000},
    {"five-partial", 21.3f, 1280, 720, 1.0f, 700, 20000},
    {"transfer-full", 23.5f, 1280, 720, 1.0f, 700, 20000},
    {"narrow-dark", 25.7f, 800, 600, 1.0f, 16, 400},
    {"narrow-scale2", 27.2f, 800, 600, 2.0f, 700, 20000},
    {"offscreen", 28.0f, 800, 600, 2.0f, 700, 20000},
    {"restored", 30.0f, 800, 600, 2.0f, 700, 20000},
    {"death-cleared", 31.6f, 800, 600, 2.0f, 700, 20000},
}};
inline constexpr std::size_t kOffscreenStage = 7;
inline constexpr std::string_view kMatrixResult = "review-result.json";

// The matrix order: the five support buffs (the families of matrix_live), then Transfer I.
inline constexpr std::size_t kMatrixSpells = 6;
inline constexpr std::size_t kMatrixBuffs = 5;
inline constexpr std::size_t kTransfer = 5;
inline constexpr std::array<std::string_view, kMatrixSpells> kMatrixSpellNames{
    "resist_heat", "resist_cold", "resist_light", "prayer_i", "bless_i", "transfer_i"};
inline constexpr std::array<float, kMatrixSpells> kMatrixCastTimes{2.3f, 6.3f, 10.3f, 14.3f, 18.3f, 22.3f};

// The support sidecar's two captures, each taken from its moment until 0.8 s after it.
struct SupportCaptureRow {
  std::size_t spell;  // matrix spell index
  float at;
  std::string_view file;
};
inline constexpr std::array<SupportCaptureRow, 2> kSupportCaptures{{
    {3, 15.2f, "support-00-prayer-body.png"},
    {4, 19.2f, "support-01-bless-body.png"},
}};
inline constexpr float kSupportWindow = 0.8f;

struct MatrixSupportReview {
  std::string profile;  // "current", "soft" or "dimmer"
  core::json::Array observations;
  std::size_t requested = 0;
  std::array<bool, 2> saved_callbacks{};

  // How many of the two support files in `dir` are complete PNGs.
  static std::size_t saved_count(const std::filesystem::path& dir);
  core::json::Value result(const std::filesystem::path& dir) const;
};

struct HealerMatrix {
  std::filesystem::path dir;
  core::json::Array captures;
  std::optional<std::string> failure;
  std::optional<MatrixSupportReview> support_review;
  engine::ecs::Entity caster, target;
  double started_real = 0.0;
  std::size_t requested = 0;  // captures taken; the index of the next stage
  sim::Team team = sim::Team::Red;
  std::array<std::size_t, kMatrixSpells> slots{};
  std::array<bool, kMatrixSpells> cast_requested{};
  std::array<std::optional<float>, kMatrixSpells> cast_at{};
  std::array<std::uint8_t, kMatrixSpells> casts{};
  std::array<bool, kMatrixBuffs> buff_admissions{};
  bool ready = false;
  bool partial_reset = false;
  bool lethal = false;
  bool transfer_healed_full = false;
  bool five_persisted = false;
  bool death_cleared = false;
  bool finished = false;

  // The driver's and observer's own bookkeeping.
  std::uint8_t ready_frames = 0;
  float partial_health = 0.0f;
  std::optional<std::uint32_t> last_logged_second;
  engine::ecs::MessageCursor cast_cursor, buff_cursor, heal_cursor;

  // Records a failure; a later text replaces an earlier one.
  void fail(std::string_view text);
  // All ten captures complete on disk and, with the sidecar, both support captures saved too.
  bool saved() const;
  // The verdict: no failure, every cast once, every outcome seen and the evidence saved.
  bool passed() const;
  // review-result.json's object.
  core::json::Value result(double lab_seconds, double real_seconds) const;
};

// What a capture checks of the view.
struct MatrixView {
  engine::Vec2 logical{0.0f};
  engine::UVec2 physical{0};
  float device_scale = 1.0f;
  float ui_scale = 1.0f;
  float ambient = 0.0f;
  std::vector<float> illuminance;  // every directional light
  engine::Vec3 camera_position{0.0f};
  engine::Quat camera_rotation{1.0f, 0.0f, 0.0f, 0.0f};
  float yaw = 0.0f, pitch = 0.0f;
};

// The camera's back direction against the look: finite translation and dot product above 0.999.
bool pose_matches_look(const MatrixView& view);
// Size within one logical pixel, exact interface scale, ambient and lights, and the pose.
bool view_settled(const MatrixView& view, const MatrixStage& stage);
// The target's point 0.6 above its feet lies behind the camera.
bool target_behind(const MatrixView& view, engine::Vec3 target);

struct MatrixTarget {
  float health = 0.0f;
  float health_max = 0.0f;  // base plus the largest live HealthCapacity
  bool respawning = false;
  const std::vector<sim::ActiveEffect>* effects = nullptr;
};
// Whether the target is in the state stage `index` requires.
bool stage_state_met(std::size_t index, const HealerMatrix& matrix, const MatrixTarget& target);

// The set-up's closing line of the matrix.
inline constexpr std::string_view kMatrixSetupLine =
    "spell-lab: Healer matrix uses real five-buff casts and Transfer I; explicit partial HP at readiness/21s, "
    "death31s; fixture-only window/light/view stages; strict exit34–35s";

// The systems: the driver in the lab chain, the observer after the fixed step's clean-up, the two
// captures in post-update after transform propagation.
void drive_healer_matrix(engine::ecs::World& world);
void observe_healer_matrix(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab
