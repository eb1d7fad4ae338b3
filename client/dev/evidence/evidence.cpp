/*
 * Makes a review's folders and writes its log and result files through raw file descriptors, so
 * that a failure can be handed back as text. An empty optional means success throughout; a filled
 * one holds the reason. Both writers share one loop for the bytes and the same close-and-report
 * ending. They expect the folder to exist, since neither creates it.
 */
#include "client/dev/evidence/evidence.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace brindlemar::client::review {

namespace {

// Call this before any other system call, which could overwrite errno.
std::string errno_text() { return std::strerror(errno); }

// Writes all of `bytes`, going on after short writes.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // A signal arrived before any byte was written, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return false;
    }
    // With 10 bytes left and 4 written, the next pass sends the remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> make_fresh_dir(const std::filesystem::path& dir) {
  if (dir.empty()) return std::string("empty path");
  if (::mkdir(dir.c_str(), 0777) != 0) return errno_text();
  return std::nullopt;
}

std::optional<std::string> make_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return ec.message();
  if (!std::filesystem::is_directory(dir, ec)) return std::string("not a directory");
  return std::nullopt;
}

std::optional<std::string> create_events_log(const std::filesystem::path& dir) {
  const int fd = ::open((dir / kEventsLog).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno_text();
  ::close(fd);
  return std::nullopt;
}

std::string json_line(const core::json::Value& value) { return core::json::write(value); }

std::optional<std::string> append_record(const std::filesystem::path& dir, const core::json::Value& value,
                                         LogOpen open) {
  // O_APPEND places each record at the current end of the file; without O_CREAT a missing log
  // makes open fail.
  const int flags = O_WRONLY | O_APPEND | O_CLOEXEC | (open == LogOpen::CreateIfMissing ? O_CREAT : 0);
  const int fd = ::open((dir / kEventsLog).c_str(), flags, 0666);
  if (fd < 0) return errno_text();
  const bool written = write_all(fd, json_line(value) + "\n");
  std::optional<std::string> error;
  // Taken before close, which may set errno itself.
  if (!written) error = errno_text();
  if (::close(fd) != 0 && !error) error = errno_text();
  return error;
}

std::filesystem::path capture_path(const std::filesystem::path& dir, unsigned index, std::string_view name) {
  return dir / fmt::format("{:02}-{}.png", index, name);
}

std::optional<std::string> write_result(const std::filesystem::path& dir, std::string_view name,
                                        std::string_view text) {
  const int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno_text();
  const bool written = write_all(fd, text);
  std::optional<std::string> error;
  if (!written) error = errno_text();
  // A close failure is reported too, but an earlier write error is kept as the cause.
  if (::close(fd) != 0 && !error) error = errno_text();
  return error;
}

std::string debug_vec(engine::Vec3 v) {
  const auto f = [](float x) { return core::json::write(core::json::Value(x)); };
  return fmt::format("Vec3({}, {}, {})", f(v.x), f(v.y), f(v.z));
}

}  // namespace brindlemar::client::review
