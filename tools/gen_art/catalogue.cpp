#include "tools/gen_art/catalogue.hpp"

#include <stdexcept>
#include <system_error>

#include "engine/base/file_write.hpp"

namespace brindlemar::gen_art {

std::vector<OutputFile> generate_all() {
  std::vector<OutputFile> out;
  add_avatars(out);
  add_props(out);
  add_spells(out);
  add_textures(out);
  add_intro_frames(out);
  add_candidates(out);
  add_maps(out);
  add_keep_lab(out);
  add_model_pins(out);
  return out;
}

std::size_t write_files(const std::vector<OutputFile>& files, const Roots& roots) {
  for (const auto& f : files) {
    const auto path = roots.of(f.tree) / f.path;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) throw std::runtime_error("cannot make the folder " + path.parent_path().string() + ": " + ec.message());
    if (const auto written = engine::write_file_atomically(path, f.bytes); !written)
      throw std::runtime_error(written.error().text);
  }
  return files.size();
}

}  // namespace brindlemar::gen_art
