#pragma once
// Every file the generator writes, by module, and the writer that puts them on disk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brindlemar::gen_art {

// The tree a file belongs to: the shipped asset root, the optional developer tree, or the
// source tree (generated headers).
enum class Tree { Assets, DevAssets, Source };

struct OutputFile {
  Tree tree = Tree::Assets;
  std::string path;  // relative to its tree, with forward slashes
  std::vector<std::uint8_t> bytes;
};

void add_avatars(std::vector<OutputFile>& out);
void add_props(std::vector<OutputFile>& out);
void add_spells(std::vector<OutputFile>& out);
void add_textures(std::vector<OutputFile>& out);
void add_intro_frames(std::vector<OutputFile>& out);
void add_candidates(std::vector<OutputFile>& out);
void add_maps(std::vector<OutputFile>& out);
void add_keep_lab(std::vector<OutputFile>& out);
// The fingerprint header of the models start-up checks; reads the files generated before it.
void add_model_pins(std::vector<OutputFile>& out);

// All modules in a fixed order.
std::vector<OutputFile> generate_all();

struct Roots {
  std::filesystem::path assets, dev_assets, source;
  const std::filesystem::path& of(Tree t) const {
    return t == Tree::Assets ? assets : t == Tree::DevAssets ? dev_assets : source;
  }
};

// Writes the files below their roots, creating folders; returns the number written.
std::size_t write_files(const std::vector<OutputFile>& files, const Roots& roots);

}  // namespace brindlemar::gen_art
