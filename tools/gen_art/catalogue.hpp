#pragma once
// Every file the generator writes, by module, and the writer that puts them on disk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace brindlemar::gen_art {

// The tree a file belongs to: the shipped asset root or the optional developer tree.
enum class Tree { Assets, DevAssets };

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

// All modules in a fixed order.
std::vector<OutputFile> generate_all();

// Writes the files below the two roots, creating folders; returns the number written.
std::size_t write_files(const std::vector<OutputFile>& files, const std::filesystem::path& assets,
                        const std::filesystem::path& dev_assets);

}  // namespace brindlemar::gen_art
