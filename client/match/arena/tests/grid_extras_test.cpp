// What a grid arena shows beyond its model: overlay quads, torch spots, phases and flicker, the pool
// markers of each arena, and which arenas' models get mip chains.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/match/arena/arena_looks.hpp"
#include "client/match/arena/arena_scene.hpp"
#include "client/match/arena/grid_extras.hpp"
#include "client/match/arena/nexus.hpp"
#include "client/base/match_choices.hpp"
#include "client/match/map_mips.hpp"
#include "client/testing/match_app.hpp"
#include "engine/asset/server.hpp"
#include "sim/map/tests/grid_fixtures.hpp"

namespace brindlemar::client {
namespace {

using engine::Vec2;
using engine::Vec3;
using engine::ecs::World;
using engine::scene::Transform;
using test_support::MatchApp;

// Pins the vertex order, on which the facing depends: from (x0, z0) along z first, then along x,
// so that both triangles wind counter-clockwise seen from above.
TEST(MeshBuilder, QuadsFaceUpAndRepeatTheirTextureEveryFourUnits) {
  MeshBuilder b;
  b.top_quad(-1, 2, 3, 4, 0.5f);
  // A second quad shows that indices continue from the vertices already there, at 4, and that
  // texture coordinates do not start afresh for each quad.
  b.top_quad(0, 0, 2, 2, 1.0f);
  EXPECT_EQ(b.positions, (std::vector<Vec3>{{-1, 0.5f, 2}, {-1, 0.5f, 4}, {3, 0.5f, 4}, {3, 0.5f, 2},
                                            {0, 1, 0}, {0, 1, 2}, {2, 1, 2}, {2, 1, 0}}));
  EXPECT_EQ(b.normals, std::vector<Vec3>(8, Vec3(0, 1, 0)));
  // Each coordinate is the world position divided by 4: x = -1 gives -0.25 and z = 2 gives 0.5.
  EXPECT_EQ(b.uvs, (std::vector<Vec2>{{-0.25f, 0.5f}, {-0.25f, 1}, {0.75f, 1}, {0.75f, 0.5f},
                                      {0, 0}, {0, 0.5f}, {0.5f, 0.5f}, {0.5f, 0}}));
  EXPECT_EQ(b.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  // build() takes the builder as an rvalue, so the vectors are checked before it and not read
  // again.
  const engine::render::Mesh mesh = std::move(b).build();
  EXPECT_EQ(mesh.vertex_count(), 8u);
  EXPECT_TRUE(mesh.wide_indices);
}

// 5 by 4 tiles from (10, 20): "~" at (2, 1) one unit up and (2, 2); "!" at (1, 2).
sim::TileGrid marked_grid() {
  // Tiles are 2 units wide, so tile (2, 1) starts at x = 10 + 4 and z = 20 + 2.
  return sim::test::with_tile_heights(sim::test::grid_from({"#####", "#.~.#", "#!~.#", "#####"}, 10.0f, 20.0f),
                                      [](int c, int r) {
                                        // Heights are stored in 32nds of a unit: 32 raises the
                                        // tile by one unit.
                                        return sim::HeightRecord{static_cast<std::int16_t>(c == 2 && r == 1 ? 32 : 0),
                                                                 sim::kOpenTop, 0};
                                      });
}

// Vertices 0 and 2 are opposite corners of the first quad, and vertex 4 opens the second. The
// raised tile comes first because rows are walked from the top: 1 + 0.04 for it, then 0.04 for the
// tile on the ground.
TEST(TileOverlays, OneQuadPerMarkedTileRowByRowAboveItsFloor) {
  const sim::TileGrid grid = marked_grid();
  const MeshBuilder tilde = tile_overlay(grid, sim::kTileMarkTilde, 0.04f);
  ASSERT_EQ(tilde.positions.size(), 8u);
  EXPECT_EQ(tilde.positions[0], Vec3(14, 1.04f, 22));
  EXPECT_EQ(tilde.positions[2], Vec3(16, 1.04f, 24));
  EXPECT_EQ(tilde.positions[4], Vec3(14, 0.04f, 24));
  const MeshBuilder bang = tile_overlay(grid, sim::kTileMarkBang, 0.08f);
  ASSERT_EQ(bang.positions.size(), 4u);
  EXPECT_EQ(bang.positions[0], Vec3(12, 0.08f, 24));
}

// The marked grid has three marked tiles but yields two entities, as tiles of one kind share a
// mesh. A grid without marks must yield no entity at all, not one with an empty mesh.
TEST(TileOverlays, OneMeshPerKindAndNoneWithoutMarks) {
  struct Case {
    sim::TileGrid grid;
    std::size_t meshes;
  };
  const Case cases[] = {{marked_grid(), 2}, {sim::test::grid_from(sim::test::open_rows(4, 4)), 0}};
  for (const Case& c : cases) {
    World w;
    engine::asset::Assets<engine::render::Mesh> meshes;
    engine::asset::Assets<engine::render::StandardMaterial> materials;
    engine::ecs::Commands commands(w, w.commands());
    spawn_tile_overlays(commands, c.grid, meshes, materials);
    // Applies the queued spawns so that the query can count them.
    w.flush();
    EXPECT_EQ(engine::ecs::query<const engine::render::Mesh3d&>(w).count(), c.meshes);
  }
}

// 12 by 12 tiles from (0, 0), closed at the border; tile (6, 6) is a wall, tile (3, 3) two units up.
sim::MapDef torch_arena() {
  std::vector<sim::TileCell> solid{{6, 6}};
  // Closes all four sides, so tiles along the border have a wall to lean a torch on while most
  // inner ones have none.
  for (int i = 0; i < 12; ++i)
    for (const sim::TileCell c : {sim::TileCell{i, 0}, {i, 11}, {0, i}, {11, i}}) solid.push_back(c);
  sim::MapDef map;
  map.id = sim::MapId::VezuviroKeep;
  // 64 stands for two units, since a unit is 32 steps.
  map.grid = sim::test::with_tile_heights(sim::test::grid_from(sim::test::open_rows(12, 12, solid)), [](int c, int r) {
    return sim::HeightRecord{static_cast<std::int16_t>(c == 3 && r == 3 ? 64 : 0), sim::kOpenTop, 0};
  });
  // The first node is 0.65 from the centre of tile (4, 8), where the site (9, 17) would put its
  // torch. The other two lie far outside the grid and affect no case.
  map.nodes = {Vec3(9, 1, 17.65f), Vec3(-50, 1, -50), Vec3(-50, 1, -50)};
  return map;
}

// A torch moves 0.65 from the tile centre towards the chosen wall. Site (11, 13) is the centre of
// tile (5, 6), whose east neighbour is the inner wall, so x becomes 11.65. The height comes from
// the floor of the tile found, not from the site, which has only x and z.
TEST(Torches, BesideTheFirstWallOfTheNearestOpenTile) {
  const sim::MapDef map = torch_arena();
  struct Case {
    const char* name;
    Vec2 site;
    std::optional<Vec3> want;
    const char* warning;  // empty: none
  };
  const Case cases[] = {
      {"all four neighbours open: the tile centre", {7, 9}, Vec3(7, 0, 9), ""},
      {"on a raised tile: its floor", {7.2f, 6.9f}, Vec3(7, 2, 7), ""},
      {"a wall east", {11, 13}, Vec3(11.65f, 0, 13), ""},
      {"walls west and south: west is tried first", {3, 21}, Vec3(2.35f, 0, 21), ""},
      {"a wall north only", {15, 3}, Vec3(15, 0, 2.35f), ""},
      // Four open centres 2 away; the one north, found first, has the wall south of it.
      {"inside the wall: the nearest open centre, the first of equals", {13, 13}, Vec3(13, 0, 11.65f), ""},
      {"next to a node: skipped without a word", {9, 17}, std::nullopt, ""},
      {"outside the grid", {-5, 3}, std::nullopt, "grid arena: torch site (-5, 3) has no nearby open tile; skipped"},
  };
  for (const Case& c : cases) {
    test_support::LogCapture log;
    const auto got = torch_spot(*map.grid, map.nodes, c.site);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.name;
    // Guards the reads; a case where just one side has a value has already failed above.
    if (got && c.want) {
      EXPECT_NEAR(got->x, c.want->x, 1e-5f) << c.name;
      EXPECT_NEAR(got->y, c.want->y, 1e-5f) << c.name;
      EXPECT_NEAR(got->z, c.want->z, 1e-5f) << c.name;
    }
    // Compares the whole list, so a case that expects no warning also fails on a stray one.
    const auto warned = test_support::logged(log, "warning", "grid arena:");
    EXPECT_EQ(warned, std::string_view(c.warning).empty() ? std::vector<std::string>{}
                                                          : std::vector<std::string>{c.warning})
        << c.name;
  }
}

// Covers a site that lies inside the grid but too far from any open tile, as opposed to one
// outside the grid.
TEST(Torches, NoOpenTileWithinFourIsWarnedToo) {
  // Closed everywhere but one tile, too far from the site.
  const sim::TileGrid grid = sim::test::grid_from({"###########", "#.#########", "###########"});
  test_support::LogCapture log;
  // The site falls in tile (9, 1), eight tiles from the open one at (1, 1).
  EXPECT_FALSE(torch_spot(grid, {}, Vec2(19, 3)));
  EXPECT_EQ(test_support::logged(log, "warning", "grid arena:").size(), 1u);
  EXPECT_TRUE(torch_spot(grid, {}, Vec2(9, 3))) << "four tiles away is near enough";
}

// The phase step is 1.7 per site, counted over the list as given. The middle site is too near a
// node and gets no torch, yet the third still has phase 2 * 1.7 = 3.4; counting only the torches
// built would give 1.7.
TEST(Torches, SkippedSitesKeepTheirPlaceInThePhases) {
  const sim::MapDef map = torch_arena();
  World w;
  engine::asset::Assets<engine::render::Mesh> meshes;
  engine::asset::Assets<engine::render::StandardMaterial> materials;
  engine::ecs::Commands commands(w, w.commands());
  // In order: a plain site, the one next to a node, and the one on the raised tile.
  const std::vector<Vec2> sites{{7, 9}, {9, 17}, {7.2f, 6.9f}};
  spawn_torches(commands, map, sites, meshes, materials);
  w.flush();
  std::vector<std::pair<float, Vec3>> lights;
  // The light entity itself carries the Torch, so this query leaves out sticks and flames. The
  // checks below rely on the lights coming back in the order of their sites.
  for (auto [light, torch, at] :
       engine::ecs::query<const engine::render::PointLight&, const Torch&, const Transform&>(w)) {
    EXPECT_EQ(light.intensity, kTorchIntensity);
    EXPECT_EQ(light.range, 11.0f);
    EXPECT_FALSE(light.shadows_enabled);
    EXPECT_EQ(light.color, engine::render::Color::srgb(1.0f, 0.62f, 0.28f));
    lights.emplace_back(torch.phase, at.translation);
  }
  ASSERT_EQ(lights.size(), 2u);
  EXPECT_EQ(lights[0].first, 0.0f);
  EXPECT_FLOAT_EQ(lights[1].first, 3.4f);
  // The light hangs 2.6 above the torch's floor, which is 2 here.
  EXPECT_FLOAT_EQ(lights[1].second.y, 2.0f + 2.6f) << "above the raised floor";
  // A stick and a flame per torch, sharing two meshes.
  EXPECT_EQ(engine::ecs::query<const engine::render::Mesh3d&>(w).count(), 4u);
  // Two torches make four mesh entities, but each kind of part is added to the assets just once.
  EXPECT_EQ(meshes.len(), 2u);
}

// Samples about 26 seconds with 14 different phases. The outer bounds must hold for every sample,
// and the inner ones make sure that the flicker really uses nearly the whole range rather than
// hovering in the middle.
TEST(Torches, FlickerStaysBetween26600And35000) {
  // At time and phase zero the result is the midpoint of the range, (26600 + 35000) / 2.
  EXPECT_FLOAT_EQ(torch_intensity(0.0f, 0.0f), 30800.0f);
  // Each starts at the far end, so that the first samples replace them.
  float lo = kTorchIntensity, hi = 0.0f;
  for (int i = 0; i < 20000; ++i) {
    const float v = torch_intensity(static_cast<float>(i) * 0.0013f, static_cast<float>(i % 14) * 1.7f);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  EXPECT_GE(lo, 26600.0f);
  EXPECT_LE(hi, 35000.0f);
  EXPECT_LT(lo, 27000.0f);
  EXPECT_GT(hi, 34500.0f);
  EXPECT_EQ(torch_intensity(1.25f, 3.4f), torch_intensity(1.25f, 3.4f)) << "no state of its own";
}

// Runs a whole match set-up for each case, so the choice made in spawn_nodes is tested together
// with spawn_pool_markers. The field `lift` is subtracted from the height: 0.5 means half a unit
// lower.
TEST(PoolMarkers, PlatesAndLiftsByArena) {
  struct Case {
    const char* name;
    sim::MapId map;
    std::optional<sim::MapId> staged_on;
    float lift;
    bool plates;
    std::string model;
  };
  const std::string earthnode = "models/props/earthnode_source.glb#Scene0";
  const std::string staged = "dev://staged/pool.glb#Scene0";
  // The last two cases differ in the arena's looks: both name the map being played, but only the
  // ruins accept staged models.
  const Case cases[] = {
      {"the keep", sim::MapId::VezuviroKeep, std::nullopt, 0.0f, true, earthnode},
      {"the keep lab, half a unit lower", sim::MapId::VezuviroKeepLab, std::nullopt, 0.5f, true, earthnode},
      {"the glacier, without plates", sim::MapId::DiderGlacier, std::nullopt, 0.0f, false, earthnode},
      {"staged models of the ruins on the ruins", sim::MapId::RorivuzeziRuins, sim::MapId::RorivuzeziRuins, 0.0f, false,
       staged},
      {"staged models of the keep are ignored", sim::MapId::VezuviroKeep, sim::MapId::VezuviroKeep, 0.0f, true,
       earthnode},
  };
  for (const Case& c : cases) {
    // The chosen map and the staged models are put in as resources through the set-up callback,
    // because the arena's set-up reads them when the match begins.
    MatchApp m({"--quickstart"}, {}, [&](engine::app::App& app) {
      app.insert_resource(ChosenMap{c.map});
      if (c.staged_on)
        app.insert_resource(StagedSiteModels{*c.staged_on, "dev://staged/nexus.glb#Scene0", staged});
    });
    const sim::MapDef& map = m.w().resource<sim::MapDef>();
    const auto& server = m.w().resource<engine::asset::AssetServer>();
    std::vector<Vec3> models;
    for (auto [root, pool, at] :
         engine::ecs::query<const engine::scene::SceneRoot&, const PoolModel&, const Transform&>(m.w())) {
      models.push_back(at.translation);
      EXPECT_EQ(server.path(root.scene)->to_string(), c.model) << c.name;
    }
    // Must stop the test on a mismatch, as the loop further down indexes the pools by model.
    ASSERT_EQ(models.size(), map.pools.size()) << c.name;
    // Plates carry no marker component, so they are recognised by standing exactly where a pool's
    // plate belongs. The sum is written in the same order as in spawn_pool_markers, since the
    // comparison is exact.
    std::size_t plates = 0;
    for (auto [mesh, at] : engine::ecs::query<const engine::render::Mesh3d&, const Transform&>(m.w()))
      for (const sim::PoolSite& p : map.pools)
        if (at.translation == Vec3(p.position.x, p.position.y - 1.0f - c.lift + 0.06f, p.position.z)) ++plates;
    EXPECT_EQ(plates, c.plates ? map.pools.size() : 0u) << c.name;
    for (std::size_t i = 0; i < models.size(); ++i) {
      const Vec3 p = map.pools[i].position;
      // For a pool at height 1 in the keep this gives 0.12 on a plate; in the glacier, without
      // one, 0.
      EXPECT_EQ(models[i], Vec3(p.x, p.y - 1.0f - c.lift + (c.plates ? 0.12f : 0.0f), p.z)) << c.name;
    }
  }
}

// Three kinds of arena are told apart: those with no torches, the keep and its lab with a fixed
// list of 14, and the rest, whose sites are pools followed by the three nodes.
TEST(ArenaScene, TorchSitesAndPropsOfEachArena) {
  struct Case {
    sim::MapId map;
    std::size_t torch_sites;
    std::size_t levitators;
  };
  const Case cases[] = {
      {sim::MapId::DemoArena, 0, 0},      {sim::MapId::VezuviroKeep, 14, 0},  {sim::MapId::VezuviroKeepLab, 14, 0},
      {sim::MapId::VadarovoTemple, 0, 3}, {sim::MapId::RorivuzeziRuins, 0, 13}, {sim::MapId::DiderGlacier, 12, 9},
      {sim::MapId::DuelArena, 0, 0},
  };
  for (const Case& c : cases) {
    const sim::MapDef map = sim::map_def(c.map);
    const auto sites = match_setup::torch_sites(map);
    const bool pools_then_nodes = c.map == sim::MapId::VadarovoTemple || c.map == sim::MapId::RorivuzeziRuins;
    // For the temple and the ruins the count is worked out from the map, and the 0 in their rows
    // is not used.
    EXPECT_EQ(sites.size(), pools_then_nodes ? map.pools.size() + 3 : c.torch_sites) << sim::map_id_name(c.map);
    EXPECT_EQ(match_setup::levitator_sites(c.map).size(), c.levitators) << sim::map_id_name(c.map);
    // The keep and the lab are left out because their lists do not start at a pool or end at a
    // node.
    if (!sites.empty() && !map.pools.empty() && c.map != sim::MapId::VezuviroKeep && c.map != sim::MapId::VezuviroKeepLab) {
      EXPECT_EQ(sites.front(), Vec2(map.pools[0].position.x, map.pools[0].position.z));
      EXPECT_EQ(sites.back(), Vec2(map.nodes[2].x, map.nodes[2].z));
    }
  }
  const auto lab = match_setup::torch_sites(sim::map_def(sim::MapId::VezuviroKeepLab));
  EXPECT_EQ(lab.front(), Vec2(-83, -13));
  EXPECT_EQ(lab.back(), Vec2(37, 39));
  sim::MapDef few = sim::map_def(sim::MapId::DiderGlacier);
  // Four pools and three nodes make seven sites; the full glacier has nine and three, hence 12 in
  // the table.
  few.pools.resize(4);
  EXPECT_EQ(match_setup::torch_sites(few).size(), 7u) << "a glacier with fewer than nine pools uses them all";
}

// Entered, each arena shows its model scene and marks for mip chains exactly the scenes listed here,
// and no other: not its fixtures, props or avatars.
TEST(ArenaScene, EachArenaMarksItsModelForMipChainsAsListed) {
  using Paths = std::vector<std::string>;
  struct Case {
    sim::MapId map;
    const char* model;  // empty: the arena has no model scene
    Paths marked;
  };
  // Showing a model and marking it are separate: the temple and the ruins have a model scene but
  // no mark.
  const Case cases[] = {
      {sim::MapId::DemoArena, "", {}},
      {sim::MapId::VezuviroKeep, "models/maps/vezuviro.glb#Scene0", {"models/maps/vezuviro.glb#Scene0"}},
      {sim::MapId::VadarovoTemple, "models/maps/vadarovo.glb#Scene0", {}},
      {sim::MapId::RorivuzeziRuins, "models/maps/rorivuzezi.glb#Scene0", {}},
      {sim::MapId::DiderGlacier, "models/maps/grid03/layered-candidate.glb#Scene0",
       {"models/maps/grid03/layered-candidate.glb#Scene0"}},
      {sim::MapId::VezuviroKeepLab, "models/maps/grid00/fixture-shell.glb#Scene0",
       {"models/maps/grid00/fixture-shell.glb#Scene0"}},
      {sim::MapId::DuelArena, "", {}},
  };
  for (const Case& c : cases) {
    const std::string arena(sim::map_id_name(c.map));
    MatchApp m({"--quickstart"}, {}, [&](engine::app::App& app) { app.insert_resource(ChosenMap{c.map}); });
    // Makes sure the chosen map took hold before its scenes are judged.
    ASSERT_EQ(m.w().resource<sim::MapDef>().id, c.map) << arena;
    const auto& server = m.w().resource<engine::asset::AssetServer>();
    bool has_model = false;
    Paths marked;
    // Has<> reports the mark as a bool without filtering, so unmarked roots are visited too and
    // can still count as the arena's model.
    for (auto [root, mips] :
         engine::ecs::query<const engine::scene::SceneRoot&, engine::ecs::Has<MapSceneMips>>(m.w())) {
      const std::string path = server.path(root.scene)->to_string();
      has_model |= path == c.model;
      if (mips) marked.push_back(path);
    }
    EXPECT_EQ(has_model, *c.model != '\0') << arena;
    // Compares the full list over all scene roots, so a mark on a prop or an avatar fails here as
    // surely as a missing one.
    EXPECT_EQ(marked, c.marked) << arena;
  }
}

}  // namespace
}  // namespace brindlemar::client
