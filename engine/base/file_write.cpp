#include "engine/base/file_write.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace engine {
namespace {

Error failure(const std::filesystem::path& path, std::string_view what, int err) {
  return Error{fmt::format("cannot write {}: {}: {}", path.string(), what, std::strerror(err))};
}

std::filesystem::path temporary_beside(const std::filesystem::path& path) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::filesystem::path t = path;
  t += fmt::format(".tmp-{}-{:016x}", ::getpid(), rng());
  return t;
}

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<void> write_file_atomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                                   FileWriteOptions options) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!options.replace) return Error{fmt::format("cannot write {}: it already exists", path.string())};
    if (!S_ISREG(st.st_mode)) return Error{fmt::format("cannot write {}: it is not a regular file", path.string())};
  } else if (errno != ENOENT) {
    return failure(path, "cannot look at it", errno);
  }

  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = temporary_beside(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return failure(path, "cannot create a temporary file beside it", errno);

  int err = write_all(fd, bytes) ? 0 : errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    return failure(path, "writing failed", err);
  }
  const int moved = options.replace ? ::rename(temp.c_str(), path.c_str())
                                    : ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
  if (moved != 0) {
    const int e = errno;
    ::unlink(temp.c_str());
    return failure(path, "cannot move the temporary file into place", e);
  }
  return {};
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view text,
                                   FileWriteOptions options) {
  return write_file_atomically(
      path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
}

}  // namespace engine
