#pragma once
// The local bleeding review (BRINDLEMAR_LAB_LOCAL_BLEEDING=1): one ordinary enemy cast of the Healer's
// spell 186 must bleed the local player, keep bleeding it and then expire, all on the fixed clock;
// optionally four captures and review-result.json; the review ends the process itself.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/ecs/entity.hpp"
#include "engine/ecs/world.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::spell_lab {

struct LocalBleedingReview {
  std::optional<std::uint64_t> admitted_at;  // fixed-clock ns at admission; set means admitted
  std::optional<std::uint64_t> last_sample_second;
  std::uint64_t effect_deadline = 0;  // fixed-clock ns before which the effect must not vanish
  std::optional<std::string> failure;
  std::optional<std::filesystem::path> shot_dir;
  engine::ecs::Entity player, enemy;
  double started_real = 0.0;
  std::size_t captures_requested = 0;
  float admission_health = 0.0f;
  bool scene_ready = false;
  bool requested = false;
  bool persisted = false;
  bool expired = false;
  bool finished = false;
  sim::Team player_team = sim::Team::Red;
  sim::Team enemy_team = sim::Team::Blue;
  std::uint8_t slot = 0;
  std::uint8_t ready_frames = 0;
  std::uint8_t casts = 0;

  // Records the first failure, logging it; later ones are ignored.
  void fail(std::string_view reason);
  // True without a directory; else four captures requested and all four files complete.
  bool saved() const;
  // Whether everything the verdict needs was seen (the saved captures included).
  bool complete() const;
  // review-result.json: the fixed template, keys in template order, newline-terminated.
  std::string result_text(bool success) const;
};

// Capture phase n: its earliest fixed-clock time after admission.
inline constexpr double kBleedingCaptureAfter[4] = {0.0, 0.5, 3.0, 6.5};

// The three systems: the driver in the lab chain, the observer after the fixed step's clean-up and
// the capture in post-update.
void drive_local_bleeding_review(engine::ecs::World& world);
void observe_local_bleeding_review(engine::ecs::World& world);
void capture_local_bleeding_review(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab
