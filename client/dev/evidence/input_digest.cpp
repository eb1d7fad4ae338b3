/*
 * Supplies a review's input digests and its list of C++ source files.
 */
#include "client/dev/evidence/input_digest.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>

#include "client/dev/spell_lab/stop.hpp"
#include "core/hash.hpp"
#include "engine/base/log.hpp"

namespace brindlemar::client::review {

std::string input_digest(const std::filesystem::path& path, std::string_view area) {
  std::string error;
  auto digest = core::sha256_file_hex(path, error);
  if (!digest) {
    ENGINE_ERROR("{}: {}: {}", area, path.string(), error);
    // The dereference below relies on this call not returning, because the digest is empty here.
    spell_lab::stop(fmt::format("review input readable: {}", error));
  }
  return *digest;
}

std::vector<std::string> module_sources(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // A missing folder sets ec at construction, so the body never runs and the list stays empty.
  for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec) && (it->path().extension() == ".cpp" || it->path().extension() == ".hpp"))
      out.push_back(it->path().generic_string());
  // Directory iteration has no specified order; sorting makes the list repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace brindlemar::client::review
