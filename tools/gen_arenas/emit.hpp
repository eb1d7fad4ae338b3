#pragma once
// Writes an arena as the C++ data file its builder reads (sim/map/arenas/terrain_data.hpp).
#include <string>

#include "tools/gen_arenas/arena.hpp"

namespace gen {

std::string emit(const Arena& arena);

// The glacier solids by tile.
struct SolidIndex {
  explicit SolidIndex(const Arena& arena);
  const Buttress* buttress_on(int col, int row) const { return buttress[static_cast<std::size_t>(row) * w + col]; }
  const Diagonal* diagonal_on(int col, int row) const { return diagonal[static_cast<std::size_t>(row) * w + col]; }
  int w;
  std::vector<const Buttress*> buttress;
  std::vector<const Diagonal*> diagonal;
};

// The open-column list a glacier sub-cell holds before the buttress and diagonal batches.
std::vector<Iv> pre_batch_list(const Arena& arena, const SolidIndex& solids, int sx, int sz);

}  // namespace gen
