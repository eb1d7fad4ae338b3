#pragma once
// The evidence every review run writes: its folder, its events log, its JSON lines and its exit.
// Functions only; each review keeps its own state resource and calls these with its own texts.
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "engine/base/math.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client::review {

// Creates `dir` with one non-recursive mkdir (0777 before the umask): an existing path or a
// missing parent fails. The system's error text on failure.
std::optional<std::string> make_fresh_dir(const std::filesystem::path& dir);
// Creates `dir` and its missing parents (0777); an existing directory is fine.
std::optional<std::string> make_dirs(const std::filesystem::path& dir);

inline constexpr const char* kEventsLog = "events.jsonl";

// Creates an empty events log that must not exist yet (create-new, 0666).
std::optional<std::string> create_events_log(const std::filesystem::path& dir);

// One compact line, keys in byte order, non-finite floats as null; no newline.
std::string json_line(const core::json::Value& value);

enum class LogOpen { CreateIfMissing, MustExist };

// Appends `value` and "\n" to dir/events.jsonl in one write, opening and closing the file each
// time so the record is on disk when this returns. The system's error text on failure.
std::optional<std::string> append_record(const std::filesystem::path& dir, const core::json::Value& value,
                                         LogOpen open = LogOpen::CreateIfMissing);

// "{:02}-{}.png" under `dir`.
std::filesystem::path capture_path(const std::filesystem::path& dir, unsigned index, std::string_view name);

// Writes `text` whole into dir/name, creating or truncating it. The system's error text on failure.
std::optional<std::string> write_result(const std::filesystem::path& dir, std::string_view name,
                                        std::string_view text);

// A vector's debug form in log lines: "Vec3(x, y, z)", each component as its JSON number.
std::string debug_vec(engine::Vec3 v);

inline engine::app::AppExit exit_for(bool passed) {
  return passed ? engine::app::AppExit::success() : engine::app::AppExit::error(1);
}

}  // namespace brindlemar::client::review
