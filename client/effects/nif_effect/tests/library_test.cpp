// The effect library on a fixture tree holding every file the tables name: what each table stores
// and in which order, the warnings of files that cannot be used, the tinted copies, the plugin.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

#include "client/effects/nif_effect/library.hpp"
#include "client/effects/nif_effect/plugin.hpp"
#include "client/effects/nif_effect/tests/effect_tree.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using sim::ClassKind;
using sim::Team;

// A cast or fixture effect with a lit, keyed particle system and a keyed scene mesh.
constexpr std::string_view kColoured = R"({
  "units_per_metre": 100, "one_shot": true, "hold": true,
  "systems": [{"max_particles": 8, "world_space": false, "use_total": false,
    "params": [0.1, 1, 0, 1, 4, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0],
    "system_to_effect": [[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]],
    "emissive": [0.1, 0.2, 0.3], "alpha": 0.5,
    "colour_keys": [[0, [1, 0, 0], [0, 0, 0], [0, 0, 0]]], "alpha_keys": [[0, [1], [0], [0]]],
    "lit": {"diffuse": [0.5, 0.5, 0.5], "diffuse_keys": [[0, [1, 1, 1], [0, 0, 0], [0, 0, 0]]]}}],
  "scene": {"nodes": [{"translation": [0, 0, 0], "rotation": [[1, 0, 0], [0, 1, 0], [0, 0, 1]], "scale": 1}],
    "meshes": [{"node": 0, "vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "triangles": [[0, 1, 2]],
      "blend": "additive", "apply": "modulate", "emissive": [0.3, 0.3, 0.3], "alpha": 0.4,
      "colour_keys": [[0, [1, 0, 0], [0, 0, 0], [0, 0, 0]]]}]}
})";

// Reads a checked-in fixture from the directory the build passes as NIF_EFFECT_FIXTURES. A file
// that cannot be opened yields an empty string, which then shows up as a different warning in the
// test.
std::string fixture_text(std::string_view name) {
  std::ifstream in(std::filesystem::path(NIF_EFFECT_FIXTURES) / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The "nif_effect:" warnings of a capture, without the logger and level columns.
std::vector<std::string> effect_warnings(test_support::LogCapture& log) {
  std::vector<std::string> out;
  // The logger column is empty, so a matching line starts directly with the separator:
  // "|warning|nif_effect: x" becomes "nif_effect: x". Order and repeats are kept, which lets tests
  // compare the whole list.
  for (const std::string& line : log.lines())
    if (line.starts_with("|warning|nif_effect: ")) out.push_back(line.substr(std::string_view("|warning|").size()));
  return out;
}

// Holds one full tree and one app per test. Files are read when load() is called, so a test may
// overwrite some of them between SetUp() and load().
class Library : public ::testing::Test {
 protected:
  void SetUp() override { tree.fill_tables(); }
  // Loads the tree; the warnings it gave.
  std::vector<std::string> load(bool review = false) {
    // The capture has to exist before the load starts, or early warnings would be missed. The
    // counts are stored in the fixture for tests that need them.
    test_support::LogCapture log;
    counts = load_library(effects, review, app.server(), app.meshes(), app.materials(), app.images());
    return effect_warnings(log);
  }
  // Declared before the app because the app's initialiser takes the tree's root. Destruction runs
  // the other way, so the app is gone before the directory is deleted.
  testing::EffectTree tree;
  testing::EffectTreeApp app{tree.root()};
  NifEffects effects;
  LoadCounts counts;
};

// Warnings quote the absolute path, which differs for each temporary tree, so expected texts have
// to be put together at run time.
std::string full(const testing::EffectTree& tree, std::string_view relative) { return tree.full(relative).string(); }

// Works for any entry type with a spell field. The copy keeps the list's order, so indexing into
// the result also tests the order of loading.
template <typename Entry>
std::vector<Entry> with_spell(const std::vector<Entry>& list, std::string_view spell) {
  std::vector<Entry> out;
  std::copy_if(list.begin(), list.end(), std::back_inserter(out), [&](const Entry& e) { return e.spell == spell; });
  return out;
}

TEST_F(Library, EveryTableFromAWholeTree) {
  // An empty list is the baseline for the counts below: no file of the tree was refused.
  EXPECT_EQ(load(), std::vector<std::string>{});

  // One row with a per-team path expands to three entries in the order red, yellow, blue. The
  // death list below follows the same order.
  const auto stars = with_spell(effects.projectiles, "arcane_star");
  ASSERT_EQ(stars.size(), 3u);
  EXPECT_EQ(stars[0].team, Team::Red);
  EXPECT_EQ(stars[1].team, Team::Yellow);
  EXPECT_EQ(stars[2].team, Team::Blue);
  const auto star_deaths = with_spell(effects.team_deaths, "arcane_star");
  ASSERT_EQ(star_deaths.size(), 3u);
  EXPECT_EQ(star_deaths[1].team, Team::Yellow);
  const auto orb = with_spell(effects.projectiles, "fire_orb_i");
  ASSERT_EQ(orb.size(), 1u);
  // A path shared by all teams gives one entry whose team is empty.
  EXPECT_FALSE(orb[0].team);
  EXPECT_TRUE(with_spell(effects.projectiles, "ice_axe").empty()) << "a row without a flight path loads none";
  EXPECT_EQ(with_spell(effects.deaths, "ice_axe").size(), 1u);
  // These totals mirror the tables, so adding or removing a row there means changing the number
  // here.
  EXPECT_EQ(effects.bounces.size(), 3u);
  EXPECT_EQ(effects.riders.size(), 4u);
  EXPECT_EQ(effects.pierce_hits.size(), 2u);
  EXPECT_EQ(effects.projectiles.front().spell, "fire_orb_i");
  EXPECT_EQ(effects.projectiles.back().spell, "lesser_turbulence");

  // Overlays are keyed as the tables write them, once per mention.
  const auto overlays_at = [&](std::string_view path) {
    return std::count_if(effects.overlays.begin(), effects.overlays.end(),
                         [&](const OverlayEffect& o) { return o.path == path; });
  };
  // Repeated mentions are not merged: the same path stored three times is expected.
  EXPECT_EQ(overlays_at("effects/burning.json"), 3);
  // The part after '#' stays in the key, although the file written to disk is just
  // effects/eshld1.json.
  EXPECT_EQ(overlays_at("effects/eshld1.json#eheat.png"), 3);
  EXPECT_EQ(effects.overlays.front().path, "effects/fire_orb_i_bounce.json") << "a row's hit path first";
  EXPECT_EQ(effects.overlays[1].path, "effects/burning.json");
  EXPECT_EQ(effects.overlays.back().path, "effects/receive.json");

  ASSERT_TRUE(effects.cast);
  ASSERT_EQ(effects.class_casts.size(), 4u);
  const ClassKind classes[] = {ClassKind::Wizard, ClassKind::Eldritch, ClassKind::Psionic, ClassKind::Healer};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(effects.class_casts[i].class_kind, classes[i]);
  // Three files times five tints, with the file as the outer loop. Index 4 is therefore the last
  // tint of the first file, 5 starts the second file, and 13 = 2 * 5 + 3 is the fourth tint of the
  // third.
  ASSERT_EQ(effects.fixtures.size(), 15u);
  EXPECT_EQ(effects.fixtures[0].path, "effects/node.json");
  EXPECT_EQ(effects.fixtures[4].tint, (Rgb{0x40, 0x40, 0x40}));
  EXPECT_EQ(effects.fixtures[5].path, "effects/nexus.json");
  EXPECT_EQ(effects.fixtures[13].tint, (Rgb{0x00, 0x00, 0xff}));
  // Four planes with nineteen variants each, 76 in total.
  EXPECT_EQ(effects.rune_planes.size(), 4u * 19u);

  // The shared quad spans -1 to 1 in the XY plane. Its corners run counter-clockwise seen from +Z,
  // matching the normals, and v grows downwards, so the top edge has v = 0.
  const engine::render::Mesh* quad = app.meshes().get(effects.quad);
  ASSERT_NE(quad, nullptr);
  EXPECT_EQ(quad->positions, (std::vector<engine::Vec3>{{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}));
  EXPECT_EQ(quad->uv0, (std::vector<engine::Vec2>{{1, 0}, {0, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(quad->normals, std::vector<engine::Vec3>(4, engine::Vec3(0, 0, 1)));
  EXPECT_EQ(quad->indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

// Each case spoils one file of an otherwise complete tree. Comparing the full warning list proves
// that the other files stayed quiet, and left_out checks that the spoiled one left nothing in the
// library.
TEST(LibraryWarnings, FilesThatCannotBeUsedWarnOnceAndLeaveNoEntry) {
  struct Case {
    const char* what;
    std::function<void(testing::EffectTree&)> change;
    std::function<std::vector<std::string>(const testing::EffectTree&)> warnings;
    std::function<bool(const NifEffects&)> left_out;
  };
  const Case cases[] = {
      {"a missing death file", [](auto& t) { t.remove("effects/fire_orb_i_death.json"); },
       [](const testing::EffectTree& t) {
         // The middle part is the system's error text. After the semicolon come the name of the
         // affected row and what it falls back on.
         return std::vector<std::string>{"nif_effect: " + full(t, "effects/fire_orb_i_death.json") +
                                         ": No such file or directory; fire_orb_i keeps its death model"};
       },
       [](const NifEffects& e) { return with_spell(e.deaths, "fire_orb_i").empty(); }},
      {"a bounce that is not one-shot",
       [](auto& t) { t.write("effects/reflective_ice_i_bounce.json", testing::kLooping); },
       [](const testing::EffectTree& t) {
         // The file parses and is valid for a flight; it is refused because of the role it is
         // loaded for.
         return std::vector<std::string>{"nif_effect: " + full(t, "effects/reflective_ice_i_bounce.json") +
                                         ": Bounce effect is not one_shot; reflective_ice_i keeps its bounce model"};
       },
       [](const NifEffects& e) { return with_spell(e.bounces, "reflective_ice_i").empty(); }},
      {"a malformed overlay", [](auto& t) { t.write("effects/crampe.json", "{\"units_per_metre\": }"); },
       [](const testing::EffectTree& t) {
         // Column 21 is the closing brace, where the parser still expects a value. An overlay
         // belongs to no spell here, so its path stands in the place of the spell name.
         return std::vector<std::string>{
             "nif_effect: " + full(t, "effects/crampe.json") +
             ": expected value at line 1 column 21; effects/crampe.json keeps its no status overlay"};
       },
       [](const NifEffects& e) {
         return std::none_of(e.overlays.begin(), e.overlays.end(),
                             [](const OverlayEffect& o) { return o.path == "effects/crampe.json"; });
       }},
      {"a death the build refuses", [](auto& t) { t.write("effects/fx145_flarehit.json", testing::plane_effect(0)); },
       [](const testing::EffectTree& t) {
         // Board mode 0 gets through parsing and fails in the build, so this covers the second
         // stage of loading. The number after "plane" is the index of the mesh in the file.
         return std::vector<std::string>{"nif_effect: " + full(t, "effects/fx145_flarehit.json") +
                                         ": plane 0: billboard mode 0 not ported; flare keeps its death model"};
       },
       [](const NifEffects& e) { return with_spell(e.deaths, "flare").empty(); }},
      {"a sampled texture that is missing",
       [](auto& t) {
         // The definition itself is well formed; the load fails on the texture its sampler needs.
         t.write("effects/fx147_sunfirht.json",
                 R"({"units_per_metre": 100, "one_shot": true, "texture": "nope.png", "systems": [{"max_particles": 1,
                 "world_space": false, "use_total": false, "params": [0,0,0,1,0,0,0,0,0,0,0,0,0,0,0,0],
                 "system_to_effect": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]], "emissive": [1,1,1], "alpha": 1,
                 "sampler": {"filter": 1, "address": "wrap"}}]})");
       },
       [](const testing::EffectTree& t) {
         // The error names the effect file first and then the texture, which is looked up beside
         // the effect file: "nope.png" becomes effects/nope.png.
         const std::string text = "nif_effect: " + full(t, "effects/fx147_sunfirht.json") + ": " +
                                  full(t, "effects/nope.png") + ": No such file or directory; ";
         // Two spells share this death file, and each row gives its own warning.
         return std::vector<std::string>{text + "lesser_sunfires keeps its death model",
                                         text + "sunfires keeps its death model"};
       },
       [](const NifEffects& e) { return with_spell(e.deaths, "sunfires").empty(); }},
      {"a morph flight that is one-shot", [](auto& t) { t.write("effects/firebolt.json", fixture_text("morph.json")); },
       [](const testing::EffectTree& t) {
         // The same morph fixture serves two cases. As a flight it breaks the rule that
         // projectiles follow, because it is a one-shot.
         return std::vector<std::string>{"nif_effect: " + full(t, "effects/firebolt.json") +
                                         ": morph projectiles must follow and cues must be one-shots; firebolt keeps "
                                         "its model"};
       },
       [](const NifEffects& e) { return with_spell(e.projectiles, "firebolt").empty(); }},
      {"a morph death with no lifetime", [](auto& t) { t.write("effects/fx129_lgfexplo.json", fixture_text("morph.json")); },
       [](const testing::EffectTree& t) {
         // As a death the fixture passes the one-shot rule and is then stopped by the lifetime
         // check. Two rows use the file, hence two warnings in table order.
         const std::string text = "nif_effect: " + full(t, "effects/fx129_lgfexplo.json") +
                                  ": morph cue needs a positive child lifetime; ";
         return std::vector<std::string>{text + "fire_orb_ii keeps its death model",
                                         text + "fireball keeps its death model"};
       },
       [](const NifEffects& e) { return with_spell(e.deaths, "fireball").empty(); }},
      {"a refused cast", [](auto& t) { t.write("effects/cast.json", testing::kLooping); },
       [](const testing::EffectTree& t) {
         // The class casts are tinted copies of this one file, so a single warning covers the
         // plain cast and the copies, and all of them are left out.
         return std::vector<std::string>{"nif_effect: " + full(t, "effects/cast.json") +
                                         ": Cast effect is not one_shot; every spell keeps its procedural cast flash"};
       },
       [](const NifEffects& e) { return !e.cast && e.class_casts.empty(); }},
      {"a missing fixture", [](auto& t) { t.remove("effects/nexus.json"); },
       [](const testing::EffectTree& t) {
         return std::vector<std::string>{"nif_effect: " + full(t, "effects/nexus.json") +
                                         ": No such file or directory; nodes and biasing keeps its no node, nexus or "
                                         "bias effect"};
       },
       [](const NifEffects& e) {
         // Losing one of three files removes its five tints: 15 - 5 = 10. The warning still
         // appears once, not once per tint.
         return e.fixtures.size() == 10 && std::none_of(e.fixtures.begin(), e.fixtures.end(), [](const auto& f) {
                  return f.path == "effects/nexus.json";
                });
       }},
  };
  for (const Case& c : cases) {
    // A new tree per case keeps one case's damage out of the next. The change must come after
    // fill_tables(), which would otherwise write the valid file back.
    testing::EffectTree tree;
    tree.fill_tables();
    c.change(tree);
    testing::EffectTreeApp app(tree.root());
    NifEffects loaded;
    test_support::LogCapture log;
    (void)load_library(loaded, false, app.server(), app.meshes(), app.materials(), app.images());
    EXPECT_EQ(effect_warnings(log), c.warnings(tree)) << c.what;
    EXPECT_TRUE(c.left_out(loaded)) << c.what;
  }
}

TEST_F(Library, CastAndFixtureCopiesAreTintedAndFixturesFaded) {
  // Replaces the minimal files with one that has colour, alpha, key tracks, lighting and a scene
  // mesh, so there is something for the tinting to override.
  tree.write("effects/cast.json", kColoured);
  for (std::string_view fixture : kFixtureFiles) tree.write(fixture, kColoured);
  EXPECT_EQ(load(), std::vector<std::string>{});

  ASSERT_TRUE(effects.cast);
  EXPECT_EQ(effects.cast->systems[0].emissive, (format::Vec3{0.1f, 0.2f, 0.3f})) << "the cast itself is untinted";
  // Index 0 is the wizard. The tint replaces the file's emissive, alpha goes from 0.5 to 1, and
  // the key tracks are emptied so that no keyed colour remains beside the tint.
  const format::SystemDef& wizard = effects.class_casts[0].effect->systems[0];
  EXPECT_EQ(wizard.emissive, (format::Vec3{1.0f, 128 / 255.0f, 40 / 255.0f}));
  EXPECT_EQ(wizard.alpha, 1.0f);
  EXPECT_TRUE(wizard.colour_keys.empty());
  EXPECT_TRUE(wizard.alpha_keys.empty());
  ASSERT_TRUE(wizard.lit);
  // Lit diffuse takes the same tint, and its own keys are dropped as well.
  EXPECT_EQ(wizard.lit->diffuse, wizard.emissive);
  EXPECT_TRUE(wizard.lit->diffuse_keys.empty());
  // Index 2 is the psionic copy, checked on the scene mesh to show that tinting reaches meshes as
  // well as particle systems.
  const format::SceneMeshDef& scene_mesh = effects.class_casts[2].effect->scene->meshes[0].def;
  EXPECT_EQ(scene_mesh.mesh.emissive, (format::Vec3{0xcc / 255.0f, 0x28 / 255.0f, 1.0f})) << "psionic";
  EXPECT_EQ(scene_mesh.mesh.alpha, 1.0f);
  EXPECT_TRUE(scene_mesh.colour_keys.empty());

  for (const FixtureEffect& f : effects.fixtures) {
    // The fade is assigned, not multiplied: the file's 0.5 and 0.4 both become 0.67, where a
    // product would give 0.335 and 0.268. The bias file is exempt and ends at 1.
    const float alpha = f.path == kBiasFile ? 1.0f : 0.67f;
    EXPECT_EQ(f.effect->systems[0].alpha, alpha) << f.path;
    EXPECT_EQ(f.effect->scene->meshes[0].def.mesh.alpha, alpha) << f.path;
    EXPECT_EQ(f.effect->systems[0].emissive,
              (format::Vec3{f.tint[0] / 255.0f, f.tint[1] / 255.0f, f.tint[2] / 255.0f}));
  }
}

TEST_F(Library, CountsTheFilesItReadsAndTheEffectsItBuilds) {
  load();
  // Rows without a path read nothing and are skipped. The groups are asked for without review,
  // matching the default of load().
  std::size_t entries = 0;
  for (const LoadGroup& g : load_groups(false))
    for (const LoadEntry& e : g.entries) entries += e.path ? 1 : 0;
  // Each tinted copy counts as a read of its own: four cast tints plus three fixture files times
  // five tints make 19.
  const std::size_t copies = cast_tints().size() + kFixtureFiles.size() * fixture_tints().size();
  EXPECT_EQ(counts.files_read, entries + copies + 44);
  // Equal only because this tree has no file that gets refused.
  EXPECT_EQ(counts.effects_built, counts.files_read);
}

// A missing path still yields one pair, with neither path nor team, so a caller gets at least one
// pair in each of these cases. With the placeholder, both occurrences are replaced: the red pair
// is effects/red/a_red.json.
TEST(LibraryTables, TeamPaths) {
  struct Case {
    std::optional<std::string_view> path;
    std::vector<TeamPath> pairs;
  };
  const Case cases[] = {
      {std::nullopt, {TeamPath{}}},
      {"effects/a.json", {{"effects/a.json", std::nullopt}}},
      {"effects/{team}/a_{team}.json",
       {{"effects/red/a_red.json", Team::Red},
        {"effects/yellow/a_yellow.json", Team::Yellow},
        {"effects/blue/a_blue.json", Team::Blue}}},
  };
  for (const Case& c : cases) {
    const auto pairs = team_paths(c.path);
    // Stops the test on a size mismatch, since the loop below indexes both lists.
    ASSERT_EQ(pairs.size(), c.pairs.size());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      EXPECT_EQ(pairs[i].path, c.pairs[i].path);
      EXPECT_EQ(pairs[i].team, c.pairs[i].team);
    }
  }
}

// Needs no loaded library, so the answer does not depend on whether the file could be used. The
// lookup is case-sensitive, as the last check shows.
TEST(LibraryTables, PromotesProjectileFromTheTableAlone) {
  EXPECT_TRUE(promotes_projectile("fire_orb_i"));
  EXPECT_TRUE(promotes_projectile("arcane_greataxe"));
  EXPECT_FALSE(promotes_projectile("ice_axe")) << "a row without a flight path";
  EXPECT_FALSE(promotes_projectile("reflective_ice_i"));
  EXPECT_FALSE(promotes_projectile("heal_i")) << "no row";
  EXPECT_FALSE(promotes_projectile("Fire_orb_i"));
}

TEST(LibraryTables, CandidateOverlaysComeLastAndOnlyUnderReview) {
  const auto overlay_labels = [](bool review) {
    std::vector<std::string_view> out;
    // The first entry's role stands for the group, which requires that no group is empty.
    for (const LoadGroup& g : load_groups(review))
      if (g.entries.front().role == EffectRole::Overlay) out.push_back(g.label);
    return out;
  };
  const auto off = overlay_labels(false), on = overlay_labels(true);
  for (std::string_view label : off) EXPECT_FALSE(label.starts_with(kCandidates));
  // Must be an assertion: std::equal with three iterators would read past the end of a shorter
  // second list.
  ASSERT_GE(on.size(), off.size());
  EXPECT_TRUE(std::equal(off.begin(), off.end(), on.begin()));
  // Whatever review adds comes after the regular overlays and carries the candidate prefix, so
  // turning it on leaves their order alone.
  for (std::size_t i = off.size(); i < on.size(); ++i) EXPECT_TRUE(on[i].starts_with(kCandidates));
}

TEST(NifEffectPluginTest, StartsEmptyAndLoadsAtStartUp) {
  testing::EffectTree tree;
  tree.fill_tables();
  testing::EffectTreeApp app(tree.root());
  app.app.add_plugins(NifEffectPlugin{});
  // Adding the plugin already provides the resource, but empty; the files are loaded in the first
  // update.
  const NifEffects& before = app.w().resource<NifEffects>();
  EXPECT_TRUE(before.projectiles.empty());
  EXPECT_FALSE(before.quad);
  EXPECT_FALSE(before.cast);
  app.app.update();
  // Fetched again after the update instead of relying on the earlier reference.
  const NifEffects& after = app.w().resource<NifEffects>();
  // The library has to own the quad through a strong handle, which is what keeps the mesh in the
  // store.
  EXPECT_TRUE(after.quad.is_strong());
  EXPECT_FALSE(after.projectiles.empty());
  EXPECT_EQ(after.rune_planes.size(), 76u);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
