#pragma once
// The named material capture: one named spell of the lab class photographed four times (a baseline,
// the first real cast under bright light, the second under dark light, and half a second after it),
// with one events.jsonl record per real cast and per capture request and a summary at the end. The
// capture never casts; it opens and closes the gate the casters obey.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "engine/ecs/entity.hpp"
#include "engine/ecs/messages.hpp"
#include "engine/ecs/world.hpp"
#include "sim/model/team.hpp"

namespace brindlemar::client::spell_lab {

inline constexpr std::array<std::string_view, 4> kNamedStages{"baseline", "bright-cast", "dark-cast", "after-cast"};
inline constexpr std::string_view kNamedSummary = "summary.json";
inline constexpr double kNamedDeadline = 25.0;      // real seconds after set-up
inline constexpr double kNamedVerdictDwell = 2.0;   // real seconds after the last request
inline constexpr double kNamedAfterCast = 0.5;      // game seconds after the second cast
inline constexpr float kBrightAmbient = 700.0f;
inline constexpr float kDarkAmbient = 16.0f;

// Resource; one per run, set up by the lab and never removed by the capture.
struct NamedSpellCapture {
  std::filesystem::path directory;
  std::string spell_id;
  sim::ClassKind class_kind = sim::ClassKind::Wizard;
  std::uint8_t slot = 0;
  engine::ecs::Entity caster;
  double started_at = 0.0;  // real seconds
  engine::ecs::MessageCursor cast_cursor;
  std::uint64_t actual_casts = 0;
  std::optional<double> second_cast_at;  // game seconds
  std::uint64_t requests = 0;
  std::optional<double> last_request_at;  // real seconds
  std::uint64_t saved_callbacks = 0;
  std::uint8_t ready_frames = 0;
  std::uint8_t settled_frames = 0;
  bool cast_gate = false;
  bool authored_scene = false;  // only a ready authored scene shows the spell
  bool legacy_opacity_baseline = false;
  bool write_failed = false;
  bool finished = false;

  // Appends one compact line to events.jsonl; a failed append drops the line and marks the run.
  void record(const core::json::Value& value);
  std::filesystem::path capture_file(unsigned index) const;
};

// Which of the four capture files the completeness check accepts, in index order.
using PngsComplete = std::array<bool, 4>;

// The ambient brightness of this frame: dark from the bright PNG's completion until the dark PNG's.
float named_ambient(std::uint64_t requests, const PngsComplete& complete);

// Whether the casters may go on.
bool named_cast_gate(const NamedSpellCapture& capture, bool loaded, const PngsComplete& complete);

// The capture index to request this frame, if any.
std::optional<unsigned> named_request_due(const NamedSpellCapture& capture, bool camera, const PngsComplete& complete,
                                          double game_now);

// What the verdict needs of a named wall recast running alongside.
struct RecastVerdict {
  bool complete = false;  // Complete, no failure, two wall casts and one dismiss cast
  bool removed_after_dismiss = false;
};

// The frame's verdict; a recast that exists must be complete.
bool named_verdict(const NamedSpellCapture& capture, const PngsComplete& complete,
                   const std::optional<RecastVerdict>& recast);

// Whether the run ends this frame: a true verdict two seconds after the last request, or the deadline.
bool named_finishes(const NamedSpellCapture& capture, bool verdict, double real_now);

// The exclusive post-update system.
void capture_named_spell(engine::ecs::World& world);

}  // namespace brindlemar::client::spell_lab
