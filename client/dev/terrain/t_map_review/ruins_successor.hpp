#pragma once
// The Ruins successors of material-04: material-05 reworks the upper wall8 geometry, material-06
// gives wall8 three new images. Each receipt names its parent, so material-06 runs material-05 first.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/pins.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

struct SuccessorRow {
  std::string_view schema;
  std::string_view receipt_sha256, model_sha256, blend_sha256, parent_receipt_sha256;
  std::uint8_t stage;
};

Startup<TMapReview> load_ruins_successor(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         bool material06, const PinTable& pins);
Startup<std::string> validate_ruins_successor(const std::filesystem::path& repo, const SuccessorRow& row,
                                              const core::json::Value& receipt, const core::json::Value& parent,
                                              const PinTable& pins);

}  // namespace brindlemar::client::t_map_review
