#pragma once
// The morph review: one real cast of one morph spell in the spell lab, its morph cue photographed at
// fixed cue ages, then checked gone with every asset it owned. Its whole state is `Review`.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/knobs.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::nif_morph_review {

inline constexpr core::Knob kShotDirVar = core::Knob::NifMorphShotDir;
inline constexpr core::Knob kSwitchVar = core::Knob::NifMorphReview;
inline constexpr core::Knob kStopVar = core::Knob::NifMorphStop;
inline constexpr core::Knob kViewVar = core::Knob::NifMorphView;
inline constexpr core::Knob kTargetVar = core::Knob::NifMorphTarget;
inline constexpr const char* kSchema = "brindlemar.nif-morph-review.v1";
inline constexpr double kDeadlineSeconds = 25.0;
inline constexpr double kLateWindow = 1.0 / 15.0;

struct SpellRow {
  std::string_view effect;  // under assets/effects/
  sim::ClassKind class_kind;
};

// The reviewed spell's effect file and class; none for a spell this review does not take.
std::optional<SpellRow> spec(std::string_view spell);
// The four cue-local ages the live screenshots fall due at.
std::array<double, 4> source_ages(std::string_view spell);

struct Review {
  std::filesystem::path shot_dir;
  std::string spell;
  std::string view = "chase";
  bool interrupt = false;
  bool target_hidden = false;
  std::array<double, 4> source_ages{};
  core::json::Value provenance;
  double started_real = 0.0;
  std::optional<std::string> failure;
  core::json::Array captures;
  std::set<std::uint64_t> callback_indices;
  std::optional<engine::scene::Transform> oblique_pose;
  std::optional<core::json::Value> camera_observation;
  std::optional<sim::SpellEnded> camera_end;
  std::uint64_t camera_cursor = 0;
  std::optional<engine::ecs::Entity> local_player;
  std::optional<std::uint64_t> cue_root;
  std::optional<engine::Vec3> end_position;
  std::optional<core::json::Value> prior_cue;
  std::uint64_t cast_cursor = 0;
  std::uint64_t end_cursor = 0;
  std::uint64_t actual_casts = 0;
  std::uint64_t actual_ends = 0;
  double last_source_age = 0.0;
  bool cast_seen = false;
  std::uint8_t cast_slot = 0;
  bool interruption_requested = false;
  bool cleanup_complete = false;
  bool after_cleanup_requested = false;
  bool finished = false;

  // Appends one line to events.jsonl; a failed write becomes the failure, and later lines still try.
  void record(core::json::Value line);
};

// "{:02}.png" under the evidence directory.
std::filesystem::path shot_path(const std::filesystem::path& dir, std::size_t index);

}  // namespace brindlemar::client::nif_morph_review
