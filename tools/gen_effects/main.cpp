// Writes the generated effect files and their textures under the asset root's effects/ folder.
#include <spdlog/spdlog.h>

#include <CLI/CLI.hpp>
#include <filesystem>

#include "tools/gen_effects/catalogue.hpp"

int main(int argc, char** argv) {
  CLI::App cli{"Generates the effect files and their textures"};
  std::filesystem::path assets = "assets";
  cli.add_option("--assets", assets, "asset root; files go under its effects/ folder");
  CLI11_PARSE(cli, argc, argv);
  const std::size_t written = brindlemar::tools::gen_effects::write_all(assets / "effects");
  spdlog::info("gen effects: wrote {} files under {}", written, (assets / "effects").string());
  return 0;
}
