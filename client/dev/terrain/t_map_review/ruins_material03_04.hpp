#pragma once
// Ruins material-03 and 04: the lower wall15 faces given a new surface on top of material-02, then
// that surface's three images replaced by a repacked outside texture triplet that passed a trial.
#include <filesystem>
#include <string>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/pins.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

Startup<TMapReview> load_with_ruins_material03(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                               const PinTable& pins);
Startup<TMapReview> load_with_ruins_material04(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                               const PinTable& pins);
Startup<std::string> validate_ruins_material04(const std::filesystem::path& repo, const core::json::Value& receipt,
                                               const PinTable& pins);

}  // namespace brindlemar::client::t_map_review
