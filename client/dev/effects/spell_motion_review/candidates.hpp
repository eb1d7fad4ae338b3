#pragma once
// Whether the model a run showed is the one it promised, and whether a candidate's billboards are
// exactly its registered meshes.
#include <string_view>

#include "core/json.hpp"

namespace brindlemar::client::spell_motion_review {

// `candidate` is the provenance's candidate object, or null for the baseline: the baseline may show
// any model but a candidate's; a candidate must show its own pinned path with the digest it recorded.
bool candidate_model_matches(const core::json::Value& candidate, std::string_view model_path, std::string_view sha);

// The observation (none when there is none) names the candidate and its scene, and its billboards'
// roles are the candidate's mesh names, each exactly once.
bool candidate_billboards_match(const core::json::Value& candidate, const core::json::Value* observation);

}  // namespace brindlemar::client::spell_motion_review
