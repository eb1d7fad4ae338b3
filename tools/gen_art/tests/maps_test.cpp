// The arena scenes as shipped, against the arena rules they are drawn from: every floor the rules
// stand players on is drawn where they stand, nothing drawn hangs in the air they move through,
// the shrines wear their team's colour, and the fingerprint header belongs to the files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <tiny_gltf.h>

#include "client/app/model_pins.hpp"
#include "sim/map/map_def.hpp"
#include "tools/gen_art/model_pins.hpp"
#include "tools/gen_art/palette.hpp"
#include "tools/gen_art/tests/map_geometry.hpp"
#include "tools/gen_art/tests/shipped_files.hpp"

namespace brindlemar::gen_art {
namespace {

const std::string kAssets = BRINDLEMAR_ASSETS_DIR;

tinygltf::Model load(const std::string& rel) { return load_glb(kAssets + "/" + rel); }

struct Arena {
  sim::MapId map;
  std::vector<std::string> files;  // the scene roots the match spawns for it
};

std::vector<std::string> lab_files() {
  std::vector<std::string> f{"models/maps/grid00/fixture-shell.glb"};
  for (const char* n : {"arches", "autumn-trees", "barrels", "beams", "bookcases", "bushes", "carts", "columns",
                        "conifers", "decorations", "doorways", "gateways", "lanterns", "single-barrels", "small-arches"})
    f.push_back(std::string("models/maps/grid00/") + n + ".glb");
  return f;
}

const std::vector<Arena>& arenas() {
  static const std::vector<Arena> kArenas = {
      {sim::MapId::VezuviroKeep, {"models/maps/vezuviro.glb"}},
      {sim::MapId::VadarovoTemple, {"models/maps/vadarovo.glb"}},
      {sim::MapId::RorivuzeziRuins, {"models/maps/rorivuzezi.glb"}},
      {sim::MapId::DiderGlacier, {"models/maps/grid03/layered-candidate.glb"}},
      {sim::MapId::VezuviroKeepLab, lab_files()},
      {sim::MapId::DuelArena, {"models/maps/duel/duel-arena.glb"}},
  };
  return kArenas;
}

std::string stem(const std::string& path) {
  const auto slash = path.rfind('/');
  return path.substr(slash + 1, path.size() - slash - 5);
}

// Drawn detail (shelves, frames, foliage) may reach into open air; terrain and solids may not.
bool structural(const std::string& node) {
  return node.size() < 7 || node.compare(node.size() - 7, 7, "_detail") != 0;
}

struct Drawn {
  std::vector<tinygltf::Model> models;
  test::TriangleIndex all, solid;
};

Drawn drawn(const Arena& a) {
  std::vector<tinygltf::Model> models;
  std::vector<test::Triangle> all, solid;
  for (const auto& f : a.files) {
    models.push_back(load(f));
    auto t = test::world_triangles(models.back());
    all.insert(all.end(), t.begin(), t.end());
    t = test::world_triangles(models.back(), structural);
    solid.insert(solid.end(), t.begin(), t.end());
  }
  return {std::move(models), test::TriangleIndex(std::move(all)), test::TriangleIndex(std::move(solid))};
}

const tinygltf::Material* material(const Drawn& d, const std::string& name) {
  for (const auto& m : d.models)
    for (const auto& x : m.materials)
      if (x.name == name) return &x;
  return nullptr;
}

// Whether the material's base colour is the sRGB colour, perhaps darker (same hue and
// saturation: a scaled sRGB colour keeps its direction).
bool shade_of(const tinygltf::Material& m, glm::vec3 srgb) {
  glm::vec3 base;
  for (int k = 0; k < 3; ++k) {
    const double c = m.pbrMetallicRoughness.baseColorFactor[static_cast<std::size_t>(k)];
    base[k] = static_cast<float>(c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055);
  }
  return glm::dot(glm::normalize(base), glm::normalize(srgb)) > 0.9995f && glm::length(base) > 0.3f;
}

// The upward face nearest to height y on the vertical through (x, z).
const test::VerticalHit* floor_near(const std::vector<test::VerticalHit>& hits, float y) {
  const test::VerticalHit* best = nullptr;
  for (const auto& h : hits)
    if (h.up && (!best || std::fabs(h.y - y) < std::fabs(best->y - y))) best = &h;
  return best;
}

TEST(ArenaModels, EachSceneIsOneNamedRootWithMaterialsAndSingleLevelRgbaTextures) {
  for (const Arena& a : arenas()) {
    for (const auto& f : a.files) {
      const auto m = load(f);
      ASSERT_EQ(m.scenes.size(), 1u) << f;
      ASSERT_EQ(m.scenes[0].nodes.size(), 1u) << f;
      EXPECT_EQ(m.nodes[static_cast<std::size_t>(m.scenes[0].nodes[0])].name, stem(f)) << f;
      EXPECT_FALSE(m.meshes.empty()) << f;
      for (const auto& n : m.nodes) EXPECT_FALSE(n.name.empty()) << f;
      for (const auto& mesh : m.meshes)
        for (const auto& p : mesh.primitives) {
          EXPECT_EQ(p.mode, TINYGLTF_MODE_TRIANGLES) << f;
          ASSERT_GE(p.material, 0) << f;
          EXPECT_TRUE(p.attributes.count("NORMAL")) << f;
          const auto& mat = m.materials[static_cast<std::size_t>(p.material)];
          if (mat.pbrMetallicRoughness.baseColorTexture.index >= 0) {
            EXPECT_TRUE(p.attributes.count("TEXCOORD_0")) << f;
          }
        }
      // The mip pass of the map scenes takes one-level 8-bit RGBA images only.
      for (const auto& img : m.images) {
        EXPECT_EQ(img.mimeType, "image/png") << f << " " << img.name;
        EXPECT_EQ(img.component, 4) << f << " " << img.name;
        EXPECT_EQ(img.bits, 8) << f << " " << img.name;
        EXPECT_GE(std::max(img.width, img.height), 2) << f << " " << img.name;
      }
    }
  }
}

TEST(ArenaModels, ShrinesWearTheirTeamColourRingedInOrangeAndPoolsSitOnDrawnFloor) {
  const glm::vec3 team_colour[3] = {kTeamRed, kTeamBlue, kTeamYellow};
  for (const Arena& a : arenas()) {
    const sim::MapDef map = sim::map_def(a.map);
    const Drawn d = drawn(a);
    const std::string what = a.files.front();
    for (int t = 0; t < 3; ++t) {
      const auto& n = map.nodes[static_cast<std::size_t>(t)];
      // On the shrine (a quarter sub-cell off the centre, away from any edge), then on its ring.
      const auto on_shrine = d.all.vertical(n.x + 0.125f, n.z + 0.125f);
      const auto* shrine = floor_near(on_shrine, n.y - 1.0f);
      ASSERT_NE(shrine, nullptr) << what << " team " << t;
      EXPECT_NEAR(shrine->y, n.y - 1.0f, 1e-3f) << what << " team " << t;
      const std::string& name = shrine->triangle->material;
      EXPECT_EQ(name.rfind("TEAM_", 0), 0u) << what << " " << name;
      EXPECT_NE(name.rfind("TEAM_Shrine_", 0), 0u) << what << " " << name;
      const auto* mat = material(d, name);
      ASSERT_NE(mat, nullptr);
      EXPECT_TRUE(shade_of(*mat, team_colour[t])) << what << " " << name;

      const auto on_ring = d.all.vertical(n.x + 1.875f, n.z + 0.125f);
      const auto* ring = floor_near(on_ring, n.y - 1.0f);
      ASSERT_NE(ring, nullptr) << what << " team " << t;
      EXPECT_EQ(ring->triangle->material.rfind("TEAM_Shrine_", 0), 0u) << what << " " << ring->triangle->material;
      const auto* ring_mat = material(d, ring->triangle->material);
      ASSERT_NE(ring_mat, nullptr);
      EXPECT_TRUE(shade_of(*ring_mat, kShrineOrange)) << what;
    }
    for (const auto& p : map.pools) {
      // Pool markers are placed from this height (the lab's sit a further half unit down).
      const float ground = p.position.y - 1.0f;
      const auto on_pool = d.all.vertical(p.position.x + 0.125f, p.position.z + 0.125f);
      const auto* f = floor_near(on_pool, ground);
      ASSERT_NE(f, nullptr) << what << " pool at " << p.position.x << ", " << p.position.z;
      // One Ruins pool lies on a slope: its marker height is the mean of the steps under it.
      EXPECT_NEAR(f->y, ground, 0.1f) << what << " pool at " << p.position.x << ", " << p.position.z;
    }
  }
}

std::string near_hits(const std::vector<test::VerticalHit>& hits, float y) {
  std::string out;
  for (const auto& h : hits)
    if (std::fabs(h.y - y) < 1.0f) out += " [" + std::to_string(h.y) + (h.up ? " up " : " down ") + h.triangle->material + "]";
  return out;
}

// Every few sub-cells of the grid: each open interval of the rules (terrain less the glacier's
// solids) has a drawn floor at its bottom and a drawn ceiling at a closed top, and no structural
// face lies inside it.
TEST(ArenaModels, TerrainAndSolidsAgreeWithTheRulesColumns) {
  constexpr int kStride = 3;
  // A slope may pass up to one riser (10/32) from a step of the rules.
  constexpr float kTol = 2e-3f, kRampTol = 10.0f / 32.0f + kTol;
  for (const Arena& a : arenas()) {
    const sim::MapDef map = sim::map_def(a.map);
    const sim::TileGrid& grid = *map.grid;
    const Drawn d = drawn(a);
    int failures = 0;
    for (int sz = 1; sz < grid.height() * 8 && failures < 10; sz += kStride)
      for (int sx = 1; sx < grid.width() * 8 && failures < 10; sx += kStride) {
        const float x = grid.origin().x + (static_cast<float>(sx) + 0.5f) * 0.25f;
        const float z = grid.origin().y + (static_cast<float>(sz) + 0.5f) * 0.25f;
        const auto hits = d.solid.vertical(x, z);
        for (const sim::Surface& s : grid.column_intervals({x, 0.0f, z})) {
          // Ramps and stairs are drawn as slopes through the rules' stepped floors.
          auto on_floor = [&](const test::VerticalHit& h) {
            const bool ramp = h.triangle->material.ends_with("Role_ramp");
            return h.up && std::fabs(h.y - s.floor) < (ramp ? kRampTol : kTol);
          };
          const bool has_floor = std::any_of(hits.begin(), hits.end(), on_floor);
          const bool has_top = std::isinf(s.top) || std::any_of(hits.begin(), hits.end(), [&](const test::VerticalHit& h) {
                                 return !h.up && std::fabs(h.y - s.top) < kTol;
                               });
          const auto inside = std::find_if(hits.begin(), hits.end(), [&](const test::VerticalHit& h) {
            return h.y > s.floor + kTol && h.y < s.top - kTol && !on_floor(h);
          });
          if (!has_floor || !has_top || inside != hits.end()) {
            ++failures;
            ADD_FAILURE() << a.files.front() << " at (" << x << ", " << z << "), open " << s.floor << " to " << s.top
                          << (has_floor ? "" : ": no floor") << (has_top ? "" : ": no ceiling")
                          << (inside != hits.end() ? ": a face at " + std::to_string(inside->y) + " (" +
                                                         inside->triangle->material + ")"
                                                   : "")
                          << near_hits(hits, s.floor);
          }
        }
      }
  }
}

TEST(ModelPins, FingerprintIsTheSixtyFourBitFnv1a) {
  struct Case {
    std::string bytes;
    std::uint64_t hash;
  };
  const Case cases[] = {{"", 0xcbf29ce484222325ull}, {"a", 0xaf63dc4c8601ec8cull}, {"foobar", 0x85944171f73967e8ull}};
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> b(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(fnv1a64(b), c.hash) << '"' << c.bytes << '"';
  }
}

TEST(ModelPins, HeaderPinsTheShippedFilesInTheOrderStartUpChecksThem) {
  std::vector<std::string> order;
  for (const char* n : {"arches", "autumn-trees", "barrels", "beams", "bookcases", "bushes", "carts", "columns",
                        "conifers", "decorations", "doorways", "fixture-shell", "gateways", "lanterns",
                        "single-barrels", "small-arches"})
    order.push_back(std::string("models/maps/grid00/") + n + ".glb");
  for (const char* p : {"models/props/keep_pool.glb", "models/props/keep_shrine.glb",
                        "models/maps/grid03/layered-candidate.glb", "models/maps/duel/duel-arena.glb"})
    order.push_back(p);
  ASSERT_EQ(client::kModelPins.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& pin = client::kModelPins[i];
    EXPECT_EQ(pin.path, order[i]);
    const auto bytes = read_bytes(kAssets + "/" + std::string(pin.path));
    ASSERT_FALSE(bytes.empty()) << pin.path;
    EXPECT_EQ(fnv1a64(bytes), pin.fnv1a64) << pin.path << " changed since the header was generated";
  }
}

}  // namespace
}  // namespace brindlemar::gen_art
