#pragma once
// `brindlemar-content-check FILE`: reads a content file, prints its classes, spells per class and
// availability counts, and fails with the reader's error text when the file is broken.
#include <cstdio>
#include <span>
#include <string>

#include "data/content.hpp"

namespace brindlemar::tools {

// Exit status: 0 for a readable file, 1 for a broken one, 2 for a usage or file-system error.
int run_content_check(std::span<const char* const> args, std::FILE* out, std::FILE* err);

std::string content_summary(const data::GameContent& content);

}  // namespace brindlemar::tools
