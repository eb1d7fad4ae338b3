#pragma once
// The Keep Lab's fixtures: which of the lab's solid tiles and closed bands each fixture model
// stands on. The lab is the Keep moved 13 units towards -x and -z on a finer grid; its fixtures
// (trees, carts, barrels, the hall's walls and bookcases, the arches over the gates...) are solid
// in the lab's grid and drawn by their own models rather than by the terrain shell.

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sim/map/map_def.hpp"

namespace brindlemar::gen_art::keep_lab {

// What stands on a lab tile that the grid holds solid from the ground to the sky.
enum class Piece : std::uint8_t {
  Shell,  // a wall of the terrain shell, or an open tile
  AutumnTree,
  Conifer,
  Bush,
  Hedge,
  Column,
  Barrels,
  Cart,
  Fountain,
  SingleBarrel,
  Lantern,
  Gateway,
};

// Models that take a closed band of open tiles' columns from the shell.
enum Owner : std::uint8_t { kShell, kArches, kSmallArches, kBeams, kDoorways, kBookcases, kGateways };

struct Band {
  Owner owner;
  std::int32_t lo, hi;  // 1/32 units
};

// Keep coordinates are lab coordinates plus 13 on both axes.
inline constexpr float kShift = -13.0f;
// The castle's mirror axis, Keep x.
inline constexpr float kAxis = 9.0f;

class LabTiles {
 public:
  LabTiles(const sim::MapDef& lab, const sim::MapDef& keep);
  Piece piece(int col, int row) const { return pieces_[index(col, row)]; }
  // Floor under a fixture tile (world units): the Keep's floor there, else its neighbours'.
  float ground(int col, int row) const { return ground_[index(col, row)]; }
  // The band of an open tile's sub-cell a fixture owns, by the sub-cell's centre; several may.
  std::vector<Band> bands(int sx, int sz) const;
  int width() const { return width_; }
  int height() const { return height_; }

 private:
  std::size_t index(int c, int r) const { return static_cast<std::size_t>(r * width_ + c); }
  const sim::TileGrid& grid_;
  int width_, height_;
  std::vector<Piece> pieces_;
  std::vector<float> ground_;
};

}  // namespace brindlemar::gen_art::keep_lab
