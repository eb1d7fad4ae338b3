/*
 * Derives stage names, capture file names, cast slots and target bodies from the review's mode and
 * step, and judges and serialises its frame windows. The position of a name in its stage table
 * also numbers its PNG, so reordering a table renames the captures. Slot and target are worked out
 * afresh on each call and follow the step at once.
 */
#include "client/dev/spell_lab/translucency/review.hpp"

#include <fmt/format.h>

namespace brindlemar::client::spell_lab::translucency {

namespace json = core::json;

std::string_view mode_name(Mode mode) { return mode == Mode::Crowd ? "crowd" : "children"; }
std::string_view mode_debug(Mode mode) { return mode == Mode::Crowd ? "Crowd" : "Children"; }

std::vector<std::string_view> stages(Mode mode) {
  if (mode == Mode::Crowd) return {kCrowdStages.begin(), kCrowdStages.end()};
  return {kChildrenStages.begin(), kChildrenStages.end()};
}

std::size_t step_count(Mode mode) { return mode == Mode::Crowd ? 12 : 4; }

std::string stage_file(Mode mode, std::size_t index) {
  return fmt::format("{:02}-{}.png", index, stages(mode).at(index));
}

bool complete(const Interval& w) {
  // Both bounds are tested before they are read, so an empty window is simply incomplete.
  return w.frame_interval_ms.size() >= 3 && w.start && w.end && *w.end - *w.start >= 2.0;
}

json::Value to_json(const Interval& w) {
  json::Array times(w.sample_times.begin(), w.sample_times.end());
  json::Array ms(w.frame_interval_ms.begin(), w.frame_interval_ms.end());
  return json::Object{{"start", w.start ? json::Value(*w.start) : json::Value()},
                      {"end", w.end ? json::Value(*w.end) : json::Value()},
                      {"sample_times", std::move(times)},
                      {"frame_interval_ms", std::move(ms)},
                      {"sample_contexts", json::Array(w.sample_contexts.begin(), w.sample_contexts.end())}};
}

std::uint8_t Review::step_slot() const {
  if (slots.empty()) return 0;
  // Steps alternate between the first two slots; with a single slot the second remainder is always
  // 0.
  if (mode == Mode::Children) return slots[step % 2 % slots.size()];
  // Crowd steps share slots in pairs: with three slots, steps 0 and 1 use the first, and steps
  // from 4 onwards stay on the third.
  return slots[std::min<std::size_t>(step / 2, slots.size() - 1)];
}

engine::ecs::Entity Review::step_target() const {
  if (mode == Mode::Children) return target;
  return friends[step % 2];
}

}  // namespace brindlemar::client::spell_lab::translucency
