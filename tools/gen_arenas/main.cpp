// brindlemar-gen-arenas: writes the terrain data files of the five grid arenas and, on request,
// a top-down picture of each.
#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/base/file_write.hpp"
#include "tools/gen_arenas/arena.hpp"
#include "tools/gen_arenas/emit.hpp"
#include "tools/gen_arenas/image.hpp"
#include "tools/common/command_line.hpp"

int main(int argc, char** argv) {
  CLI::App app{"Writes the grid arenas' terrain data files"};
  std::string out_dir, png_dir;
  app.add_option("--out", out_dir, "folder for the <arena>_terrain.cpp files")->required();
  app.add_option("--png", png_dir, "folder for the top-down pictures");
  if (const auto stop = brindlemar::tools::parse_command_line(app, argc, argv)) return *stop;

  namespace fs = std::filesystem;
  for (const std::string& dir : {out_dir, png_dir}) {
    std::error_code ec;
    if (!dir.empty()) fs::create_directories(dir, ec);
    if (ec) {
      fmt::print(stderr, "gen-arenas: cannot make the folder {}: {}\n", dir, ec.message());
      return 1;
    }
  }

  using Maker = gen::Arena (*)();
  for (Maker make : {&gen::make_keep, &gen::make_keep_lab, &gen::make_temple, &gen::make_ruins, &gen::make_glacier}) {
    const gen::Arena arena = make();
    const fs::path path = fs::path(out_dir) / (arena.accessor + ".cpp");
    if (const auto written = engine::write_file_atomically(path, gen::emit(arena)); !written) {
      fmt::print(stderr, "gen-arenas: {}\n", written.error().text);
      return 1;
    }
    fmt::print("{}: {} '.', {} '~', {} '!' -> {}\n", arena.title, arena.canvas.count('.'), arena.canvas.count('~'),
               arena.canvas.count('!'), path.string());
    if (png_dir.empty()) continue;
    const fs::path png_path = fs::path(png_dir) / (arena.accessor + ".png");
    const std::vector<unsigned char> png = gen::encode_png(arena);
    const auto written = png.empty() ? engine::Result<void>(engine::Error{"PNG encoding failed"})
                                     : engine::write_file_atomically(png_path, png);
    if (!written) {
      fmt::print(stderr, "gen-arenas: the picture of {}: {}\n", arena.title, written.error().text);
      return 1;
    }
  }
  if (std::fflush(stdout) != 0) {
    fmt::print(stderr, "gen-arenas: cannot write the report: {}\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
