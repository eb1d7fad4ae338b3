#pragma once
// The NIF particle review: one real projectile cast of one spell in the spell lab, followed frame by
// frame from the effect's zero-time reset to the clean-up after the projectile ends, with three
// screenshots in flight and one after. Its whole state is `Review`.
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
#include "sim/components.hpp"

namespace brindlemar::client::nif_particle_review {

inline constexpr core::Knob kShotDirVar = core::Knob::NifParticleShotDir;
inline constexpr core::Knob kSwitchVar = core::Knob::NifParticleReview;
inline constexpr const char* kSchema = "brindlemar.nif-particle-review.v1";
inline constexpr const char* kSourceFolder = "temp-dependencies/local/spell70-nifs/";
inline constexpr double kAgeWindow = 1.0 / 15.0;
inline constexpr double kDeadlineSeconds = 20.0;
inline constexpr std::uint64_t kRowBound = 10000;
inline constexpr std::size_t kFlightCaptures = 3;
inline constexpr std::size_t kCaptures = 4;

struct SpellRow {
  std::string_view effect;
  sim::ClassKind class_kind;
};

// The reviewed spell's effect file and class; none for a spell this review does not accept.
std::optional<SpellRow> spec(std::string_view spell);
// The effect ages the three flight screenshots are due at, in capture order.
std::array<double, kFlightCaptures> targets(std::string_view spell);

struct Review {
  std::optional<engine::ecs::Entity> local_player;
  std::optional<std::uint64_t> root;
  std::optional<std::uint64_t> projectile;
  std::filesystem::path directory;
  std::string spell;
  core::json::Array captures;
  std::optional<std::string> failure;
  std::optional<std::uint32_t> last_row_frame;
  core::json::Value provenance;
  double started_at = 0.0;
  std::uint64_t cast_read = 0;
  std::uint64_t ended_read = 0;
  std::uint64_t bounce_read = 0;
  std::uint64_t actual_casts = 0;
  std::uint64_t actual_ends = 0;
  std::set<std::uint64_t> owned_draw_entities;
  std::uint64_t history_rows = 0;
  double last_elapsed_seconds = 0.0;
  std::set<std::uint64_t> callback_indices;
  std::optional<std::uint8_t> cast_slot;
  bool cleanup_complete = false;
  bool finished = false;

  // Appends one line to events.jsonl; a failed write becomes the failure and the run goes on.
  void record(const core::json::Value& line);
  // The flight target ages held in the provenance.
  double target(std::size_t k) const;
};

// "{:02}.png" under the evidence directory.
std::filesystem::path shot_path(const std::filesystem::path& dir, std::size_t index);

}  // namespace brindlemar::client::nif_particle_review
