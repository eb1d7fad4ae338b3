#pragma once
// One generated arena: its painted canvas, the data format it is written in, its glacier solids
// and the marks its top-down picture shows.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tools/gen_arenas/canvas.hpp"

namespace gen {

enum class Format { Heights, Columns, Glacier };

struct Mark {
  enum Kind { Node, Spawn, Pool, Point, Torch, Pose };
  Kind kind = Point;
  double x = 0, z = 0;
  int team = -1;  // 0 red, 1 blue, 2 yellow
  double yaw = 0;
};

// A glacier buttress on a tile centre; the canvas holds its restored columns.
struct Buttress {
  int col = 0, row = 0;
  double base = 0;
  int turns = 0;
};

struct Diagonal {
  int col = 0, row = 0;
  int kind = 9;
};

struct Arena {
  std::string title;     // "Keep"
  std::string accessor;  // "keep_terrain"; the data file is <accessor>.cpp
  Format format = Format::Heights;
  Canvas canvas;
  std::vector<Mark> marks;
  std::array<std::vector<Buttress>, 4> batches;  // turned 0, 2, 1, 3 quarter turns
  std::vector<Diagonal> diagonals;
};

Arena make_keep();
Arena make_keep_lab();
Arena make_temple();
Arena make_ruins();
Arena make_glacier();

// Glacier solid shapes, in the solid's own axes (u across, v along its facing).
struct Span {
  double lo, hi;
};
// Heights a buttress with base 0 fills over a square of half-size r at local (u, v).
std::optional<Span> buttress_span(double u, double v, double r);
// Local axes of a world offset for a solid turned q quarter turns.
std::array<double, 2> turn_in(double dx, double dz, int q);
// The sub-cell's column before its buttress batch: the restored column with the solid cut out.
std::vector<Iv> buttress_sampled(const std::vector<Iv>& restored, const Buttress& b, double sub_x, double sub_z);
// Whether in-tile sub-cell (row r, column k) lies on the open side of a diagonal kind.
bool diagonal_open(int kind, int r, int k);
inline constexpr Iv kDiagonalBand{416, 576};

}  // namespace gen
