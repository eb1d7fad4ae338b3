#pragma once
// Temple material-04: the faces of one frozen lower-wall inventory reassigned on top of material-02.
#include <filesystem>
#include <string>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/pins.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

core::json::Value material04_budget();

Startup<TMapReview> load_with_material04(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins);
Startup<std::string> validate_material04(const std::filesystem::path& repo, const core::json::Value& receipt,
                                         const PinTable& pins);

}  // namespace brindlemar::client::t_map_review
