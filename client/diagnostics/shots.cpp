/*
 * Parses the list of screenshot times and works through it. The marks are sorted once, so the
 * running system needs to compare the clock with only the next one and then step an index forward.
 */
#include "client/diagnostics/shots.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "core/num.hpp"
#include "core/text_fmt.hpp"
#include "core/text_num.hpp"
#include "engine/base/log.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::diagnostics {

using namespace engine;

std::optional<float> parse_shot_mark(std::string_view piece) {
  if (const auto trimmed = core::trim_white_space(piece))
    if (const auto mark = core::parse_f32(*trimmed)) return mark;
  ENGINE_WARN("BRINDLEMAR_SHOTS: skipping unparseable mark '{}'", piece);
  return std::nullopt;
}

std::vector<float> parse_shot_marks(std::string_view text) {
  std::vector<float> marks;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    // After the last comma the count is npos, which takes the rest of the text. An empty text
    // still yields one empty piece, and so one warning.
    const std::string_view piece = text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (const auto mark = parse_shot_mark(piece)) marks.push_back(*mark);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // NaN has no place in the ordering that a plain less-than gives, which sorting requires, so the
  // total-order keys are compared instead.
  std::stable_sort(marks.begin(), marks.end(),
                   [](float a, float b) { return core::total_order_key(a) < core::total_order_key(b); });
  // Equal neighbours go; NaN equals nothing, so every NaN mark stays.
  marks.erase(std::unique(marks.begin(), marks.end(), [](float a, float b) { return a == b; }), marks.end());
  return marks;
}

// Marks 1 and 2.5 give brindlemar_shot_1s.png and brindlemar_shot_2.5s.png.
std::string shot_file_name(float mark) { return fmt::format("brindlemar_shot_{}s.png", core::display(mark)); }

void take_scheduled_shots(ecs::ResMut<ShotSchedule> schedule, ecs::Res<app::Time<app::Real>> real,
                          ecs::Commands commands) {
  const ShotSchedule& s = schedule.read();
  // The index ends at the size of the list, and from then on each run stops here.
  if (s.next >= s.marks.size()) return;
  const float mark = s.marks[s.next];
  if (real->elapsed_secs() < mark) return;
  // Moving on before the capture is requested keeps the same mark from firing again in the next
  // frame.
  ++schedule->next;
  const std::filesystem::path path = s.directory / shot_file_name(mark);
  spdlog::info("diagnostics: capturing screenshot to {}", path.string());
  commands.spawn(render::Screenshot::primary_window()).observe(render::save_to_disk(path));
}

}  // namespace brindlemar::client::diagnostics
