// The Keep Lab set: the fixture shell (the lab's terrain without its fixtures) and the fifteen
// fixture models, each standing where the lab's grid holds it solid; and the Keep's pool and
// shrine props.

#include "tools/gen_art/keep_lab.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "tools/gen_art/arena_terrain.hpp"
#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/maps.hpp"
#include "tools/gen_art/palette.hpp"
#include "tools/gen_art/shapes.hpp"

namespace brindlemar::gen_art {

namespace keep_lab {

namespace {

constexpr int kTileShift = 10;   // lab tile = Keep tile + 10: origins -128 and -95, 13 apart
constexpr std::int32_t kWalk = 180, kNorthWalk = 148, kHallRoof = 212;  // 5.625, 4.625, 6.625

// Half-open rectangles in Keep coordinates, as the lab's layout paints them.
struct Rect {
  float x0, z0, x1, z1;
  bool has(float x, float z) const { return x >= x0 && x < x1 && z >= z0 && z < z1; }
};
Rect mirrored(Rect r) { return {2.0f * keep_lab::kAxis - r.x1, r.z0, 2.0f * keep_lab::kAxis - r.x0, r.z1}; }
std::vector<Rect> both(std::vector<Rect> rs) {
  const std::size_t n = rs.size();
  for (std::size_t i = 0; i < n; ++i) rs.push_back(mirrored(rs[i]));
  return rs;
}
bool any(const std::vector<Rect>& rs, float x, float z) {
  for (const Rect& r : rs)
    if (r.has(x, z)) return true;
  return false;
}

struct TileRegion {
  Piece piece;
  std::vector<Rect> in, out;
};

const std::vector<TileRegion>& tile_regions() {
  static const std::vector<TileRegion> kRegions = {
      {Piece::AutumnTree, {{-55, 33, -27, 59}, {45, 33, 73, 59}}, {{-45, 47, -27, 51}, {45, 47, 55, 51}}},  // orchards
      {Piece::Conifer, {{-11, -79, 29, -67}, {-43, -67, -27, -45}, {45, -67, 61, -45}}, {{5, -79, 11, -67}}},
      {Piece::Hedge, {{-65, -13, -63, -3}, {-65, 3, -63, 13}, {85, -13, 87, -3}, {85, 3, 87, 13}}, {}},
      {Piece::Bush, {{-71, -29, -59, -13}, {81, -29, 93, -13}, {-71, 17, -59, 27}, {81, 17, 93, 27}}, {}},  // copses
      {Piece::Column, both({{-23, -19, -21, -17}, {-23, -11, -21, -9}, {-23, -3, -21, -1}, {-23, 5, -21, 7}}), {}},
      {Piece::Barrels, {{-13, 19, 3, 21}, {15, 19, 31, 21}}, {}},
      {Piece::Cart, {{-51, -7, -47, -5}, {-51, 11, -47, 13}, {65, -7, 69, -5}, {65, 11, 69, 13}}, {}},
      // Gate towers: the curtain beside the south gate and the inner ends of the barbican.
      {Piece::Gateway, {{3, 21, 5, 25}, {13, 21, 15, 25}, {-1, -55, 1, -53}, {17, -55, 19, -53}}, {}},
  };
  return kRegions;
}

bool fountain(float x, float z) {
  const float dx = (x - keep_lab::kAxis) / 11.0f, dz = (z - 44.0f) / 5.5f;
  return dx * dx + dz * dz < 1.0f;
}

struct BandRegion {
  Band band;
  std::vector<Rect> in;
};

const Rect kHall{-9, -15, 27, 1};

// In priority order: a sub-cell's band goes to the first fixture that claims it.
const std::vector<BandRegion>& band_regions() {
  static const std::vector<BandRegion> kBands = {
      {{kBookcases, 0, kWalk}, {{-7, -14.5f, 5, -13.75f}, {13, -14.5f, 25, -13.75f}}},
      {{kDoorways, 0, kWalk}, {kHall}},  // the hall's ground-floor walls
      {{kBeams, kWalk, kHallRoof}, {kHall}},
      {{kArches, kWalk - 16, kWalk}, both({{-31, -9, -23, -5}})},  // the side gates under the wall-walks
      {{kSmallArches, kNorthWalk - 16, kNorthWalk}, {{3, -27, 15, -23}}},
  };
  return kBands;
}

}  // namespace

LabTiles::LabTiles(const sim::MapDef& lab, const sim::MapDef& keep)
    : grid_(*lab.grid), width_(lab.grid->width()), height_(lab.grid->height()) {
  const sim::TileGrid& k = *keep.grid;
  pieces_.assign(static_cast<std::size_t>(width_ * height_), Piece::Shell);
  ground_.assign(pieces_.size(), 0.0f);
  auto keep_floor = [&](int col, int row) -> std::optional<float> {
    const int kc = col - kTileShift, kr = row - kTileShift;
    if (!k.passable(kc, kr)) return std::nullopt;
    const auto s = k.cached_surfaces(kc * 8 + 4, kr * 8 + 4);
    if (!s || s->empty()) return std::nullopt;
    return s->front().floor;
  };
  for (int r = 0; r < height_; ++r)
    for (int c = 0; c < width_; ++c) {
      if (grid_.passable(c, r)) continue;
      const float x = grid_.origin().x + 2.0f * static_cast<float>(c) + 1.0f - kShift;
      const float z = grid_.origin().y + 2.0f * static_cast<float>(r) + 1.0f - kShift;
      Piece p = Piece::Shell;
      for (const TileRegion& t : tile_regions())
        if (p == Piece::Shell && any(t.in, x, z) && !any(t.out, x, z)) p = t.piece;
      if (p == Piece::Shell && fountain(x, z)) p = Piece::Fountain;
      if (p == Piece::Shell) {
        // Lone posts: the lab's own pillars on what is floor in the Keep, and the torch posts
        // the Keep has too.
        bool lone = true;
        for (int dr = -1; dr <= 1; ++dr)
          for (int dc = -1; dc <= 1; ++dc)
            if ((dr != 0 || dc != 0) && !grid_.passable(c + dc, r + dr)) lone = false;
        if (lone) p = keep_floor(c, r) ? Piece::SingleBarrel : Piece::Lantern;
      }
      pieces_[index(c, r)] = p;
      if (auto f = keep_floor(c, r)) {
        ground_[index(c, r)] = *f;
      } else {
        float low = 1e9f;
        const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& [dc, dr] : d)
          if (grid_.passable(c + dc, r + dr)) low = std::min(low, grid_.tile_center(c + dc, r + dr).y - 1.0f);
        ground_[index(c, r)] = low < 1e8f ? low : 0.0f;
      }
    }
}

std::vector<Band> LabTiles::bands(int sx, int sz) const {
  std::vector<Band> out;
  if (!grid_.passable(sx / 8, sz / 8)) return out;
  const float x = grid_.origin().x + (static_cast<float>(sx) + 0.5f) * 0.25f - kShift;
  const float z = grid_.origin().y + (static_cast<float>(sz) + 0.5f) * 0.25f - kShift;
  for (const BandRegion& b : band_regions())
    if (any(b.in, x, z)) out.push_back(b.band);
  return out;
}

}  // namespace keep_lab

namespace {

using namespace maps;
using keep_lab::Owner;
using keep_lab::Piece;
using terrain::Role;
using terrain::Segment;

constexpr float kPi = 3.14159265358979f;

const Colours kKeepColours{{0.56f, 0.52f, 0.46f}, {0.6f, 0.5f, 0.38f}, {0.62f, 0.6f, 0.57f},
                           {0.8f, 0.76f, 0.66f},  {0.36f, 0.38f, 0.44f}, {0.3f, 0.28f, 0.26f}};

// Gives a closed band of a column to a fixture, splitting the shell's segments round it.
void claim(std::vector<Segment>& column, const keep_lab::Band& band) {
  std::vector<Segment> out;
  for (const Segment& s : column) {
    if (s.owner != keep_lab::kShell || s.hi <= band.lo || s.lo >= band.hi) {
      out.push_back(s);
      continue;
    }
    if (s.lo < band.lo) out.push_back({s.lo, band.lo, s.owner, Role::Wall, false});
    Segment mid = s;
    mid.lo = std::max(s.lo, band.lo);
    mid.hi = std::min(s.hi, band.hi);
    mid.owner = static_cast<std::uint8_t>(band.owner);
    if (mid.hi != s.hi) mid.cap = false;
    out.push_back(mid);
    if (s.hi > band.hi) {
      Segment top = s;
      top.lo = band.hi;
      out.push_back(top);
    }
  }
  column = std::move(out);
}

struct Lab {
  sim::MapDef map = sim::map_def(sim::MapId::VezuviroKeepLab);
  sim::MapDef keep = sim::map_def(sim::MapId::VezuviroKeep);
  keep_lab::LabTiles tiles{map, keep};
  terrain::ArenaField field{map, {.margin_units = 4}, [this](int sx, int sz, std::vector<Segment>& column) {
                              adjust(sx, sz, column);
                            }};
  terrain::MeshOptions options{.uv_origin = map.grid->origin()};
  terrain::FieldMeshes meshes = terrain::mesh_field(field.field(), options);

  void adjust(int sx, int sz, std::vector<Segment>& column) const {
    const Piece p = tiles.piece(sx / 8, sz / 8);
    const std::int32_t base = column.front().lo;
    if (p == Piece::Gateway) {
      column = {{base, column.back().hi + 3 * terrain::kUnit, keep_lab::kGateways, Role::Roof, true}};
    } else if (p != Piece::Shell) {
      const auto g = static_cast<std::int32_t>(std::lround(tiles.ground(sx / 8, sz / 8) * terrain::kUnit));
      column = {{base, g, keep_lab::kShell, Role::Floor, false}};
    } else {
      for (const keep_lab::Band& b : tiles.bands(sx, sz)) claim(column, b);
    }
  }

  // Lab world position of a tile centre at its ground.
  glm::vec3 tile_foot(int c, int r) const {
    return {map.grid->origin().x + 2.0f * static_cast<float>(c) + 1.0f, tiles.ground(c, r),
            map.grid->origin().y + 2.0f * static_cast<float>(r) + 1.0f};
  }
  template <typename F>
  void each(Piece p, F&& f) const {
    for (int r = 0; r < tiles.height(); ++r)
      for (int c = 0; c < tiles.width(); ++c)
        if (tiles.piece(c, r) == p) f(c, r, tile_foot(c, r));
  }
  // Keep coordinates to lab ones.
  static glm::vec3 at(float x, float y, float z) { return {x + keep_lab::kShift, y, z + keep_lab::kShift}; }
};

float noise(int c, int r, std::uint32_t seed) { return hash_noise(c, r, seed); }

// A fixture's own looks: untextured, with the shell's shared roles kept.
Palette fixture_palette(std::initializer_list<std::pair<Role, Look>> overrides) {
  Palette p = terrain_palette("", kKeepColours, false);
  for (const auto& [role, look] : overrides) p[static_cast<std::size_t>(role)] = look;
  return p;
}

std::vector<std::uint8_t> shell(const Lab& lab) {
  SceneWriter w("fixture-shell");
  w.sectors("fixture-shell_terrain", lab.meshes.at(keep_lab::kShell), terrain_palette("", kKeepColours, true));
  return w.glb();
}

// One fixture model: its share of the lab's columns (if any) and its own detail.
std::vector<std::uint8_t> fixture(const Lab& lab, const std::string& name, int owner, const Palette& palette,
                                  const std::vector<std::pair<Look, const Mesh*>>& detail) {
  SceneWriter w(name);
  if (auto it = lab.meshes.find(owner); owner != keep_lab::kShell && it != lab.meshes.end())
    w.sectors(name + "_solid", it->second, palette);
  w.node(name + "_detail", detail);
  return w.glb();
}

// ---- Tile fixtures.

std::vector<std::uint8_t> autumn_trees(const Lab& lab) {
  Mesh bark, amber, rust, gold;
  lab.each(Piece::AutumnTree, [&](int c, int r, glm::vec3 p) {
    const float h = 0.85f + 0.3f * noise(c, r, 301);
    shapes::lathe(bark, p, {{0.2f, 0.0f}, {0.15f, 1.3f * h}, {0.1f, 2.0f * h}}, 6);
    Mesh& leaves = noise(c, r, 302) < 0.4f ? amber : noise(c, r, 302) < 0.75f ? rust : gold;
    const glm::vec3 j(0.25f * (noise(c, r, 303) - 0.5f), 0.0f, 0.25f * (noise(c, r, 304) - 0.5f));
    shapes::blob(leaves, p + j + glm::vec3(0.0f, 2.35f * h, 0.0f), glm::vec3(1.1f, 0.95f * h, 1.1f), noise(c, r, 305) * kPi, true);
  });
  return fixture(lab, "autumn-trees", keep_lab::kShell, {},
                 {{plain("Tree_Bark", {0.36f, 0.26f, 0.18f}), &bark},
                  {plain("Leaves_Amber", {0.86f, 0.52f, 0.16f}, 0.9f), &amber},
                  {plain("Leaves_Rust", {0.72f, 0.28f, 0.12f}, 0.9f), &rust},
                  {plain("Leaves_Gold", {0.9f, 0.72f, 0.25f}, 0.9f), &gold}});
}

std::vector<std::uint8_t> conifers(const Lab& lab) {
  Mesh bark, needles, dark;
  lab.each(Piece::Conifer, [&](int c, int r, glm::vec3 p) {
    const float h = 0.9f + 0.45f * noise(c, r, 311);
    shapes::lathe(bark, p, {{0.18f, 0.0f}, {0.12f, 1.1f * h}}, 5);
    Mesh& m = noise(c, r, 312) < 0.5f ? needles : dark;
    const float turn = noise(c, r, 313);
    shapes::lathe(m, p, {{1.0f, 0.7f * h}, {0.45f, 2.3f * h}}, 7, turn);
    shapes::lathe(m, p, {{0.8f, 1.9f * h}, {0.3f, 3.3f * h}}, 7, turn + 0.4f);
    shapes::lathe(m, p, {{0.55f, 3.0f * h}, {0.0f, 4.4f * h}}, 7, turn + 0.8f);
  });
  return fixture(lab, "conifers", keep_lab::kShell, {},
                 {{plain("Conifer_Bark", {0.3f, 0.22f, 0.16f}), &bark},
                  {plain("Needles", {0.18f, 0.34f, 0.22f}, 0.9f), &needles},
                  {plain("Needles_Dark", {0.11f, 0.26f, 0.17f}, 0.9f), &dark}});
}

std::vector<std::uint8_t> bushes(const Lab& lab) {
  Mesh leaves, dark, hedge;
  lab.each(Piece::Bush, [&](int c, int r, glm::vec3 p) {
    for (int k = 0; k < 2; ++k) {
      const float a = noise(c, r, 321 + static_cast<std::uint32_t>(k)) * 2.0f * kPi;
      const glm::vec3 off(0.38f * std::cos(a), 0.0f, 0.38f * std::sin(a));
      const float s = 0.8f + 0.25f * noise(c, r, 323 + static_cast<std::uint32_t>(k));
      shapes::blob(k == 0 ? leaves : dark, p + off + glm::vec3(0.0f, 0.55f * s, 0.0f), glm::vec3(0.85f, 0.75f, 0.85f) * s, a);
    }
  });
  lab.each(Piece::Hedge, [&](int, int, glm::vec3 p) {
    hedge.append(hexahedron(p, {0.95f, 0.95f}, p + glm::vec3(0.0f, 1.7f, 0.0f), {0.8f, 0.8f}));
  });
  return fixture(lab, "bushes", keep_lab::kShell, {},
                 {{plain("Bush_Leaves", {0.32f, 0.46f, 0.2f}, 0.9f), &leaves},
                  {plain("Bush_Leaves_Dark", {0.2f, 0.36f, 0.16f}, 0.9f), &dark},
                  {plain("Hedge", {0.17f, 0.33f, 0.15f}, 0.9f), &hedge}});
}

std::vector<std::uint8_t> columns(const Lab& lab) {
  Mesh stone, trim;
  lab.each(Piece::Column, [&](int, int, glm::vec3 p) {
    constexpr float kHeight = 6.0f;
    shapes::block(trim, p + glm::vec3(-1.0f, 0.0f, -1.0f), p + glm::vec3(1.0f, 0.45f, 1.0f), true);
    shapes::lathe(trim, p, {{0.9f, 0.45f}, {0.9f, 0.6f}, {0.75f, 0.75f}}, 16);
    shapes::lathe(stone, p, {{0.75f, 0.75f}, {0.66f, kHeight - 0.75f}}, 16);
    shapes::lathe(trim, p, {{0.66f, kHeight - 0.75f}, {0.9f, kHeight - 0.5f}}, 16);
    shapes::block(trim, p + glm::vec3(-1.0f, kHeight - 0.5f, -1.0f), p + glm::vec3(1.0f, kHeight, 1.0f));
  });
  return fixture(lab, "columns", keep_lab::kShell, {},
                 {{plain("Column_Stone", {0.76f, 0.73f, 0.67f}, 0.7f), &stone},
                  {plain("Column_Trim", {0.86f, 0.82f, 0.72f}, 0.7f), &trim}});
}

// An upright barrel with two iron hoops.
void barrel(Mesh& wood, Mesh& iron, glm::vec3 p, float radius, float height, float turn) {
  shapes::lathe(wood, p, {{radius * 0.86f, 0.0f}, {radius, height * 0.5f}, {radius * 0.86f, height}}, 12, turn);
  for (float t : {0.18f, 0.82f}) {
    const float r = radius * (0.86f + 0.14f * (1.0f - std::fabs(t - 0.5f) * 2.0f)) + 0.012f;
    shapes::lathe(iron, p, {{r, height * t - 0.05f}, {r, height * t + 0.05f}}, 12, turn);
  }
}

std::vector<std::uint8_t> barrels(const Lab& lab) {
  Mesh wood, iron;
  lab.each(Piece::Barrels, [&](int c, int r, glm::vec3 p) {
    for (int k = 0; k < 4; ++k) {
      const glm::vec3 off((k % 2 ? 0.5f : -0.5f), 0.0f, (k / 2 ? 0.5f : -0.5f));
      barrel(wood, iron, p + off, 0.46f, 1.1f, noise(c, r, 331 + static_cast<std::uint32_t>(k)));
    }
    if (noise(c, r, 335) < 0.6f) barrel(wood, iron, p + glm::vec3(0.0f, 1.1f, 0.0f), 0.46f, 1.05f, 0.3f);
  });
  return fixture(lab, "barrels", keep_lab::kShell, {},
                 {{plain("Barrel_Wood", {0.55f, 0.36f, 0.2f}, 0.8f), &wood},
                  {plain("Barrel_Hoop", {0.3f, 0.3f, 0.32f}, 0.5f, 0.6f), &iron}});
}

std::vector<std::uint8_t> single_barrels(const Lab& lab) {
  Mesh wood, iron;
  lab.each(Piece::SingleBarrel, [&](int c, int r, glm::vec3 p) {
    barrel(wood, iron, p, 0.97f, 1.7f, noise(c, r, 341));
    shapes::lathe(wood, p + glm::vec3(0.0f, 1.7f, 0.0f), {{0.8f, 0.0f}, {0.74f, 0.05f}}, 12);
  });
  return fixture(lab, "single-barrels", keep_lab::kShell, {},
                 {{plain("Barrel_Wood", {0.55f, 0.36f, 0.2f}, 0.8f), &wood},
                  {plain("Barrel_Hoop", {0.3f, 0.3f, 0.32f}, 0.5f, 0.6f), &iron}});
}

std::vector<std::uint8_t> carts(const Lab& lab) {
  Mesh wood, iron, cargo;
  // The carts are two tiles along x; each is built from its western tile.
  lab.each(Piece::Cart, [&](int c, int r, glm::vec3 p) {
    if (lab.tiles.piece(c - 1, r) == Piece::Cart) return;
    const glm::vec3 o = p + glm::vec3(1.0f, 0.0f, 0.0f);
    shapes::block(wood, o + glm::vec3(-1.85f, 0.7f, -0.85f), o + glm::vec3(1.85f, 0.9f, 0.85f));
    for (float z : {-0.85f, 0.77f})
      shapes::block(wood, o + glm::vec3(-1.85f, 0.9f, z), o + glm::vec3(1.85f, 1.4f, z + 0.08f));
    for (float x : {-1.85f, 1.77f})
      shapes::block(wood, o + glm::vec3(x, 0.9f, -0.77f), o + glm::vec3(x + 0.08f, 1.3f, 0.77f));
    for (float x : {-1.0f, 1.0f})
      for (float z : {-0.98f, 0.86f}) {
        Mesh wheel = prism(12, 0.62f, 0.62f, 0.12f);
        iron.append(wheel, trs(o + glm::vec3(x, 0.62f, z), {90.0f, 0.0f, 0.0f}));
      }
    shapes::block(iron, o + glm::vec3(-1.05f, 0.56f, -0.9f), o + glm::vec3(-0.95f, 0.68f, 0.9f));
    shapes::block(iron, o + glm::vec3(0.95f, 0.56f, -0.9f), o + glm::vec3(1.05f, 0.68f, 0.9f));
    for (int k = 0; k < 3; ++k)
      shapes::blob(cargo, o + glm::vec3(-1.2f + 0.9f * static_cast<float>(k), 1.2f, 0.1f * static_cast<float>(k % 2)),
                   {0.42f, 0.32f, 0.5f}, noise(c, r, 351 + static_cast<std::uint32_t>(k)));
    shapes::block(wood, o + glm::vec3(0.95f, 0.9f, -0.55f), o + glm::vec3(1.65f, 1.55f, 0.25f));
  });
  return fixture(lab, "carts", keep_lab::kShell, {},
                 {{plain("Cart_Wood", {0.5f, 0.34f, 0.2f}, 0.85f), &wood},
                  {plain("Cart_Iron", {0.26f, 0.25f, 0.27f}, 0.6f, 0.5f), &iron},
                  {plain("Cart_Cargo", {0.72f, 0.64f, 0.47f}, 0.95f), &cargo}});
}

// The fountain: a basin over its tiles with a rim where they meet the floor round it, water,
// and a tiered spout in the middle.
std::vector<std::uint8_t> decorations(const Lab& lab) {
  Mesh stone, trim, water;
  lab.each(Piece::Fountain, [&](int c, int r, glm::vec3 p) {
    shapes::block(stone, p + glm::vec3(-1.0f, 0.0f, -1.0f), p + glm::vec3(1.0f, 0.25f, 1.0f), true);
    terrain::planar_face(water, {p + glm::vec3(-1, 0.65f, -1), p + glm::vec3(1, 0.65f, -1), p + glm::vec3(1, 0.65f, 1), p + glm::vec3(-1, 0.65f, 1)},
                         {0, 1, 0}, {});
    const int d[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& [dc, dr] : d) {
      if (lab.tiles.piece(c + dc, r + dr) == Piece::Fountain) continue;
      const glm::vec3 n(static_cast<float>(dc), 0.0f, static_cast<float>(dr));
      const glm::vec3 side(std::abs(n.z), 0.0f, std::abs(n.x));
      const glm::vec3 a = p + n * 0.62f - side * 1.0f, b = p + n * 1.0f + side * 1.0f;
      shapes::block(stone, glm::min(a, b), glm::max(a, b) + glm::vec3(0.0f, 0.95f, 0.0f), true);
      const glm::vec3 ta = p + n * 0.56f - side * 1.0f, tb = p + n * 1.0f + side * 1.0f;
      shapes::block(trim, glm::min(ta, tb) + glm::vec3(0.0f, 0.95f, 0.0f), glm::max(ta, tb) + glm::vec3(0.0f, 1.08f, 0.0f));
    }
  });
  float ground = 1e9f;
  lab.each(Piece::Fountain, [&](int, int, glm::vec3 p) { ground = std::min(ground, p.y); });
  const glm::vec3 centre = Lab::at(keep_lab::kAxis, ground, 44.0f);
  shapes::lathe(stone, centre, {{1.3f, 0.0f}, {1.3f, 0.5f}, {0.5f, 0.75f}, {0.42f, 1.7f}, {1.5f, 2.0f}, {1.6f, 2.25f}}, 16);
  shapes::lathe(trim, centre, {{0.3f, 2.2f}, {0.24f, 3.0f}, {0.8f, 3.2f}, {0.85f, 3.38f}}, 16);
  shapes::lathe(trim, centre, {{0.16f, 3.3f}, {0.12f, 3.9f}, {0.0f, 4.15f}}, 10);
  shapes::lathe(water, centre + glm::vec3(0.0f, 2.15f, 0.0f), {{1.45f, 0.0f}, {1.45f, 0.02f}}, 16);
  shapes::lathe(water, centre + glm::vec3(0.0f, 3.3f, 0.0f), {{0.76f, 0.0f}, {0.76f, 0.02f}}, 16);
  return fixture(lab, "decorations", keep_lab::kShell, {},
                 {{plain("Fountain_Stone", {0.72f, 0.7f, 0.66f}, 0.75f), &stone},
                  {plain("Fountain_Trim", {0.84f, 0.8f, 0.72f}, 0.7f), &trim},
                  {glowing("Fountain_Water", {0.25f, 0.55f, 0.72f}, 0.25f), &water}});
}

// A lantern on a stone post beside a torch site.
std::vector<std::uint8_t> lanterns(const Lab& lab) {
  Mesh stone, iron, glow;
  lab.each(Piece::Lantern, [&](int, int, glm::vec3 p) {
    shapes::block(stone, p + glm::vec3(-1.0f, 0.0f, -1.0f), p + glm::vec3(1.0f, 1.0f, 1.0f), true);
    shapes::block(stone, p + glm::vec3(-0.8f, 1.0f, -0.8f), p + glm::vec3(0.8f, 1.3f, 0.8f));
    shapes::block(stone, p + glm::vec3(-0.35f, 1.3f, -0.35f), p + glm::vec3(0.35f, 2.6f, 0.35f));
    shapes::block(iron, p + glm::vec3(-0.5f, 2.6f, -0.5f), p + glm::vec3(0.5f, 2.7f, 0.5f));
    shapes::block(glow, p + glm::vec3(-0.32f, 2.7f, -0.32f), p + glm::vec3(0.32f, 3.3f, 0.32f));
    for (float x : {-0.42f, 0.36f})
      for (float z : {-0.42f, 0.36f}) shapes::block(iron, p + glm::vec3(x, 2.7f, z), p + glm::vec3(x + 0.06f, 3.3f, z + 0.06f));
    iron.append(prism(4, 0.75f, 0.0f, 0.55f, {}, kPi / 4.0f), trs(p + glm::vec3(0.0f, 3.3f, 0.0f)));
  });
  return fixture(lab, "lanterns", keep_lab::kShell, {},
                 {{plain("Lantern_Stone", {0.6f, 0.58f, 0.55f}), &stone},
                  {plain("Lantern_Iron", {0.2f, 0.2f, 0.22f}, 0.5f, 0.6f), &iron},
                  {glowing("Lantern_Glow", {1.0f, 0.76f, 0.42f}, 1.0f), &glow}});
}

std::vector<std::uint8_t> gateways(const Lab& lab) {
  Mesh merlons;
  lab.each(Piece::Gateway, [&](int c, int r, glm::vec3 p) {
    const float top = static_cast<float>(lab.field.tile_cap(c, r) + 3 * terrain::kUnit) / terrain::kUnit;
    for (float x : {-1.0f, 0.4f})
      for (float z : {-1.0f, 0.4f})
        shapes::block(merlons, {p.x + x, top, p.z + z}, {p.x + x + 0.6f, top + 0.7f, p.z + z + 0.6f}, true);
  });
  const Look stone = plain("Gate_Stone", {0.66f, 0.63f, 0.58f}, 0.85f);
  return fixture(lab, "gateways", keep_lab::kGateways,
                 fixture_palette({{Role::Wall, stone}, {Role::Trim, plain("Gate_Trim", {0.82f, 0.77f, 0.66f}, 0.7f)},
                                  {Role::Roof, plain("Gate_Roof", {0.4f, 0.4f, 0.45f}, 0.9f)}}),
                 {{stone, &merlons}});
}

// ---- Band fixtures.

// The fill between an arch's curve (a circle of `radius` whose top touches the soffit in the
// middle of the span a0..a1) and the soffit, `depth` thick from the mouth plane at `mouth` (along
// x when `along_x`, else along z) into the passage.
void spandrel(Mesh& m, bool along_x, float mouth, float depth, float a0, float a1, float soffit, float radius) {
  constexpr int kSteps = 12;
  auto P = [&](float a, float y, float d) { return along_x ? glm::vec3(mouth + d, y, a) : glm::vec3(a, y, mouth + d); };
  const glm::vec3 axis = along_x ? glm::vec3(1, 0, 0) : glm::vec3(0, 0, 1);
  const float mid = (a0 + a1) * 0.5f, centre_y = soffit - radius;
  auto curve = [&](float a) { return centre_y + std::sqrt(std::max(0.0f, radius * radius - (a - mid) * (a - mid))); };
  for (int k = 0; k < kSteps; ++k) {
    const float s0 = a0 + (a1 - a0) * static_cast<float>(k) / kSteps;
    const float s1 = a0 + (a1 - a0) * static_cast<float>(k + 1) / kSteps;
    const float y0 = curve(s0), y1 = curve(s1);
    if (soffit - std::min(y0, y1) < 1e-3f) continue;
    for (float d : {0.0f, depth})
      terrain::planar_face(m, {P(s0, y0, d), P(s1, y1, d), P(s1, soffit, d), P(s0, soffit, d)},
                           axis * (d == 0.0f ? -std::copysign(1.0f, depth) : std::copysign(1.0f, depth)), {});
    const float sm = (s0 + s1) * 0.5f;
    terrain::planar_face(m, {P(s0, y0, 0), P(s1, y1, 0), P(s1, y1, depth), P(s0, y0, depth)},
                         P(mid, centre_y, 0) - P(sm, curve(sm), 0), {});
  }
}

Palette arch_palette() {
  return fixture_palette({{Role::Wall, plain("Arch_Stone", {0.7f, 0.67f, 0.6f}, 0.8f)},
                          {Role::Trim, plain("Arch_Trim", {0.84f, 0.8f, 0.7f}, 0.7f)},
                          {Role::Underside, plain("Arch_Soffit", {0.52f, 0.49f, 0.45f}, 0.9f)},
                          {Role::Floor, plain("Arch_Walk", kKeepColours.floor * 0.85f, 0.9f)}});
}

std::vector<std::uint8_t> arches(const Lab& lab) {
  Mesh ring;
  constexpr float kSoffit = 5.125f, kRadius = 2.0f;
  // Each side gate is 4 wide (z -9 to -5) through an 8-wide wall-walk; an arch at both mouths.
  for (float x0 : {-31.0f, 2.0f * keep_lab::kAxis + 23.0f}) {
    for (const auto& [mouth, depth] : {std::pair{x0, 0.4f}, std::pair{x0 + 8.0f, -0.4f}}) {
      spandrel(ring, true, mouth + keep_lab::kShift, depth, -9.0f + keep_lab::kShift, -5.0f + keep_lab::kShift, kSoffit,
               kRadius);
    }
  }
  const Palette p = arch_palette();
  return fixture(lab, "arches", keep_lab::kArches, p, {{*p[static_cast<std::size_t>(Role::Trim)], &ring}});
}

std::vector<std::uint8_t> small_arches(const Lab& lab) {
  Mesh ring;
  constexpr float kSoffit = 4.125f, kRise = 1.0f, kHalf = 6.0f;
  const float radius = (kHalf * kHalf + kRise * kRise) / (2.0f * kRise);
  for (const auto& [mouth, depth] : {std::pair{-27.0f, 0.4f}, std::pair{-23.0f, -0.4f}})
    spandrel(ring, false, mouth + keep_lab::kShift, depth, 3.0f + keep_lab::kShift, 15.0f + keep_lab::kShift, kSoffit,
             radius);
  const Palette p = arch_palette();
  return fixture(lab, "small-arches", keep_lab::kSmallArches, p, {{*p[static_cast<std::size_t>(Role::Trim)], &ring}});
}

// The hall's ceiling deck, with timber beams across the room under it.
std::vector<std::uint8_t> beams(const Lab& lab) {
  Mesh timber;
  for (int k = 0; k < 11; ++k) {
    const float x = -6.0f + 3.0f * static_cast<float>(k);
    shapes::block(timber, Lab::at(x - 0.15f, 5.275f, -13.75f), Lab::at(x + 0.15f, 5.625f, 0.5f));
  }
  const Palette p = fixture_palette({{Role::Wall, plain("Beams_Fascia", {0.45f, 0.32f, 0.2f}, 0.8f)},
                                     {Role::Trim, plain("Beams_Fascia_Trim", {0.6f, 0.45f, 0.3f}, 0.8f)},
                                     {Role::Underside, plain("Beams_Ceiling", {0.5f, 0.38f, 0.26f}, 0.85f)},
                                     {Role::Floor, plain("Beams_Roof", kKeepColours.floor * 0.85f, 0.9f)}});
  return fixture(lab, "beams", keep_lab::kBeams, p, {{plain("Beams_Timber", {0.36f, 0.25f, 0.15f}, 0.85f), &timber}});
}

// The hall's ground-floor walls, with frames round the three doors.
std::vector<std::uint8_t> doorways(const Lab& lab) {
  Mesh frame;
  // Doors through the west and east walls (x -9..-8.5 and 26.5..27, z -9..-5) and the north
  // wall (z -15..-14.5, x 7..11): jambs proud of both faces and a lintel over the opening.
  for (float x : {-9.0f, 26.5f}) {
    for (float z : {-9.3f, -5.0f}) shapes::block(frame, Lab::at(x - 0.08f, 0.0f, z), Lab::at(x + 0.58f, 4.6f, z + 0.3f), true);
    shapes::block(frame, Lab::at(x - 0.08f, 4.25f, -9.3f), Lab::at(x + 0.58f, 4.6f, -4.7f));
    shapes::block(frame, Lab::at(x, 4.6f, -9.0f), Lab::at(x + 0.5f, 5.625f, -5.0f), true);
  }
  for (float x : {6.7f, 11.0f}) shapes::block(frame, Lab::at(x, 0.0f, -15.08f), Lab::at(x + 0.3f, 4.6f, -14.42f), true);
  shapes::block(frame, Lab::at(6.7f, 4.25f, -15.08f), Lab::at(11.3f, 4.6f, -14.42f));
  shapes::block(frame, Lab::at(7.0f, 4.6f, -15.0f), Lab::at(11.0f, 5.625f, -14.5f), true);
  const Palette p = fixture_palette({{Role::Wall, plain("Hall_Wall", {0.78f, 0.74f, 0.66f}, 0.85f)},
                                     {Role::Trim, plain("Hall_Wall_Trim", {0.6f, 0.5f, 0.4f}, 0.8f)}});
  return fixture(lab, "doorways", keep_lab::kDoorways, p, {{plain("Door_Frame", {0.42f, 0.29f, 0.18f}, 0.8f), &frame}});
}

// Shelves of books on the bookcases' faces towards the hall (z -13.75).
std::vector<std::uint8_t> bookcases(const Lab& lab) {
  Mesh boards, books[4];
  for (const float x0 : {-7.0f, 13.0f}) {
    for (int s = 0; s < 6; ++s) {
      const float y = 0.12f + 1.02f * static_cast<float>(s);
      shapes::block(boards, Lab::at(x0, y - 0.06f, -13.75f), Lab::at(x0 + 12.0f, y, -13.66f));
      if (s == 5) break;
      float x = x0 + 0.1f;
      for (int k = 0; x < x0 + 11.8f; ++k) {
        const float w = std::min(0.45f + 0.6f * hash_noise(k, s + static_cast<int>(x0), 361), x0 + 11.9f - x);
        const float h = 0.55f + 0.3f * hash_noise(k, s + static_cast<int>(x0), 362);
        Mesh& m = books[static_cast<int>(hash_noise(k, s + static_cast<int>(x0), 363) * 4.0f)];
        shapes::block(m, Lab::at(x, y, -13.75f), Lab::at(x + w - 0.03f, y + h, -13.7f), true);
        x += w;
      }
    }
  }
  const Palette p = fixture_palette({{Role::Wall, plain("Bookcase_Wood", {0.4f, 0.27f, 0.16f}, 0.8f)},
                                     {Role::Trim, plain("Bookcase_Trim", {0.5f, 0.35f, 0.2f}, 0.8f)}});
  return fixture(lab, "bookcases", keep_lab::kBookcases, p,
                 {{plain("Bookcase_Shelf", {0.48f, 0.33f, 0.2f}, 0.8f), &boards},
                  {plain("Books_Red", {0.55f, 0.16f, 0.13f}, 0.7f), &books[0]},
                  {plain("Books_Green", {0.17f, 0.38f, 0.22f}, 0.7f), &books[1]},
                  {plain("Books_Blue", {0.18f, 0.26f, 0.5f}, 0.7f), &books[2]},
                  {plain("Books_Ochre", {0.72f, 0.56f, 0.24f}, 0.7f), &books[3]}});
}

// ---- Props.

// The Keep's capture pool: an octagonal basin six units across with glowing water.
std::vector<std::uint8_t> keep_pool() {
  Mesh stone, water, rim;
  shapes::lathe(stone, {}, {{2.95f, 0.0f}, {2.95f, 0.3f}, {2.7f, 0.42f}, {2.55f, 0.42f}, {2.5f, 0.12f}, {0.0f, 0.12f}}, 8, kPi / 8.0f);
  shapes::lathe(water, {}, {{2.5f, 0.26f}, {2.5f, 0.28f}}, 8, kPi / 8.0f);
  for (int i = 0; i < 8; ++i) {
    const float a = kPi / 8.0f + static_cast<float>(i) * kPi / 4.0f;
    rim.append(bipyramid(4, 0.12f, 0.5f, 0.25f), trs({2.82f * std::cos(a), 0.42f, 2.82f * std::sin(a)}));
  }
  SceneWriter w("keep_pool");
  w.node("keep_pool", {{plain("Pool_Stone", {0.45f, 0.42f, 0.4f}), &stone},
                       {glowing("TEAM_Pool_Water", {1.0f, 0.55f, 0.2f}, 0.8f), &water},
                       {glowing("TEAM_Pool_Rim", {1.0f, 0.62f, 0.3f}, 0.6f), &rim}});
  return w.glb();
}

// A team's shrine at the Keep: a stepped dais under team banners, with braziers that always
// burn shrine orange.
std::vector<std::uint8_t> keep_shrine() {
  Mesh stone, banner, flame;
  shapes::lathe(stone, {}, {{1.5f, 0.0f}, {1.5f, 0.25f}, {1.2f, 0.25f}, {1.2f, 0.5f}}, 8, kPi / 8.0f);
  for (int i = 0; i < 4; ++i) {
    const float a = kPi / 4.0f + static_cast<float>(i) * kPi / 2.0f;
    const glm::vec3 at{1.28f * std::cos(a), 0.25f, 1.28f * std::sin(a)};
    stone.append(prism(6, 0.16f, 0.13f, 1.6f), trs(at));
    stone.append(prism(6, 0.2f, 0.26f, 0.18f), trs(at + glm::vec3(0.0f, 1.6f, 0.0f)));
    flame.append(bipyramid(5, 0.14f, 0.45f, 0.12f), trs(at + glm::vec3(0.0f, 1.74f, 0.0f)));
    const glm::vec3 dir = glm::normalize(glm::vec3(at.x, 0.0f, at.z));
    const glm::vec3 side(-dir.z, 0.0f, dir.x);
    const glm::vec3 c = at - dir * 0.05f + side * 0.45f;
    terrain::planar_face(banner, {c - side * 0.3f + glm::vec3(0, 0.5f, 0), c + side * 0.3f + glm::vec3(0, 0.5f, 0),
                                  c + side * 0.3f + glm::vec3(0, 1.5f, 0), c - side * 0.3f + glm::vec3(0, 1.5f, 0)},
                         dir, {});
    terrain::planar_face(banner, {c - side * 0.3f + glm::vec3(0, 0.5f, 0), c + side * 0.3f + glm::vec3(0, 0.5f, 0),
                                  c + side * 0.3f + glm::vec3(0, 1.5f, 0), c - side * 0.3f + glm::vec3(0, 1.5f, 0)},
                         -dir, {});
  }
  SceneWriter w("keep_shrine");
  w.node("keep_shrine", {{plain("Shrine_Stone", {0.5f, 0.48f, 0.46f}), &stone},
                         {plain("TEAM_Banner", {0.8f, 0.8f, 0.8f}, 0.9f), &banner},
                         {glowing("TEAM_Shrine_Flame", {1.0f, 0.5f, 0.12f}, 1.0f), &flame}});
  return w.glb();
}

}  // namespace

void add_keep_lab(std::vector<OutputFile>& out) {
  const Lab lab;
  using Make = std::vector<std::uint8_t> (*)(const Lab&);
  const std::pair<const char*, Make> pieces[] = {
      {"arches", &arches},         {"autumn-trees", &autumn_trees},
      {"barrels", &barrels},       {"beams", &beams},
      {"bookcases", &bookcases},   {"bushes", &bushes},
      {"carts", &carts},           {"columns", &columns},
      {"conifers", &conifers},     {"decorations", &decorations},
      {"doorways", &doorways},     {"fixture-shell", &shell},
      {"gateways", &gateways},     {"lanterns", &lanterns},
      {"single-barrels", &single_barrels}, {"small-arches", &small_arches},
  };
  for (const auto& [name, make] : pieces)
    out.push_back({Tree::Assets, std::string("models/maps/grid00/") + name + ".glb", make(lab)});
  out.push_back({Tree::Assets, "models/props/keep_pool.glb", keep_pool()});
  out.push_back({Tree::Assets, "models/props/keep_shrine.glb", keep_shrine()});
}

}  // namespace brindlemar::gen_art
