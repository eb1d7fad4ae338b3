// The duel arena as drawn: the promoted model when the asset root holds it, otherwise one grey-box
// mesh of the duel grid.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/match/arena/arena_scene.hpp"
#include "client/testing/support.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/commands.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;

// The counts follow from the grid: every box has six faces of four vertices and two triangles,
// hence 24 vertices and 36 indices. The extra box is the floor slab, so 84 solid tiles give 2040
// vertices and 3060 indices.
TEST(DuelGreybox, TheGridGivesAFloorSlabAndABlockOnEverySolidTile) {
  const sim::MapDef map = sim::map_def(sim::MapId::DuelArena);
  const render::Mesh mesh = duel_greybox::grid_mesh(*map.grid);
  std::size_t solid = 0;
  for (std::int32_t row = 0; row < map.grid->height(); ++row)
    for (std::int32_t col = 0; col < map.grid->width(); ++col) solid += map.grid->passable(col, row) ? 0 : 1;
  // The grid is 20 by 20 tiles of 2 units: 76 tiles in the outer ring and 8 in the pillars.
  EXPECT_EQ(solid, 84u);  // the outer wall and four pillars of two tiles
  EXPECT_EQ(mesh.positions.size(), 24 * (solid + 1));
  EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
  EXPECT_EQ(mesh.colors.size(), mesh.positions.size());
  EXPECT_EQ(mesh.indices.size(), 36 * (solid + 1));
  const auto bounds = mesh.compute_aabb();
  ASSERT_TRUE(bounds);
  // The slab sets the lowest point, half a unit below the floor, and the blocks set the highest.
  EXPECT_EQ(bounds->center - bounds->half_extents, Vec3(-20.0f, -0.5f, -20.0f));
  EXPECT_EQ(bounds->center + bounds->half_extents, Vec3(20.0f, 4.0f, 20.0f));
  // Pillar 0's top corners stand where its footprint says, and the floor's top is at 0.
  const auto has = [&](Vec3 p) { return std::find(mesh.positions.begin(), mesh.positions.end(), p) != mesh.positions.end(); };
  // Opposite corners of a footprint 4 by 2 units, which is two tiles side by side.
  EXPECT_TRUE(has(Vec3(-12.0f, 4.0f, -8.0f)));
  EXPECT_TRUE(has(Vec3(-8.0f, 4.0f, -6.0f)));
  EXPECT_TRUE(has(Vec3(20.0f, 0.0f, 20.0f)));
  // No block has a corner here, near the middle of the arena.
  EXPECT_FALSE(has(Vec3(-2.0f, 4.0f, -2.0f)));
}

// Runs the same spawn with and without the model file. The entity must carry either a scene root
// or a mesh, and the log must name the branch taken.
TEST(DuelGreybox, ThePromotedModelWhenTheAssetRootHoldsItElseTheGreyBox) {
  for (const bool promoted : {false, true}) {
    asset::test_support::TempDir root;
    // An empty file is enough, because the choice depends on its presence and not on its content.
    if (promoted) root.write("models/maps/duel/duel-arena.glb", "");
    app::App app;
    auto defaults = test_support::headless_defaults();
    defaults.set(asset::AssetPlugin{root.path()});
    app.add_plugins(std::move(defaults));
    ecs::World& w = app.world();
    const sim::MapDef map = sim::map_def(sim::MapId::DuelArena);
    // Has to be in place before spawn, which logs its choice as it runs.
    test_support::LogCapture log;
    ecs::Commands commands(w, w.commands());
    const ecs::Entity arena =
        duel_greybox::spawn(commands, w.resource<asset::AssetServer>(), map, w.resource<asset::Assets<render::Mesh>>(),
                            w.resource<asset::Assets<render::StandardMaterial>>());
    // The components are only queued until this flush; the checks below would not find them
    // earlier.
    w.flush();
    EXPECT_EQ(w.has<scene::SceneRoot>(arena), promoted);
    EXPECT_EQ(w.has<render::Mesh3d>(arena), !promoted);
    EXPECT_EQ(test_support::logged(log, "info", "duel arena: loading promoted model models/maps/duel/duel-arena.glb").size(),
              promoted ? 1u : 0u);
    EXPECT_EQ(test_support::logged(log, "info", "duel arena: no promoted model under the asset root").size(),
              promoted ? 0u : 1u);
  }
}

}  // namespace
}  // namespace brindlemar::client
