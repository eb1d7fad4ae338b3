// brindlemar-gen-arenas: writes the terrain data files of the five grid arenas and, on request,
// a top-down picture of each.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>

#include "tools/gen_arenas/arena.hpp"
#include "tools/gen_arenas/emit.hpp"
#include "tools/gen_arenas/image.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Writes the grid arenas' terrain data files"};
  std::string out_dir, png_dir;
  app.add_option("--out", out_dir, "folder for the <arena>_terrain.cpp files")->required();
  app.add_option("--png", png_dir, "folder for the top-down pictures");
  CLI11_PARSE(app, argc, argv);

  namespace fs = std::filesystem;
  fs::create_directories(out_dir);
  if (!png_dir.empty()) fs::create_directories(png_dir);

  using Maker = gen::Arena (*)();
  for (Maker make : {&gen::make_keep, &gen::make_keep_lab, &gen::make_temple, &gen::make_ruins, &gen::make_glacier}) {
    const gen::Arena arena = make();
    const std::string text = gen::emit(arena);
    const fs::path path = fs::path(out_dir) / (arena.accessor + ".cpp");
    std::ofstream(path, std::ios::binary) << text;
    fmt::print("{}: {} '.', {} '~', {} '!' -> {}\n", arena.title, arena.canvas.count('.'), arena.canvas.count('~'),
               arena.canvas.count('!'), path.string());
    if (!png_dir.empty() && !gen::write_png(arena, (fs::path(png_dir) / (arena.accessor + ".png")).string())) {
      fmt::print(stderr, "gen-arenas: cannot write the picture of {}\n", arena.title);
      return 1;
    }
  }
  return 0;
}
