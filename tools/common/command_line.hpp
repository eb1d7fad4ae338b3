#pragma once
// How every tool meets its command line. --help (or -h) prints the tool's own usage on standard output
// and ends with status 0; a line the tool refuses (an unknown option, a missing or a bad value) prints
// what was wrong, then that usage, on standard error and ends with status 2, the usual status of a
// usage error. CLI11's own statuses (105 to 109, one per kind of refusal) tell a script nothing more.
//
//   if (const auto stop = tools::parse_command_line(cli, argc, argv)) return *stop;
#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string_view>

namespace brindlemar::tools {

inline constexpr int kUsageStatus = 2;

// Parses, or says why not and gives the status to end with.
std::optional<int> parse_command_line(CLI::App& cli, int argc, const char* const* argv);

// For a tool that reads its own arguments: `why`, then the usage, on `err`; the usage status.
int usage_error(std::FILE* err, std::string_view tool, std::string_view why, std::string_view usage);

}  // namespace brindlemar::tools
