/*
 * Resolves a name against a root, then reads the whole file or tests that it is a regular one.
 * Both public functions share the resolve step, so a link refused by one is refused by the other;
 * the reader returns the reason as text, the test just false.
 */
#include "engine/asset/source_file.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace engine::asset {
namespace {

// The file `relative` stands for, every link resolved, or why there is none inside the root.
std::variant<std::filesystem::path, std::string> resolve(const std::filesystem::path& root,
                                                         const std::string& relative, Links links) {
  if (links == Links::Follow) return root / relative;
  std::error_code ec;
  const auto base = std::filesystem::canonical(root, ec);
  if (ec) return ec.message();
  // Weakly: a missing file behind a link out of the root is refused for the link, not found missing.
  const auto full = std::filesystem::weakly_canonical(root / relative, ec);
  if (ec) return ec.message();
  // Compares whole path components, not characters: with base /a/src, /a/src/x.bin uses up all of
  // base and passes, while /a/src2/x.bin stops at src2 and is refused.
  const auto [left, right] = std::mismatch(base.begin(), base.end(), full.begin(), full.end());
  if (left != base.end()) return std::string(kLinkOutOfSource);
  return full;
}

}  // namespace

std::variant<std::vector<std::uint8_t>, std::string> read_source_file(const std::filesystem::path& root,
                                                                     const std::string& relative, Links links) {
  auto resolved = resolve(root, relative, links);
  if (auto* why = std::get_if<std::string>(&resolved)) return *why;
  const auto& path = std::get<std::filesystem::path>(resolved);
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return ec.message();
  // Pipes must stop here, since fopen could wait on one for a writer.
  if (!std::filesystem::is_regular_file(status)) return std::string("not a regular file");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::string(std::strerror(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[65536];
  for (;;) {
    const std::size_t n = std::fread(chunk, 1, sizeof chunk, f);
    bytes.insert(bytes.end(), chunk, chunk + n);
    // A short count means end of file or an error; a file of exactly 65536 bytes takes a second
    // read returning 0.
    if (n < sizeof chunk) break;
  }
  // Asked before fclose, which ends the life of f.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::string("read error");
  return bytes;
}

bool source_file_exists(const std::filesystem::path& root, const std::string& relative, Links links) {
  auto resolved = resolve(root, relative, links);
  std::error_code ec;
  // Tested first, as std::get would throw on a refusal.
  return std::holds_alternative<std::filesystem::path>(resolved) &&
         std::filesystem::is_regular_file(std::get<std::filesystem::path>(resolved), ec);
}

}  // namespace engine::asset
