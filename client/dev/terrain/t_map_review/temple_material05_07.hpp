#pragma once
// Temple material-05 to 07: the floor53 faces on a new floor material, then the wall30 and floor53
// image payloads replaced, each stage built on the one below and allowed to change one thing.
#include <filesystem>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/pins.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"

namespace brindlemar::client::t_map_review {

Startup<TMapReview> load_with_material05(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins);
Startup<TMapReview> load_with_material06(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins);
Startup<TMapReview> load_with_material07(const CandidateDescriptor& d, const std::filesystem::path& dev_assets,
                                         const PinTable& pins);

}  // namespace brindlemar::client::t_map_review
