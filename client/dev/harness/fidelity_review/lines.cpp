/*
 * Turns evidence values into text and puts finished lines on disk. The three formatters return
 * strings that callers paste into JSON templates; json_string adds its own quotes, the number
 * forms come bare. EventsFile owns one descriptor, which moves from owner to owner and is closed
 * exactly once.
 */
#include "client/dev/harness/fidelity_review/lines.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/dev/evidence/evidence.hpp"
#include "core/text_fmt.hpp"
#include "core/utf8.hpp"

namespace brindlemar::client::fidelity_review {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (std::size_t pos = 0; pos < text.size();) {
    // The loop has no increment of its own; decode_utf8 has to move pos forward on failure too, or
    // a bad byte would repeat forever.
    const auto cp = core::decode_utf8(text, pos);
    if (!cp) {
      core::append_utf8(out, 0xFFFD);
      continue;
    }
    switch (*cp) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (*cp <= 0x1F || (*cp >= 0x7F && *cp <= 0x9F)) out += fmt::format("\\u{:04x}", static_cast<unsigned>(*cp));
        else core::append_utf8(out, *cp);
    }
  }
  out += '"';
  return out;
}

std::string seconds4(double seconds) { return fmt::format("{:.4f}", seconds); }

std::string num(float value) { return fmt::format("{}", core::display(value)); }

EventsFile& EventsFile::operator=(EventsFile&& other) noexcept {
  // On self-move the close below would discard the very descriptor being kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

EventsFile::~EventsFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<EventsFile> EventsFile::create(const std::filesystem::path& dir, std::string& error) {
  // O_EXCL turns an existing log into an error, so two runs never mix their lines in one file.
  const int fd = ::open((dir / review::kEventsLog).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  return EventsFile(fd);
}

std::optional<std::string> EventsFile::append(std::string_view line) {
  if (fd_ < 0) return std::string("events log is not open");
  std::string bytes(line);
  bytes += '\n';
  std::string_view rest = bytes;
  while (!rest.empty()) {
    // A write may take only part of the bytes; the remainder goes round again.
    const ssize_t n = ::write(fd_, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::string(std::strerror(errno));
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace brindlemar::client::fidelity_review
