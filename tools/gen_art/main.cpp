// brindlemar-gen-art: writes the shipped models and textures and the developer-tree art, and on
// request contact sheets of every model for looking at them.

#include <filesystem>
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/sheets.hpp"
#include "tools/common/command_line.hpp"

// Generates everything once into files, which both writers then share, so the preview sheets show
// the same set that was written to the trees.
int main(int argc, char** argv) {
  CLI::App app{"Generates Brindlemar's shipped models and textures"};
  std::string assets = "assets", dev_assets = "dev-assets", source = ".", previews;
  app.add_option("--assets", assets, "asset root to write models/ and textures/ into");
  app.add_option("--dev-assets", dev_assets, "developer asset tree to write into");
  app.add_option("--source", source, "source tree to write generated headers into");
  app.add_option("--previews", previews, "folder for preview contact sheets (not written when empty)");
  // A set result ends the run with that exit status before anything is generated or written.
  if (const auto stop = brindlemar::tools::parse_command_line(app, argc, argv)) return *stop;
  try {
    const auto files = brindlemar::gen_art::generate_all();
    // The three roots are matched by position and are all strings, so the compiler would not catch
    // a swapped pair.
    const auto n = brindlemar::gen_art::write_files(files, {assets, dev_assets, source});
    std::cout << "gen-art: wrote " << n << " files\n";
    // Runs last, so an exception here still returns 1 although the files above are already
    // written.
    if (!previews.empty()) {
      const auto sheets = brindlemar::gen_art::write_sheets(files, previews);
      std::cout << "gen-art: wrote " << sheets << " preview sheets to " << previews << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "gen-art: " << e.what() << "\n";
    return 1;
  }
  // Buffered output may fail only when flushed, and an earlier failed write leaves the stream bad
  // too, so this one test covers every report line.
  if (!std::cout.flush()) {
    std::cerr << "gen-art: cannot write the report to standard output\n";
    return 1;
  }
  return 0;
}
