/*
 * Keeps the state of one recording and turns samples into JSON fields. Starting sets a new id,
 * clears the count and makes the first sample due at once; sample_due then paces the rest, and
 * stopping reports the count and returns to idle. The count is raised by whoever sends the
 * samples, not here. Events leave only through the PathTelemetry handed in.
 */
#include "client/telemetry/path_record/recording.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>

#include "telemetry/telemetry.hpp"

namespace brindlemar::client::path_record {

using namespace std::chrono_literals;

PathTelemetry PathTelemetry::process() {
  return {[](std::string_view kind, core::json::Value fields) { telemetry::send(kind, std::move(fields)); },
          [] { return telemetry::running(); }, [] { return std::chrono::system_clock::now(); }};
}

std::string recording_id_at(std::chrono::system_clock::time_point wall) {
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count();
  // The clamp keeps a negative count from wrapping to a huge unsigned number.
  return fmt::format("rec-{:x}", since > 0 ? static_cast<std::uint64_t>(since) : 0u);
}

void PathRecording::start(std::chrono::nanoseconds now, const PathTelemetry& telemetry) {
  std::string id = recording_id_at(telemetry.wall_clock());
  spdlog::info("path record: started {} (telemetry {})", id, telemetry.active() ? "on" : "off: nothing is sent");
  samples = 0;
  recording_id = id;
  next_sample_at = now;
  core::json::Object fields;
  fields.set("recording_id", std::move(id));
  telemetry.send("path_record_start", std::move(fields));
}

void PathRecording::stop(const PathTelemetry& telemetry) {
  if (!recording_id) return;
  core::json::Object fields;
  // Moving the text out leaves the optional engaged, so the reset below is what makes the
  // recording idle.
  fields.set("recording_id", std::move(*recording_id));
  fields.set("samples", samples);
  recording_id.reset();
  telemetry.send("path_record_stop", std::move(fields));
}

// A true answer also moves the due time, so ask once a frame. Due at 2200 ms and asked at 2300,
// the next is 3200; asked again only at 6300, the next is 7300.
bool PathRecording::sample_due(std::chrono::nanoseconds now) {
  if (!recording_id || now < next_sample_at) return false;
  // After a stall the cadence restarts from now: this sample, then the next a second later (not in
  // the very next frame, which would send two samples for one second).
  next_sample_at = now < next_sample_at + 1s ? next_sample_at + 1s : now + 1s;
  return true;
}

std::string_view life_of(const float* respawn_remaining) {
  if (!respawn_remaining) return "alive";
  return *respawn_remaining > 0.0f ? "dead" : "ghost";
}

core::json::Value sample_fields(std::string_view recording_id, std::uint32_t index, const PathSample& sample) {
  core::json::Object fields;
  fields.set("recording_id", recording_id);
  fields.set("sample_index", index);
  fields.set("map", sample.map);
  fields.set("x", sample.position.x);
  fields.set("y", sample.position.y);
  fields.set("z", sample.position.z);
  fields.set("yaw", sample.yaw);
  fields.set("pitch", sample.pitch);
  fields.set("team", sample.team ? sim::name_of(*sample.team) : std::string_view());
  fields.set("life", sample.life);
  fields.set("match_elapsed_s", sample.match_elapsed);
  if (sample.grid) {
    // Tiles are 2 units wide; the cell is reported only on the grid.
    const engine::Vec2 origin = sample.grid->origin();
    // Floor, not truncation: 0.1 units left of the origin gives -0.05, which must become -1 and be
    // rejected, not column 0.
    const float cx = std::floor((sample.position.x - origin.x) * 0.5f);
    const float cz = std::floor((sample.position.z - origin.y) * 0.5f);
    // Compared as floats before the casts: NaN fails these tests, so no unrepresentable value is
    // converted to an integer.
    if (cx >= 0.0f && cx < static_cast<float>(sample.grid->width()) && cz >= 0.0f &&
        cz < static_cast<float>(sample.grid->height())) {
      fields.set("cell_x", static_cast<std::int64_t>(cx));
      fields.set("cell_z", static_cast<std::int64_t>(cz));
    }
  }
  return fields;
}

}  // namespace brindlemar::client::path_record
