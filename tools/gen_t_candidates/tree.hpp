#pragma once
// The whole candidate tree, deterministically: the repository side (candidate folders, reports,
// models, staged surfaces, receipts, stand-ins for the pipeline's scripts, a copy of the power-link
// source, `assets` linked to the shipped tree) and the source stand-ins beside it, plus the pin
// header that records the digests the client compares against.
#include <filesystem>
#include <array>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "client/dev/terrain/t_map_review/pins.hpp"
#include "tools/gen_t_candidates/models.hpp"

namespace brindlemar::gen_t_candidates {

struct Tree {
  Tree() = default;
  Tree(Tree&&) = default;
  Tree& operator=(Tree&&) = default;
  Tree(const Tree&) = delete;  // the pin table points into `owned`

  std::map<std::string, Blob> files;  // relative to the output directory
  std::map<std::string, std::filesystem::path> links;  // relative link path -> absolute target
  std::string pins_header;
  // Per map word ("temple", "ruins"): GRID.DAT, WORLD.DAT and material-02 receipt digests.
  std::map<std::string, std::array<std::string, 3>> pins;
  // Every digest and count the client pins, as the header writes them.
  client::t_map_review::PinTable table;
  std::list<std::string> owned;
};

// `source` is the project's source tree: the power-link source is copied from it and `assets`
// links to its shipped assets.
Tree generate(const std::filesystem::path& source);

// Writes into `out`, which must not exist yet; the reason on failure.
bool write_tree(const Tree& tree, const std::filesystem::path& out, std::string& error);

}  // namespace brindlemar::gen_t_candidates
