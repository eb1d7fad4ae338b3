#pragma once
// The material-02 receipt: the admitted flat candidate re-materialled into a textured model. The
// receipt must describe exactly that candidate; its scene then replaces the flat one.
#include <filesystem>
#include <string>

#include "client/base/startup_error.hpp"
#include "client/dev/terrain/t_map_review/formats.hpp"
#include "client/dev/terrain/t_map_review/review.hpp"
#include "core/json.hpp"

namespace brindlemar::client::t_map_review {

// The budget every material-02 receipt must declare.
core::json::Value material02_budget();

Startup<std::string> validate_material02(const std::filesystem::path& repo, const CandidateDescriptor& d,
                                         const Manifest& manifest, const Snapshot& snapshot,
                                         const core::json::Value& receipt);

}  // namespace brindlemar::client::t_map_review
