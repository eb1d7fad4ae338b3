#pragma once
// The per-frame decisions of the observation, on the snapshot's JSON: which effect is the cast's,
// whether a row is in order, when a flight screenshot is due, whether the clean-up is complete, and
// the verdict. The world-facing system is in observe.cpp.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/dev/effects/nif_particle_review/review.hpp"
#include "core/json.hpp"
#include "data/content.hpp"

namespace brindlemar::client::nif_particle_review {

// Whether the cast from `slot` names the reviewed spell in its class's ordered spell list.
bool cast_matches(const data::GameContent& content, sim::ClassKind class_kind, std::uint8_t slot,
                  std::string_view spell);

// The instances that could be the cast's: the local player's, from its slot, registered for the spell.
std::vector<const core::json::Value*> candidates(const core::json::Array& instances, std::uint64_t owner,
                                                 std::uint8_t slot, std::string_view spell);
// Links the one candidate, or fails on several; the "projectile-linked" line when a link was made.
std::optional<core::json::Value> link(Review& review, const core::json::Array& instances, std::uint64_t owner,
                                      std::uint32_t frame);

// A row's frame and age against the previous row's.
void note_row(Review& review, std::uint32_t frame, double age);

struct MorphUnder {
  core::json::Array cues;
  std::vector<std::uint64_t> entities;
  bool ready = true;
};
MorphUnder morph_under(const core::json::Value& diagnostics, std::uint64_t root);
// One live cue when the effect file has morph meshes, none when it has none, every shape ready.
bool morph_ready(const MorphUnder& morph, const core::json::Value& provenance);
bool draws_ready(const core::json::Value& instance);

struct FlightStep {
  bool request = false;
  std::optional<std::string> failure;
};
// The flight screenshot decision for a row at `age`; nothing while the next target is ahead.
FlightStep flight_step(const Review& review, double age, bool ready);

struct Cleanup {
  bool projectile_gone = false;
  bool root_gone = false;
  std::vector<std::uint64_t> remaining;
  bool complete = false;
};
Cleanup cleanup(const Review& review, const std::function<bool(std::uint64_t)>& exists);

bool success(const Review& review, bool pngs_complete);
core::json::Value summary(const Review& review, bool completed);

}  // namespace brindlemar::client::nif_particle_review
