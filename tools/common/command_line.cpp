#include "tools/common/command_line.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace brindlemar::tools {

std::optional<int> parse_command_line(CLI::App& cli, int argc, const char* const* argv) {
  // The usage names the tool as it is called, without the folder it was called from.
  if (cli.get_name().empty() && argc > 0) cli.name(std::filesystem::path(argv[0]).filename().string());
  // An option the tool does not know is named as such, before CLI11 would ask for a missing one.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (!arg.starts_with("--")) continue;
    const std::string name(arg.substr(0, arg.find('=')));
    if (name != "--help" && !cli.get_option_no_throw(name))
      return usage_error(stderr, cli.get_name(), "unknown option " + name, cli.help());
  }
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    fmt::print(stdout, "{}", cli.help());
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const CLI::CallForAllHelp&) {
    fmt::print(stdout, "{}", cli.help("", CLI::AppFormatMode::All));
    return std::fflush(stdout) == 0 ? 0 : 1;
  } catch (const CLI::ParseError& e) {
    return usage_error(stderr, cli.get_name(), e.what(), cli.help());
  }
  return std::nullopt;
}

int usage_error(std::FILE* err, std::string_view tool, std::string_view why, std::string_view usage) {
  fmt::print(err, "{}: {}\n\n{}", tool, why, usage);
  return kUsageStatus;
}

}  // namespace brindlemar::tools
