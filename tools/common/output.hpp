#pragma once
// Where a tool's result goes: a file, written through a temporary and a rename onto a regular file
// only, or standard output; either way a failure to write is reported, never passed over.
#include <string>
#include <string_view>

#include "engine/base/result.hpp"

namespace brindlemar::tools {

// `path` empty: standard output, flushed and checked.
engine::Result<void> write_output(const std::string& path, std::string_view text);

}  // namespace brindlemar::tools
