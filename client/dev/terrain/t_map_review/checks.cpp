/*
 * Gives out a file's bytes or size once its SHA-256 equals the digest the caller expects, and a
 * StartupError otherwise. The readers first settle the path to open, with the repo_ ones also
 * confining it to a root, then pass through checked to entry_for, which answers from the thread's
 * open admission or opens, reads and hashes the file. That admission is shared through a
 * thread-local pointer set by the outermost AdmissionReads, so one has to be alive before the
 * first read for anything to be remembered. The JSON helpers at the end build on these reads.
 */
#include "client/dev/terrain/t_map_review/checks.hpp"

#include <fmt/format.h>
#include <fmt/std.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/file.hpp"
#include "core/hash.hpp"

namespace brindlemar::client::t_map_review {

namespace fs = std::filesystem;
using core::json::Value;

std::string digest(std::string_view bytes) { return core::sha256_hex(bytes); }

namespace {

// Files up to this size are kept whole even when only their digest is asked for: later stages
// read many of them as documents.
constexpr std::uintmax_t kKeptUpTo = std::uintmax_t{1} << 20;

// Checks the form alone. Upper-case digits pass here, but the later comparison is exact and
// digest() writes lower case, so an upper-case digest ends as a mismatch, not as an invalid one.
bool hex_digest_form(std::string_view d) {
  return d.size() == 64 && std::all_of(d.begin(), d.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

enum class Links { Follow, Refuse };

// Owns one descriptor and closes it on every return path. Hand it on by swapping fd, as open_file
// does: a plain copy would close the same descriptor twice.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens `file` for reading. With Links::Refuse `file` is an absolute canonical path, walked one
// component at a time without following a link.
bool open_file(const fs::path& file, Links links, Descriptor& out, std::string& error) {
  // Reads errno straight away, before the Descriptor destructors run close(), which could
  // overwrite it.
  const auto failed = [&] {
    error = std::strerror(errno);
    return false;
  };
  if (links == Links::Follow) {
    out.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    return out.fd >= 0 || failed();
  }
  // The first element of an absolute path is the root itself, so it is skipped: "/a/b/c" gives a,
  // b and c. The loop then steps through a and b, and c is opened for reading relative to b.
  const std::vector<fs::path> parts(std::next(file.begin()), file.end());
  if (!file.has_root_directory() || parts.empty()) {
    errno = EINVAL;
    return failed();
  }
  Descriptor dir{::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (dir.fd < 0) return failed();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_NOFOLLOW makes a component that has become a symbolic link fail here. O_PATH is enough
    // because directories are only used as the base of the next openat.
    Descriptor next{::openat(dir.fd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
    if (next.fd < 0) return failed();
    // After the swap next holds the parent, which its destructor closes at the end of the pass, so
    // the walk keeps one directory open between steps.
    std::swap(dir.fd, next.fd);
  }
  out.fd = ::openat(dir.fd, parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  return out.fd >= 0 || failed();
}

// Reads until read() reports end of file. The fstat size only reserves memory, so a file that
// grows or shrinks meanwhile is still taken as it is actually read. An interrupted read is
// retried; another error drops what was gathered.
std::optional<Bytes> read_all(int fd, std::string& error) {
  Bytes out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) return out;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return std::nullopt;
    }
    out.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

// What is known of one file. Without bytes it was only streamed through the hash; an empty file
// that was read whole still has bytes, holding an empty string.
struct Entry {
  std::string digest;
  std::uint64_t size = 0;
  std::optional<Bytes> bytes;
};

}  // namespace

// A std::map keeps its nodes in place, so the Entry pointers given out by entry_for stay valid
// while later files are added, until the admission closes.
struct AdmissionReads::Memo {
  std::map<std::string, Entry, std::less<>> files;  // by the path opened
  Counts counts;
};

namespace {

// Points to the Memo owned by the outermost AdmissionReads of this thread, or is null when none is
// open. Other threads neither see nor share it.
thread_local AdmissionReads::Memo* t_open = nullptr;

// The entry of `file`: the open admission's when it has one with what is needed, else read now.
Startup<const Entry*> entry_for(const fs::path& file, const std::string& shown, bool need_bytes, Links links,
                                Entry& scratch) {
  AdmissionReads::Memo* memo = t_open;
  Entry* known = nullptr;
  if (memo)
    if (auto it = memo->files.find(file.native()); it != memo->files.end()) known = &it->second;
  // A known entry is returned without touching the disk, unless bytes are wanted and it was only
  // streamed.
  if (known && (known->bytes || !need_bytes)) return known;

  const StartupError missing("Missing candidate dependency " + shown);
  std::string error;
  Descriptor d;
  if (!open_file(file, links, d, error)) return StartupError(missing.message, {error});
  struct stat st {};
  // The limit is inclusive: a file of exactly 1048576 bytes is kept whole, one byte more is
  // streamed unless its bytes are needed.
  const bool small = ::fstat(d.fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) <= kKeptUpTo;
  Entry fresh;
  fresh.size = static_cast<std::uint64_t>(st.st_size);
  if (need_bytes || small) {
    auto bytes = read_all(d.fd, error);
    if (!bytes) return StartupError(missing.message, {error});
    fresh.digest = digest(*bytes);
    fresh.size = bytes->size();
    fresh.bytes = std::move(*bytes);
  } else {
    auto sha = core::sha256_fd_hex(d.fd, error);
    if (!sha) return StartupError(missing.message, {error});
    fresh.digest = std::move(*sha);
  }
  // Counts digests, not files. A 3 MiB file first asked for by size and later for its bytes ends
  // with hashes 2 and files 1, since the second pass returns before files is raised.
  if (memo) ++memo->counts.hashes;
  if (known) {
    // Streamed earlier, needed whole now: the bytes must be the ones hashed then.
    if (fresh.digest != known->digest) return StartupError("Stale or mismatched candidate dependency " + shown);
    known->bytes = std::move(fresh.bytes);
    return known;
  }
  if (!memo) {
    // The returned pointer refers to the caller's scratch, which therefore has to outlive its use.
    scratch = std::move(fresh);
    return &scratch;
  }
  ++memo->counts.files;
  return &memo->files.emplace(file.native(), std::move(fresh)).first->second;
}

// The checked entry of `file`; `scratch` holds it when no admission is open.
Startup<const Entry*> checked(const fs::path& file, const std::string& shown, std::string_view expected,
                              bool need_bytes, Links links, Entry& scratch) {
  // Tested before any disk access. The empty view that hash_of returns for an absent name stops
  // here as an invalid SHA-256.
  if (!hex_digest_form(expected)) return StartupError(fmt::format("Invalid SHA-256 for {}", shown));
  auto entry = entry_for(file, shown, need_bytes, links, scratch);
  if (!entry) return entry.error();
  // Runs for remembered entries too, so two callers expecting different digests of one file cannot
  // both succeed.
  if ((*entry)->digest != expected) return StartupError(fmt::format("Stale or mismatched candidate dependency {}", shown));
  return entry;
}

Startup<Bytes> checked_bytes_at(const fs::path& file, const std::string& shown, std::string_view expected, Links links) {
  Entry scratch;
  auto entry = checked(file, shown, expected, true, links, scratch);
  if (!entry) return entry.error();
  // Bytes in scratch belong to this call alone and are moved out. Bytes of an open admission are
  // copied, because later checks may ask for them again.
  return *entry == &scratch ? std::move(*scratch.bytes) : *(*entry)->bytes;
}

Startup<std::uint64_t> checked_size_at(const fs::path& file, const std::string& shown, std::string_view expected,
                                       Links links) {
  Entry scratch;
  auto entry = checked(file, shown, expected, false, links, scratch);
  if (!entry) return entry.error();
  return (*entry)->size;
}

// The path to open for a file named without confinement: its canonical form when it resolves, so
// one file reached by two names is read once; otherwise as given, and reading it reports why.
fs::path resolved(const fs::path& path) {
  std::error_code ec;
  fs::path file = fs::canonical(path, ec);
  return ec ? path : file;
}

// The canonical path of a confined file, or why there is none.
Startup<fs::path> confined_file(const fs::path& root, std::string_view relative) {
  // Refuses "..", "." and rooted names before the path is resolved. Links inside the root can
  // still lead elsewhere, which the comparison of canonical paths below catches.
  if (!confined_relative(relative)) return StartupError("Candidate dependency must be a confined relative path");
  std::error_code ec;
  const fs::path file = fs::canonical(root / std::string(relative), ec);
  if (ec) return StartupError(fmt::format("{}: {}", (root / std::string(relative)).string(), ec.message()));
  const fs::path base = fs::canonical(root, ec);
  if (ec) return StartupError(fmt::format("{}: {}", root.string(), ec.message()));
  // Compares whole components, not text: with base /srv/repo, the file /srv/repo2/x fails at
  // repo2, though its string begins with the base's.
  auto f = file.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++f)
    if (f == file.end() || *f != *b) return StartupError("Material dependency escaped repository");
  return file;
}

}  // namespace

AdmissionReads::AdmissionReads() {
  // A nested object leaves own_ null and so joins the admission already open.
  if (t_open) return;
  own_ = std::make_unique<Memo>();
  t_open = own_.get();
}

AdmissionReads::~AdmissionReads() {
  // Only the owner clears the pointer; a nested object ending early leaves the outer admission
  // open. The owner has to be destroyed on the thread that created it, after the nested ones.
  if (own_) t_open = nullptr;
}

AdmissionReads::Counts AdmissionReads::counts() const { return t_open ? t_open->counts : Counts{}; }

bool confined_relative(std::string_view relative) {
  if (relative.empty()) return false;
  const fs::path p{std::string(relative)};
  if (p.has_root_name() || p.has_root_directory()) return false;
  // Each component is tested, so "a/../b" is refused even though it would stay inside. A trailing
  // slash, as in "a/", yields an empty last component and is refused as well.
  for (const fs::path& part : p) {
    const std::string s = part.string();
    if (s.empty() || s == "." || s == "..") return false;
  }
  return true;
}

Startup<Bytes> checked_bytes(const fs::path& path, std::string_view expected) {
  return checked_bytes_at(resolved(path), path.string(), expected, Links::Follow);
}

Startup<std::uint64_t> checked_file(const fs::path& path, std::string_view expected) {
  return checked_size_at(resolved(path), path.string(), expected, Links::Follow);
}

Startup<Bytes> repo_bytes(const fs::path& root, std::string_view relative, std::string_view expected) {
  auto file = confined_file(root, relative);
  if (!file) return file.error();
  // The canonical path is what gets opened and remembered, while errors show the root joined with
  // the name the caller gave.
  return checked_bytes_at(*file, (root / std::string(relative)).string(), expected, Links::Refuse);
}

Startup<std::uint64_t> repo_file(const fs::path& root, std::string_view relative, std::string_view expected) {
  auto file = confined_file(root, relative);
  if (!file) return file.error();
  return checked_size_at(*file, (root / std::string(relative)).string(), expected, Links::Refuse);
}

StartupError json_error(const core::json::ReadError& error) { return StartupError(error.text()); }

Startup<Value> pinned_json(const fs::path& root, std::string_view relative, std::string_view expected) {
  auto bytes = repo_bytes(root, relative, expected);
  if (!bytes) return bytes.error();
  // Parsing starts only after the digest matched, so a changed file is reported as stale, not as
  // malformed JSON.
  auto parsed = core::json::read(*bytes);
  if (!parsed) return json_error(parsed.error);
  return std::move(*parsed.value);
}

Startup<Hashes> json_hashes(const Value* value) {
  const StartupError malformed("Malformed material02 hash table", {"expected an object of strings"});
  // A null value, such as a failed find, gives the same error as a value of the wrong kind.
  const auto* object = value ? value->as_object() : nullptr;
  if (!object) return malformed;
  Hashes out;
  for (const auto& [name, v] : *object) {
    const std::string* s = v.as_string();
    if (!s) return malformed;
    out.emplace(name, *s);
  }
  return out;
}

Startup<std::string> json_str(const Value& value, std::string_view member) {
  const Value* v = value.find(member);
  const std::string* s = v ? v->as_string() : nullptr;
  if (!s) return StartupError(fmt::format("Missing material02 {}", member));
  return *s;
}

// The view points into the map's own string, so it must not outlive hashes or a change to that
// member.
std::string_view hash_of(const Hashes& hashes, std::string_view name) {
  const auto it = hashes.find(std::string(name));
  return it == hashes.end() ? std::string_view() : std::string_view(it->second);
}

}  // namespace brindlemar::client::t_map_review
