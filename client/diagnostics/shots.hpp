#pragma once
// Scheduled screenshots (BRINDLEMAR_SHOTS): at each listed second of real time since start-up, one
// PNG of the window, in whatever state the app is in.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/app/time.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/ecs/system.hpp"

namespace brindlemar::client::diagnostics {

struct ShotSchedule {
  std::vector<float> marks;  // seconds; from the knob ascending, no two equal neighbours
  std::filesystem::path directory;
  std::size_t next = 0;
};

// One piece of the list: trimmed, then a decimal float; nothing (and a warning) otherwise.
std::optional<float> parse_shot_mark(std::string_view piece);
// The comma-separated list, sorted and without repeats; empty when no mark parses.
std::vector<float> parse_shot_marks(std::string_view text);
// "brindlemar_shot_<m>s.png", the mark in its shortest form without exponent or trailing ".0".
std::string shot_file_name(float mark);

// At most one due mark per frame: logs the path and asks the renderer for the window.
void take_scheduled_shots(engine::ecs::ResMut<ShotSchedule> schedule,
                          engine::ecs::Res<engine::app::Time<engine::app::Real>> real, engine::ecs::Commands commands);

}  // namespace brindlemar::client::diagnostics
