// The review's evidence lines and the file names of its screenshots.
#include <fmt/format.h>

#include "client/dev/effects/nif_morph_review/review.hpp"
#include "client/dev/evidence/evidence.hpp"

namespace brindlemar::client::nif_morph_review {

void Review::record(core::json::Value line) {
  if (review::append_record(shot_dir, line)) failure = "cannot append native evidence";
}

std::filesystem::path shot_path(const std::filesystem::path& dir, std::size_t index) {
  return dir / fmt::format("{:02}.png", index);
}

}  // namespace brindlemar::client::nif_morph_review
