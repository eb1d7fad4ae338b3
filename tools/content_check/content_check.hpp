#pragma once
// `brindlemar-content-check FILE`: reads a content file, prints its classes, spells per class and
// availability counts, and fails with the reader's error text when the file is broken or with every
// reference problem (check_references) when the game's rules and reviews would refuse it. FILE must
// be a regular file; `--help` prints the usage.
#include <cstdio>
#include <span>
#include <string>

#include "data/content.hpp"

namespace brindlemar::tools {

// Exit status: 0 for content the game takes (and for --help), 1 for a broken or refused file, 2 for
// a usage, file-system or output error.
int run_content_check(std::span<const char* const> args, std::FILE* out, std::FILE* err);

std::string content_summary(const data::GameContent& content);

}  // namespace brindlemar::tools
