/*
 * Names a review's capture files and guards against mixing runs: the directory is created first,
 * then the first listed file already present stops the run.
 */
#include "client/dev/spell_lab/evidence_paths.hpp"

#include <fmt/format.h>

#include <system_error>

#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/stop.hpp"

namespace brindlemar::client::spell_lab {

std::vector<std::string> capture_files(std::span<const std::string_view> stages) {
  std::vector<std::string> out;
  // Index 1 with "baseline" would give 01-baseline.png.
  for (std::size_t i = 0; i < stages.size(); ++i) out.push_back(fmt::format("{:02}-{}.png", i, stages[i]));
  return out;
}

void prepare_fresh(const std::filesystem::path& dir, std::span<const std::string> files,
                   std::string_view create_failure, std::string_view stale) {
  if (const auto error = review::make_dirs(dir)) stop(fmt::format("{}: {}", create_failure, *error));
  for (const std::string& name : files) {
    // With an error code the call does not throw; a lookup that fails for a reason other than
    // absence also stops the run.
    std::error_code ec;
    // A dangling link is an entry too.
    if (std::filesystem::symlink_status(dir / name, ec).type() != std::filesystem::file_type::not_found)
      stop(stale);
  }
}

}  // namespace brindlemar::client::spell_lab
