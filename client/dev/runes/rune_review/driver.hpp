#pragma once
// The live rune review's driver: one exclusive step a frame that seeds the fixture, walks the
// phases (glyph, three placed captures, the walk, the trigger windows, the last capture), and then
// judges, writes review.json and ends the run.
#include <filesystem>
#include <string>
#include <vector>

#include "client/dev/runes/rune_review/review.hpp"
#include "core/json.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::rune_review {

void drive(engine::ecs::World& world);

bool cleanup_complete(engine::ecs::World& world, const std::vector<engine::ecs::Entity>& entities);
bool pip_cleanup_complete(engine::ecs::World& world, const Review& review);
bool saved_captures_for(const std::filesystem::path& output_dir, const std::vector<std::string>& saved,
                        const std::vector<std::string>& expected);

std::vector<std::string> expected_captures(bool trigger_review);

// The capture windows of the trigger review: name, earliest and latest age in seconds.
struct TriggerWindow {
  std::string_view name;
  float earliest = 0.0f;
  float latest = 0.0f;
};
std::span<const TriggerWindow> trigger_windows();

// The "limits" notes of review.json.
core::json::Value limits(const Review& review);
std::string_view schema_id(const Review& review);

}  // namespace brindlemar::client::rune_review
