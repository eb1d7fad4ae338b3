/*
 * Runs every check on a capture even after one has failed, and returns at most one finding.
 */
#include "client/dev/runes/rune_visuals/capture.hpp"

#include <algorithm>

#include "client/dev/evidence/png_check.hpp"

namespace brindlemar::client::rune_visuals {

std::optional<std::string> judge_capture(const engine::render::Image& image, const std::filesystem::path& output_dir,
                                         const std::string& name, const std::vector<std::string>& saved) {
  std::optional<std::string> finding;
  if (image.width != kCaptureSize.x || image.height != kCaptureSize.y)
    finding = fmt::format("Unexpected capture size {}x{}", image.width, image.height);
  // Looks in output_dir, not at the path the callback wrote to, so a capture saved elsewhere
  // counts as missing.
  if (!review::complete_png(output_dir / fmt::format("{}.png", name)))
    finding = fmt::format("Capture file missing or incomplete: {}", name);
  // The name must be added to saved only after this call, or each capture would count as its own
  // duplicate.
  if (std::find(saved.begin(), saved.end(), name) != saved.end())
    finding = fmt::format("Duplicate capture callback: {}", name);
  return finding;
}

}  // namespace brindlemar::client::rune_visuals
