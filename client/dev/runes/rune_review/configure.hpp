#pragma once
// The live rune review's options: checked, the one content row made available, the evidence folder
// made, and the review's resources and systems installed.
#include <filesystem>
#include <optional>
#include <string>

#include "client/base/options.hpp"
#include "client/base/startup_error.hpp"
#include "engine/app/app.hpp"

namespace brindlemar::client::rune_review {

Startup<> configure(engine::app::App& app, const Args& args);

// Why `path` cannot take fresh evidence: it exists, as given or as it will resolve once made, or
// asking about it failed other than with "does not exist" (then the system's text follows
// `refusal`). None when it is fresh.
std::optional<std::string> freshness_refusal(const std::filesystem::path& path, const std::string& refusal);

}  // namespace brindlemar::client::rune_review
