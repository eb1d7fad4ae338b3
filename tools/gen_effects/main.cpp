// Writes the generated effect files and their textures under the asset root's effects/ folder.
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <exception>
#include <filesystem>

#include "engine/base/log.hpp"
#include "tools/gen_effects/catalogue.hpp"
#include "tools/common/command_line.hpp"

// The default asset root is relative, so a run without --assets writes under the current working
// directory.
int main(int argc, char** argv) {
  CLI::App cli{"Generates the effect files and their textures"};
  std::filesystem::path assets = "assets";
  cli.add_option("--assets", assets, "asset root; files go under its effects/ folder");
  // A value here means the run is over: its exit code is returned before anything is written.
  if (const auto stop = brindlemar::tools::parse_command_line(cli, argc, argv)) return *stop;
  try {
    const auto written = brindlemar::tools::gen_effects::write_all(assets / "effects");
    // Failure can arrive as an error value or as an exception; both end in exit code 1, so a
    // caller sees either one.
    if (!written) {
      ENGINE_ERROR("gen effects: {}", written.error().text);
      return 1;
    }
    spdlog::info("gen effects: wrote {} files under {}", *written, (assets / "effects").string());
  } catch (const std::exception& e) {
    ENGINE_ERROR("gen effects: {}", e.what());
    return 1;
  }
  return 0;
}
