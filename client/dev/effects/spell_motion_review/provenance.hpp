#pragma once
// What the review digests at start-up and states about its run. The digests are for the outside
// runner to recompute; nothing here compares them.
#include <filesystem>
#include <string>
#include <vector>

#include "client/dev/effects/spell_motion_review/options.hpp"
#include "core/json.hpp"

namespace brindlemar::client::spell_motion_review {

// The pinned inputs, relative to the working directory (`root` when given): the lock file, the
// content, then each module's source files in path order (tests left out: they do not build the
// program).
std::vector<std::string> pinned_inputs(TerminalVariant terminal, const std::filesystem::path& root = {});

// Each pinned input mapped to its digest, or null when it cannot be read.
core::json::Object source_digests(const std::vector<std::string>& inputs, const std::filesystem::path& root = {});

core::json::Value provenance(const Plan& plan, std::string binary, std::string binary_sha256,
                             core::json::Object sources);

}  // namespace brindlemar::client::spell_motion_review
