#pragma once
// Temple material-08 and 09: the eligible floor55, then floor73 faces given a new three-image
// surface, everything of the stage below kept byte for byte; material-09 also proves its handoff.
#include <filesystem>
#include <string>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/pins.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

Startup<TMapReview> load_with_material08(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins);
Startup<TMapReview> load_with_material09(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins);
Startup<std::string> validate_material08(const std::filesystem::path& repo, const core::json::Value& receipt,
                                         const PinTable& pins);
Startup<std::string> validate_material09(const std::filesystem::path& repo, const core::json::Value& receipt,
                                         const PinTable& pins);

}  // namespace brindlemar::client::t_map_review
