#include "engine/netcode/key_file.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/base/file_write.hpp"
#include "engine/base/hex.hpp"

namespace engine::netcode {
namespace {

// 64 hex digits and a CR LF; anything longer is not a key.
constexpr std::size_t kMaxKeyFileBytes = 2 * kKeyBytes + 2;

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

Error key_error(const std::filesystem::path& path, std::string_view what) {
  return Error{fmt::format("net: key file {} {}", path.string(), what)};
}

Result<Key> parse_key(const std::filesystem::path& path, std::span<const char> content) {
  std::array<std::uint8_t, kKeyBytes> bytes{};
  if (content.size() == kKeyBytes) {
    std::copy(content.begin(), content.end(), bytes.begin());
    Key k(bytes);
    sodium_memzero(bytes.data(), bytes.size());
    return k;
  }
  while (!content.empty() && (content.back() == '\n' || content.back() == '\r' || content.back() == ' '))
    content = content.first(content.size() - 1);
  const Error malformed = key_error(path, "must hold 32 bytes or 64 hex digits");
  if (content.size() != 2 * kKeyBytes) return malformed;
  for (std::size_t i = 0; i < kKeyBytes; ++i) {
    const int hi = engine::hex_digit_value(content[2 * i]);
    const int lo = engine::hex_digit_value(content[2 * i + 1]);
    if (hi < 0 || lo < 0) return malformed;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  Key k(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return k;
}

}  // namespace

Result<std::filesystem::path> default_key_path(const KeyFileSetting& setting) {
  if (setting.value && !setting.value->empty()) return std::filesystem::path(*setting.value);
  const char* home = std::getenv("HOME");
  if (!home || !std::filesystem::path(home).is_absolute())
    return Error{fmt::format("net: HOME is not set to an absolute path; set {} to the key file", setting.name)};
  return std::filesystem::path(home) / setting.home_file;
}

Result<Key> load_key_file(const std::filesystem::path& path, std::string_view setting) {
  // One open, checked through its descriptor: no link is followed and a FIFO cannot block it.
  const Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int e = errno;
    if (e == ENOENT)
      return Error{fmt::format(
          "net: no connection key at {} (make one with brindlemar-testserver --create-key, or set {})",
          path.string(), setting)};
    if (e == ELOOP) return key_error(path, "is a symbolic link; name the file itself");
    return key_error(path, fmt::format("cannot be opened: {}", std::strerror(e)));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return key_error(path, fmt::format("cannot be examined: {}", std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return key_error(path, "is not a regular file");
  if (st.st_uid != ::geteuid()) return key_error(path, "is not owned by this user");
  if ((st.st_mode & 077) != 0) return key_error(path, "is open to group or others; it must have mode 0600");
  const Error too_large = key_error(path, "is too large to be a key (32 bytes or 64 hex digits)");
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxKeyFileBytes) return too_large;

  std::array<char, kMaxKeyFileBytes + 1> buffer{};
  std::size_t size = 0;
  while (size < buffer.size()) {
    const ssize_t n = ::read(fd.get(), buffer.data() + size, buffer.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      sodium_memzero(buffer.data(), buffer.size());
      return key_error(path, fmt::format("cannot be read: {}", std::strerror(errno)));
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  if (size > kMaxKeyFileBytes) {  // it grew since the check
    sodium_memzero(buffer.data(), buffer.size());
    return too_large;
  }
  auto key = parse_key(path, std::span<const char>(buffer.data(), size));
  sodium_memzero(buffer.data(), buffer.size());
  return key;
}

Result<Key> load_private_key(const KeyFileSetting& setting) {
  const auto path = default_key_path(setting);
  if (!path) return path.error();
  return load_key_file(*path, setting.name);
}

Result<Key> create_key_file(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && ::mkdir(parent.c_str(), 0700) != 0 && errno != EEXIST)
    return key_error(path, fmt::format("cannot get its folder: {}", std::strerror(errno)));
  const Key key = Key::random();
  std::array<char, 2 * kKeyBytes + 1> text{};
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < kKeyBytes; ++i) {
    text[2 * i] = kDigits[key.data()[i] >> 4];
    text[2 * i + 1] = kDigits[key.data()[i] & 0xF];
  }
  text.back() = '\n';
  auto written = write_file_atomically(path, std::string_view(text.data(), text.size()), {.mode = 0600, .replace = false});
  sodium_memzero(text.data(), text.size());
  if (!written) return Error{fmt::format("net: {}", written.error().text)};
  return key;
}

}  // namespace engine::netcode
