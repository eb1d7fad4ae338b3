// Writes the terrain candidate tree into a fresh directory and, on request, the client's pin header.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <exception>

#include "core/file.hpp"
#include "tools/gen_t_candidates/tree.hpp"
#include "tools/common/command_line.hpp"

// Returns 0 on success and 1 on failure; exceptions from generate or the writing are caught and
// printed, so they too end as 1.
int main(int argc, char** argv) {
  CLI::App cli{"Writes the terrain candidate review's tree (repo/ and the source stand-ins beside it)"};
  std::string out, source, pins;
  cli.add_option("--out", out, "directory to create")->required();
  cli.add_option("--source", source, "the project's source tree")->required();
  cli.add_option("--pins", pins, "also write the pin header here");
  // A value here is the exit code to leave with at once, before anything is generated.
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;
  try {
    const auto tree = brindlemar::gen_t_candidates::generate(source);
    std::string error;
    if (!brindlemar::gen_t_candidates::write_tree(tree, out, error)) {
      fmt::print(stderr, "gen-t-candidates: {}\n", error);
      return 1;
    }
    // The pins go last, after the tree is on disk, so a failed tree write leaves an existing pin
    // header untouched.
    if (!pins.empty() && !core::write_file_atomically(pins, tree.pins_header, error)) {
      fmt::print(stderr, "gen-t-candidates: {}: {}\n", pins, error);
      return 1;
    }
    fmt::print("gen-t-candidates: wrote {} files under {}\n", tree.files.size(), out);
  } catch (const std::exception& e) {
    fmt::print(stderr, "gen-t-candidates: {}\n", e.what());
    return 1;
  }
  return 0;
}
