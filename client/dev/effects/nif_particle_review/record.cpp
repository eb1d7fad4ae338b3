// The review's evidence lines and the file names of its screenshots.
#include <fmt/format.h>

#include "client/dev/effects/nif_particle_review/review.hpp"
#include "client/dev/evidence/evidence.hpp"

namespace brindlemar::client::nif_particle_review {

// `append_record` yields a true value on an error. The failure set here replaces an earlier one.
void Review::record(const core::json::Value& line) {
  if (review::append_record(directory, line)) failure = "cannot append particle evidence";
}

// Returns zero when the list, the entry or a numeric value is absent, so index 3, past the three
// flight targets, gives 0.0.
double Review::target(std::size_t k) const {
  const auto* list = provenance.find("targets");
  const auto* values = list ? list->as_array() : nullptr;
  if (!values || k >= values->size()) return 0.0;
  return (*values)[k].as_f64().value_or(0.0);
}

std::filesystem::path shot_path(const std::filesystem::path& dir, std::size_t index) {
  return dir / fmt::format("{:02}.png", index);
}

}  // namespace brindlemar::client::nif_particle_review
