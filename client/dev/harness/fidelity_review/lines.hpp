#pragma once
// The fidelity review's evidence text: JSON string literals, the fixed-form numbers of its line
// templates, and the events log it keeps open for the whole run.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brindlemar::client::fidelity_review {

// `text` as a JSON string literal: \t \n \r \" \\ escaped, other controls (U+0000..U+001F and
// U+007F..U+009F) as \u00xx, invalid UTF-8 as U+FFFD, everything else as it is.
std::string json_string(std::string_view text);

// Seconds with exactly four decimals ("31.9875").
std::string seconds4(double seconds);
// The display form of a float: shortest, no ".0" (1280, 0.35).
std::string num(float value);

// events.jsonl, created once (it must not exist yet, 0666) and kept open for the run.
class EventsFile {
 public:
  EventsFile() = default;
  explicit EventsFile(int fd) : fd_(fd) {}
  EventsFile(EventsFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  EventsFile& operator=(EventsFile&& other) noexcept;
  EventsFile(const EventsFile&) = delete;
  EventsFile& operator=(const EventsFile&) = delete;
  ~EventsFile();

  // The file under `dir`, or the system's error text.
  static std::optional<EventsFile> create(const std::filesystem::path& dir, std::string& error);
  // Writes `line` and "\n"; the system's error text on failure.
  std::optional<std::string> append(std::string_view line);

 private:
  int fd_ = -1;
};

}  // namespace brindlemar::client::fidelity_review
