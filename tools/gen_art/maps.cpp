// The arena scenes built from the compiled grids: the Keep, the Temple, the Ruins, the Glacier
// (with its buttress and diagonal ice drawn from the same solids the rules test) and the duel
// grey-box.

#include <cmath>

#include "sim/map/map_def.hpp"
#include "tools/gen_art/arena_terrain.hpp"
#include "tools/gen_art/catalogue.hpp"
#include "tools/gen_art/maps.hpp"

namespace brindlemar::gen_art {

namespace {

using namespace maps;
using terrain::Role;

struct ArenaLook {
  const char* path;
  const char* root;
  sim::MapId map;
  Colours colours;
  std::int32_t margin;
};

// Local (u, v) of a glacier solid back to world offsets for its quarter turns.
glm::vec2 turn_out(float u, float v, int q) {
  switch (q & 3) {
    case 0: return {u, v};
    case 1: return {v, -u};
    case 2: return {-u, -v};
    default: return {-v, u};
  }
}

// The buttresses and diagonal walls as the solid tests define them: a buttress is full height
// (5) at its back edge v = -1, narrows from half-width 1 to 0.25 towards v = 1, and its underside
// rises with slope 5 to 1.25 at v = -0.75, then with slope 15/7 to its top; a diagonal fills the
// half u + v < 0 of its tile over 5 units.
Mesh glacier_solids(const sim::TileGrid& grid, const terrain::MeshOptions& o) {
  Mesh m;
  auto world = [](glm::vec3 origin, int q) {
    return [origin, q](float u, float y, float v) {
      const glm::vec2 d = turn_out(u, v, q);
      return glm::vec3(origin.x + d.x, origin.y + y, origin.z + d.y);
    };
  };
  for (const auto& b : grid.glacier_buttresses()) {
    const auto P = world(b.shape.origin, b.quarter_turns);
    const float w1 = 0.625f + 0.375f * 0.75f;
    const glm::vec3 inside = P(0.0f, 3.5f, -0.5f);
    auto face = [&](std::vector<glm::vec3> c) {
      glm::vec3 centre(0.0f);
      for (const auto& p : c) centre += p / static_cast<float>(c.size());
      terrain::planar_face(m, c, centre - inside, o);
    };
    face({P(-1, 5, -1), P(1, 5, -1), P(0.25f, 5, 1), P(-0.25f, 5, 1)});            // top
    face({P(-1, 0, -1), P(1, 0, -1), P(1, 5, -1), P(-1, 5, -1)});                  // back
    face({P(-1, 0, -1), P(1, 0, -1), P(w1, 1.25f, -0.75f), P(-w1, 1.25f, -0.75f)});  // steep underside
    face({P(-w1, 1.25f, -0.75f), P(w1, 1.25f, -0.75f), P(0.25f, 5, 1), P(-0.25f, 5, 1)});
    // The sides are fanned from the underside's crease, the one corner that sees all the others.
    face({P(w1, 1.25f, -0.75f), P(0.25f, 5, 1), P(1, 5, -1), P(1, 0, -1)});
    face({P(-w1, 1.25f, -0.75f), P(-0.25f, 5, 1), P(-1, 5, -1), P(-1, 0, -1)});
  }
  for (const auto& d : grid.glacier_diagonals()) {
    const auto P = world(d.shape.origin, d.quarter_turns);
    const glm::vec3 inside = P(-0.5f, 2.5f, -0.5f);
    auto face = [&](std::vector<glm::vec3> c) {
      glm::vec3 centre(0.0f);
      for (const auto& p : c) centre += p / static_cast<float>(c.size());
      terrain::planar_face(m, c, centre - inside, o);
    };
    face({P(1, 0, -1), P(-1, 0, 1), P(-1, 5, 1), P(1, 5, -1)});    // the diagonal face
    face({P(-1, 0, -1), P(1, 0, -1), P(1, 5, -1), P(-1, 5, -1)});  // the two legs on the tile edges
    face({P(-1, 0, -1), P(-1, 0, 1), P(-1, 5, 1), P(-1, 5, -1)});
  }
  return m;
}

std::vector<std::uint8_t> arena_glb(const ArenaLook& a) {
  const sim::MapDef map = sim::map_def(a.map);
  const terrain::ArenaField field(map, {.margin_units = a.margin});
  const terrain::MeshOptions options{.uv_origin = field.tile_origin()};
  const auto meshes = terrain::mesh_field(field.field(), options);
  const Palette palette = terrain_palette("", a.colours, true);
  SceneWriter scene(a.root);
  if (auto it = meshes.find(0); it != meshes.end()) scene.sectors(std::string(a.root) + "_terrain", it->second, palette);
  // The glacier alone carries analytic solids; its art draws them as an ice node.
  if (a.map == sim::MapId::DiderGlacier) {
    const Mesh solids = glacier_solids(field.grid(), options);
    scene.node(std::string(a.root) + "_ice", {{*palette[static_cast<std::size_t>(Role::Wall)], &solids}});
  }
  return scene.glb();
}

const ArenaLook kArenas[] = {
    {"models/maps/vezuviro.glb", "vezuviro", sim::MapId::VezuviroKeep,
     {{0.56f, 0.52f, 0.46f}, {0.6f, 0.5f, 0.38f}, {0.62f, 0.6f, 0.57f}, {0.8f, 0.76f, 0.66f}, {0.36f, 0.38f, 0.44f}, {0.3f, 0.28f, 0.26f}}, 4},
    {"models/maps/vadarovo.glb", "vadarovo", sim::MapId::VadarovoTemple,
     {{0.8f, 0.72f, 0.58f}, {0.82f, 0.64f, 0.44f}, {0.74f, 0.62f, 0.48f}, {0.92f, 0.86f, 0.7f}, {0.62f, 0.34f, 0.24f}, {0.45f, 0.36f, 0.28f}}, 4},
    {"models/maps/rorivuzezi.glb", "rorivuzezi", sim::MapId::RorivuzeziRuins,
     {{0.66f, 0.63f, 0.54f}, {0.7f, 0.6f, 0.46f}, {0.55f, 0.53f, 0.49f}, {0.78f, 0.75f, 0.66f}, {0.3f, 0.44f, 0.24f}, {0.3f, 0.3f, 0.28f}}, 4},
    {"models/maps/grid03/layered-candidate.glb", "layered-candidate", sim::MapId::DiderGlacier,
     {{0.88f, 0.92f, 0.96f}, {0.74f, 0.82f, 0.9f}, {0.56f, 0.72f, 0.86f}, {0.3f, 0.5f, 0.72f}, {0.42f, 0.52f, 0.66f}, {0.4f, 0.55f, 0.7f}}, 4},
    {"models/maps/duel/duel-arena.glb", "duel-arena", sim::MapId::DuelArena,
     {{0.5f, 0.5f, 0.53f}, {0.5f, 0.5f, 0.53f}, {0.64f, 0.64f, 0.67f}, {0.82f, 0.82f, 0.84f}, {0.42f, 0.42f, 0.45f}, {0.35f, 0.35f, 0.37f}}, 4},
};

}  // namespace

void add_maps(std::vector<OutputFile>& out) {
  for (const ArenaLook& a : kArenas) out.push_back({Tree::Assets, a.path, arena_glb(a)});
}

}  // namespace brindlemar::gen_art
