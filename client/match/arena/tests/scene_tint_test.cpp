// Team colours on instanced scenes: which materials change, to what, and that each mesh gets its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/match/arena/grid_extras.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "client/match/arena/team_colors.hpp"
#include "engine/ecs/observer.hpp"

namespace brindlemar::client {
namespace {

using engine::asset::Assets;
using engine::asset::Handle;
using engine::ecs::Entity;
using engine::ecs::World;
using engine::render::Color;
using engine::render::StandardMaterial;
using engine::scene::GltfMaterialName;
using engine::scene::MeshMaterial3d;

// One mesh of the test scene. The name decides whether a tint applies, and the emissive colour
// gives the glow strength that should survive it.
struct Part {
  std::string name;  // empty: no glTF name
  Color emissive;
  bool loaded = true;
};

// A scene root with one mesh child per part, a level down from the root, and the observers.
struct SceneFixture {
  World w;
  Entity root;
  std::vector<Entity> meshes;
  // The handles as spawned, at the same indices as meshes, so that changed() can tell whether a
  // mesh was given another material.
  std::vector<Handle<StandardMaterial>> before;

  explicit SceneFixture(const std::vector<Part>& parts) {
    w.insert_resource(Assets<StandardMaterial>{});
    // Both observers are present in each test, so a scene marked for one of them also shows that
    // the other does not interfere.
    engine::ecs::add_observer(w, tint_scene_materials);
    engine::ecs::add_observer(w, attach_pool_materials);
    root = w.spawn();
    // The extra level between root and meshes makes the observers search all descendants; a look
    // at the root's direct children would find no mesh.
    const Entity node = w.spawn(engine::ecs::ChildOf{root});
    auto& store = w.resource<Assets<StandardMaterial>>();
    for (const Part& p : parts) {
      StandardMaterial m;
      m.base_color = Color::srgb(0.1f, 0.2f, 0.3f);
      m.emissive = p.emissive;
      // Differs from the default roughness of 0.5, which lets a test tell a copy of this material
      // from one built from the default.
      m.perceptual_roughness = 0.33f;
      // A handle the store never held stands for a material still loading.
      const Handle<StandardMaterial> h = p.loaded ? store.add(m) : Handle<StandardMaterial>();
      const Entity e = w.spawn(MeshMaterial3d{h}, engine::ecs::ChildOf{node});
      if (!p.name.empty()) w.insert(e, GltfMaterialName{p.name});
      meshes.push_back(e);
      before.push_back(h);
    }
  }
  // Fires the event on the root and then flushes, so that changes the observers queued as commands
  // are applied before the test looks. TintTeam or PoolModel must be on the root before this call,
  // since the observers read them when the event arrives.
  void ready() {
    w.trigger_targets(engine::scene::SceneInstanceReady{}, root);
    w.flush();
  }
  const StandardMaterial* material(std::size_t i) {
    return w.resource<Assets<StandardMaterial>>().get(w.get<MeshMaterial3d>(meshes[i])->handle);
  }
  // Compares handles, not contents: a mesh counts as changed when it points to another material,
  // so an edit made in place would not show here.
  bool changed(std::size_t i) { return w.get<MeshMaterial3d>(meshes[i])->handle != before[i]; }
};

const Color kGlow = Color::linear_rgba(0.5f, 2.0f, 1.0f, 1.0f);
const Color kDark = Color::linear_rgba(0, 0, 0, 1);

// The glow strength is the largest linear channel of the old emissive colour: (0.5, 2, 1) gives 2
// and (3, 0, 0) gives 3, while black gives 0 and stays dark. The new emissive is the orange in
// linear space times that strength.
TEST(Recolored, TakesTheColourAndKeepsTheGlowStrength) {
  struct Case {
    Color emissive;
    float strength;
  };
  for (const Case& c : {Case{kDark, 0.0f}, Case{kGlow, 2.0f}, Case{Color::linear_rgba(3, 0, 0, 1), 3.0f}}) {
    StandardMaterial m;
    m.emissive = c.emissive;
    m.perceptual_roughness = 0.77f;
    const StandardMaterial out = recolored(m, kShrineOrange);
    EXPECT_EQ(out.base_color, kShrineOrange);
    const engine::Vec4 want = kShrineOrange.to_linear() * c.strength;
    const engine::Vec4 got = out.emissive.to_linear();
    EXPECT_FLOAT_EQ(got.r, want.r);
    EXPECT_FLOAT_EQ(got.g, want.g);
    EXPECT_FLOAT_EQ(got.b, want.b);
    EXPECT_EQ(out.perceptual_roughness, 0.77f) << "everything else stays";
  }
}

TEST(TintSceneMaterials, TeamPartsTakeTheTeamShrinesOrangeOthersStay) {
  // The assertions below address these parts by index. Parts 2 and 3 lack the TEAM_ prefix, part 4
  // has no loaded material, and part 5 repeats the name of part 0 but does not glow.
  const std::vector<Part> parts{
      {"TEAM_Crystal", kGlow},     {"TEAM_Shrine_Flame", kGlow}, {"Role_wall", kGlow}, {"", kGlow},
      {"TEAM_Banner", kDark, false}, {"TEAM_Crystal", kDark},
  };
  struct Case {
    const char* name;
    std::optional<sim::Team> tint;
    std::optional<sim::ActiveTeams> active;
    Color team_parts;
  };
  const Case cases[] = {
      {"a team in the match", sim::Team::Blue, sim::ActiveTeams{{true, true, false}}, team_color(sim::Team::Blue)},
      {"a team out of the match turns grey", sim::Team::Yellow, sim::ActiveTeams{{true, true, false}},
       kInactiveTeamGrey},
      {"without active teams, every team is in", sim::Team::Yellow, std::nullopt, team_color(sim::Team::Yellow)},
  };
  for (const Case& c : cases) {
    SceneFixture s(parts);
    // The third case leaves the resource out altogether, which must read as all teams being in the
    // match, not none.
    if (c.active) s.w.insert_resource(*c.active);
    s.w.insert(s.root, TintTeam{*c.tint});
    s.ready();
    EXPECT_EQ(s.material(0)->base_color, c.team_parts) << c.name;
    EXPECT_EQ(s.material(1)->base_color, kShrineOrange) << c.name << ": shrines are orange whatever the team";
    EXPECT_FALSE(s.changed(2)) << c.name;
    EXPECT_FALSE(s.changed(3)) << c.name;
    // Has to be an ASSERT, because the next lines read the new material of part 4. Its roughness
    // is 0.5, the default, and not the fixture's 0.33.
    ASSERT_TRUE(s.changed(4)) << c.name << ": a part still loading starts from the default material";
    EXPECT_EQ(s.material(4)->perceptual_roughness, 0.5f) << c.name;
    // The default material does not glow, so red, green and blue scale to 0, while alpha is
    // expected to be that of the team colour and not scaled with them.
    EXPECT_EQ(s.material(4)->emissive.to_linear(), engine::Vec4(0, 0, 0, c.team_parts.to_linear().a)) << c.name;
    EXPECT_EQ(s.material(5)->emissive.to_linear().r, 0.0f) << c.name << ": what did not glow still does not";
    // These two share a name and a tint but have glow strengths of 2 and 0, so one material
    // between them would lose the difference.
    EXPECT_NE(s.w.get<MeshMaterial3d>(s.meshes[0])->handle, s.w.get<MeshMaterial3d>(s.meshes[5])->handle)
        << c.name << ": each mesh its own material";
  }
}

// Without TintTeam on the root even the shrine part stays as it was, although its orange does not
// depend on the team.
TEST(TintSceneMaterials, ScenesWithoutATeamAreLeftAlone) {
  SceneFixture s({{"TEAM_Crystal", kGlow}, {"TEAM_Shrine_Ring", kGlow}});
  s.ready();
  EXPECT_FALSE(s.changed(0));
  EXPECT_FALSE(s.changed(1));
}

// Pool parts are picked by name, so the crystal in the same scene keeps its material. Unlike the
// team tint, which falls back to the default material, this observer skips a part whose material
// has not loaded.
TEST(AttachPoolMaterials, PoolPartsTurnOrangeOnceLoaded) {
  SceneFixture s({{"TEAM_Pool_Water", kGlow}, {"TEAM_Pool_Rim", kDark, false}, {"TEAM_Crystal", kGlow}});
  s.w.insert(s.root, PoolModel{});
  s.ready();
  ASSERT_TRUE(s.changed(0));
  EXPECT_EQ(s.material(0)->base_color, kShrineOrange);
  // The factor 2 is the strength of kGlow, its largest channel.
  EXPECT_FLOAT_EQ(s.material(0)->emissive.to_linear().g, kShrineOrange.to_linear().g * 2.0f);
  EXPECT_FALSE(s.changed(1)) << "a material still loading is left alone";
  EXPECT_FALSE(s.changed(2));
}

}  // namespace
}  // namespace brindlemar::client
