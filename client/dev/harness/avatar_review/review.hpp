#pragma once
// The avatar animation review (BRINDLEMAR_AVATAR_REVIEW_DIR with --avatar-lab): the lab's four
// class avatars are held in three paused presentation poses in turn (Idle at a tenth of its clip,
// Walk at a quarter, Cast at half); each evaluated pose is checked and described in events.jsonl,
// one screenshot is taken per pose and checked, and the process ends with the verdict.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client/dev/harness/avatar_review/review_subjects.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/ecs/world.hpp"

namespace brindlemar::client::avatar_review {

// The pose table: clip index → fraction of the clip and screenshot file.
inline constexpr std::array<float, 3> kFractions = {0.1f, 0.25f, 0.5f};
inline constexpr std::array<const char*, 3> kShotFiles = {"01-idle.png", "02-walk.png", "03-cast.png"};

// The six arm bones of a model family.
std::array<std::string_view, 6> arm_bones(bool figure);

// The events log, opened once (create-new) and written without a buffer of our own.
class EventsFile {
 public:
  EventsFile() = default;
  explicit EventsFile(int fd) : fd_(fd) {}
  EventsFile(EventsFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  EventsFile& operator=(EventsFile&& o) noexcept;
  ~EventsFile();
  // The system's error text when the line could not be written whole.
  std::optional<std::string> write_line(std::string_view text);

 private:
  int fd_ = -1;
};

struct Driver {
  std::optional<double> started_at;
  std::optional<double> ready_at;
  std::optional<double> last_request_at;
  std::filesystem::path dir;
  ClassGltfs models;
  std::size_t clip_index = 0;
  unsigned requested = 0;
  unsigned saved_callbacks = 0;
  EventsFile events;
  bool applied = false;
  bool failed = false;
  bool finished = false;
  std::uint8_t evaluated_frames = 0;

  // Logs the line and appends it to events.jsonl; a failed write sets `failed`.
  void record(const core::json::Value& line);
};

// A saved screenshot is valid: at least 57 bytes, the signature, an IHDR of the image's size, a
// chunk walk to an empty IEND at the very end with image data seen on the way.
bool png_valid(std::span<const std::uint8_t> bytes, std::uint32_t width, std::uint32_t height);

// Reads BRINDLEMAR_AVATAR_REVIEW_DIR; adds the driver and its systems, or only a start-up exit
// when the evidence cannot be created. Installed right after the avatars; with the driver the gallery
// marks its owners `avatars::PosedFromOutside`.
void install(engine::app::App& app);

// The steps, exposed for tests.
void prepare(engine::ecs::World& world);
void capture(engine::ecs::World& world);
// The callback's work once the image is on disk at `path`.
void accept_screenshot(Driver& driver, const std::filesystem::path& path, std::size_t clip_index,
                       std::uint32_t width, std::uint32_t height);
void fail(engine::ecs::World& world, Driver& driver, std::string_view reason);

}  // namespace brindlemar::client::avatar_review
