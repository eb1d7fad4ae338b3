#pragma once
// The spell motion review: one real cast of one spell in the spell lab, its projectile's model
// photographed on consecutive frames under a chosen motion mode (optionally a candidate model), or,
// in the terminal variant, the projectile's end and death cue. Its whole state is `Review`.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/knobs.hpp"
#include "engine/ecs/entity.hpp"

namespace brindlemar::client::spell_motion_review {

namespace terminal {
struct Terminal;
}

inline constexpr core::Knob kShotDirVar = core::Knob::LabMotionShotDir;
inline constexpr core::Knob kModeVar = core::Knob::LabMotion;
inline constexpr core::Knob kSunfiresVar = core::Knob::LabSunfiresCandidate;
inline constexpr core::Knob kFirestreakVar = core::Knob::LabFirestreakCandidate;
inline constexpr core::Knob kGainVar = core::Knob::LabFirestreakGain;
inline constexpr core::Knob kTerminalVar = core::Knob::LabTerminalLifecycle;
inline constexpr core::Knob kSpellVar = core::Knob::LabSpell;
inline constexpr const char* kBurstSchema = "brindlemar.motion-burst.v1";
inline constexpr double kDeadlineSeconds = 25.0;
inline constexpr std::uint32_t kWidth = 1280;
inline constexpr std::uint32_t kHeight = 720;

// A registered candidate model: its id, the asset path the run pins and the meshes it must show.
struct Candidate {
  std::string_view id;
  std::string_view model_path;
  std::vector<std::string_view> meshes;
  bool firestreak = false;
};

// The registered row for `id`, or none for any other text.
const Candidate* review_candidate(std::string_view id);
// Whether `path` is the pinned path of one of the registered candidates.
bool is_candidate_path(std::string_view path);

// 96 frames for the two whirlwind spells, whose motion is slow; 24 for every other spell.
std::uint64_t target_frames_for(std::string_view spell);

struct Review {
  std::filesystem::path shot_dir;
  std::string spell;
  std::vector<std::uint32_t> frames;
  std::optional<std::string> failure;
  std::shared_ptr<terminal::Terminal> terminal;  // the terminal variant only
  core::json::Value provenance;
  std::string mode = "current";
  double started_real_seconds = 0.0;
  std::uint64_t cast_cursor = 0;
  std::uint64_t actual_casts = 0;
  std::optional<engine::ecs::Entity> projectile;
  std::optional<engine::ecs::Entity> visual;
  std::uint64_t target_frames = 24;
  std::set<std::uint64_t> callback_indices;
  bool finished = false;

  // Appends one line to events.jsonl; a failed write becomes the failure and the line is lost.
  void record(const core::json::Value& event);
};

// "{:02}.png" under the evidence directory.
std::filesystem::path shot_path(const std::filesystem::path& dir, std::uint64_t index);

// A finite float as itself, anything else as null.
core::json::Value finite(double v);

}  // namespace brindlemar::client::spell_motion_review
