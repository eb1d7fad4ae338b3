// The plugin's registrations: the random source from its seed, the resources kept when present, and
// the places of the spawners and the light pool in their schedules.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/vfx/light_pool.hpp"
#include "client/vfx/rng.hpp"
#include "client/vfx/scene_materials.hpp"
#include "client/vfx/spawner.hpp"
#include "client/vfx/tests/vfx_world.hpp"

namespace brindlemar::client::vfx {
namespace {

std::ptrdiff_t position(const std::vector<std::string>& order, std::string_view name) {
  const auto it = std::find_if(order.begin(), order.end(), [&](const std::string& s) {
    return s.find(name) != std::string::npos;
  });
  EXPECT_NE(it, order.end()) << "no system " << name;
  return it - order.begin();
}

TEST(VfxPluginBuild, TheRandomSourceStartsFromItsSeedWhateverCameBefore) {
  engine::app::App app;
  app.insert_resource(VfxRng{12345});
  app.insert_resource(ParticleAdmission{77});
  app.add_plugins(VfxPlugin{});
  EXPECT_EQ(app.world().resource<VfxRng>().state, 1867160637u);
  EXPECT_EQ(app.world().resource<ParticleAdmission>().budget, 77u);  // kept
  EXPECT_TRUE(app.world().contains_resource<SpellMaterialCache>());
  EXPECT_TRUE(app.world().contains_resource<FadeMaterials>());
  EXPECT_TRUE(app.world().contains_resource<LightPoolSeen>());
}

TEST(VfxPluginBuild, SpawnersFollowTheAdmissionAndThePoolStandsBeforeVisibility) {
  testing::VfxWorld world;
  const auto update = world.app.schedule(engine::app::Update).order();
  for (std::string_view spawner : {"spawn_cast_vfx", "spawn_impact_vfx"})
    EXPECT_LT(position(update, "reset_particle_admission"), position(update, spawner)) << spawner;
  const auto post = world.app.schedule(engine::app::PostUpdate).order();
  EXPECT_LT(position(post, "propagate_transforms"), position(post, "assign_light_pool"));
  // Visibility propagation comes before the visibility check.
  EXPECT_LT(position(post, "assign_light_pool"), position(post, "propagate_visibility"));
}

}  // namespace
}  // namespace brindlemar::client::vfx
