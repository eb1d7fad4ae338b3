// Floor glyphs: which runes get one and from which file, what stops a glyph from being made or shown,
// and the team tint of the shown one.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <functional>
#include <string>

#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "client/dev/runes/rune_visuals/plugin.hpp"
#include "client/match/arena/team_colors.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"

namespace brindlemar::client::rune_visuals {
namespace {

using namespace engine;
using ecs::Entity;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::settle_frame;


// A running app with the glyph plugin and a review candidate, already moved from Menu to InGame.
// Tests spawn their runes after construction, so the first frame they run is the first one in
// which the plugin can see those runes.
struct Review {
  FlowApp app{FlowOptions{.first = AppState::Menu, .dev_root = BRINDLEMAR_SOURCE_DIR "/dev-assets"}};
  explicit Review(std::string candidate = "rune-fidelity-02") {
    app.add(RuneGlyphPlugin{});
    app.w().insert_resource(RuneGlyphReview{std::move(candidate)});
    // Setting NextState only queues the change; the frame below carries it out, with the plugin
    // and the review resource already in place.
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame();
  }
  ecs::World& w() { return app.w(); }
  // Passing nullopt for the team leaves the component off the rune, while a nullopt spell still
  // gives a PlacedRune, only with an empty reference_spell. The creation errors need both kinds of
  // gap.
  Entity rune(std::optional<std::uint16_t> spell, std::optional<sim::Team> team = sim::Team::Blue) {
    const Entity e = w().spawn(sim::PlacedRune{.reference_spell = spell}, scene::Transform{});
    if (team) w().insert(e, *team);
    return e;
  }
  // Finds the glyph through its ChildOf link and returns the first match, so it can tell whether a
  // rune has a glyph but would not notice a second one.
  std::optional<Entity> glyph_of(Entity rune) {
    for (auto [e, parent] : ecs::query<Entity, const ecs::ChildOf&, ecs::With<RuneGlyph>>(w()))
      if (parent.parent == rune) return e;
    return std::nullopt;
  }
  // Runs frames until the condition holds or 20 seconds of real time have passed. The condition is
  // asked once more at the end, so a timeout returns false and a success in the very last frame
  // still counts.
  bool until(const std::function<bool()>& done) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !done() && std::chrono::steady_clock::now() < end;)
      settle_frame(app);
    return done();
  }
};

// Spells 8 and 280 share one family, so the family alone does not identify the spell. An unlisted
// reference, 0 included, gives nullopt and no default family.
TEST(RuneGlyphs, TheFamilyTable) {
  struct Case {
    std::uint16_t spell;
    std::optional<std::string_view> family;
  };
  const Case cases[] = {{278, "explosion"}, {279, "pain"}, {8, "slowplan"}, {280, "slowplan"}, {282, "burn"},
                        {267, "halt"},      {231, std::nullopt}, {276, std::nullopt}, {0, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(family_for_reference(c.spell), c.family) << c.spell;
}

// Follows one glyph through both of its stages: after a single frame it exists as a hidden child
// with its scene path set, and once the file is loaded and checked it is shown with a tinted
// material.
TEST(RuneGlyphs, ABlueExplosionRuneShowsItsGlyphTinted) {
  Review r;
  const Entity rune = r.rune(278, sim::Team::Blue);
  r.app.frame();
  const auto glyph = r.glyph_of(rune);
  ASSERT_TRUE(glyph);
  EXPECT_EQ(r.w().get<ecs::Name>(*glyph)->value, "RuneGlyph_278_rune-fidelity-02");
  EXPECT_EQ(r.w().resource<asset::AssetServer>().path(r.w().get<scene::SceneRoot>(*glyph)->scene)->to_string(),
            "dev://spell-candidates/rune-fidelity-02/rune-explosion.glb#Scene0");
  // The offset is local to the rune, because the glyph is its child.
  EXPECT_EQ(r.w().get<scene::Transform>(*glyph)->translation, Vec3(0, -0.36f, 0));
  // The glyph stays hidden until its scene passes validation, so an untinted or rejected mesh is
  // not seen.
  EXPECT_EQ(*r.w().get<scene::Visibility>(*glyph), scene::Visibility::Hidden);
  EXPECT_TRUE(r.w().has<GlyphAttached>(rune));

  // Waiting for either outcome ends the wait as soon as a load or check fails, and the next
  // assertion then prints the error's own text.
  ASSERT_TRUE(r.until([&] { return r.w().has<RuneGlyphReady>(*glyph) || r.w().has<RuneGlyphError>(*glyph); }));
  ASSERT_TRUE(r.w().has<RuneGlyphReady>(*glyph)) << r.w().get<RuneGlyphError>(*glyph)->text;
  EXPECT_EQ(*r.w().get<scene::Visibility>(*glyph), scene::Visibility::Inherited);
  // The glyph's mesh is the one Mesh3d in this world, so it can be found without walking down from
  // the glyph root.
  const Entity mesh = *ecs::query<Entity, ecs::With<render::Mesh3d>>(r.w()).single();
  EXPECT_TRUE(r.w().has<render::NotShadowCaster>(mesh));
  const auto& materials = r.w().resource<asset::Assets<render::StandardMaterial>>();
  const auto* tinted = materials.get(r.w().get<scene::MeshMaterial3d>(mesh)->handle);
  const render::Color blue = render::Color::srgb(0.29f, 0.498f, 0.878f);
  // Alpha is levelled to 1 before comparing because the tint keeps the alpha of the source
  // material, which here comes from the asset file.
  EXPECT_EQ(tinted->base_color.with_alpha(1.0f), blue);
}

// Creation errors are stored on the rune itself, since there is no glyph entity to carry them.
TEST(RuneGlyphs, WhatStopsAGlyphFromBeingMade) {
  struct Case {
    std::string candidate;
    std::optional<std::uint16_t> spell;
    std::optional<sim::Team> team;
    std::string error;
  };
  // The third row lacks both the spell and the team and expects the spell message, which fixes the
  // order of those two checks. The last row has a valid rune, so only the candidate can be at
  // fault.
  const Case cases[] = {
      {"rune-fidelity-02", 231, sim::Team::Red, "No Rune glyph family for reference 231"},
      {"rune-fidelity-02", 278, std::nullopt, "PlacedRune has no snapshotted Team"},
      {"rune-fidelity-02", std::nullopt, std::nullopt, "PlacedRune has no snapshotted reference_spell"},
      {"rune-fidelity-04", 278, sim::Team::Red, "Unsupported Rune glyph candidate: rune-fidelity-04"},
  };
  for (const Case& c : cases) {
    Review r(c.candidate);
    const Entity rune = r.rune(c.spell, c.team);
    r.app.frame(2);
    EXPECT_FALSE(r.glyph_of(rune)) << c.error;
    ASSERT_TRUE(r.w().has<RuneGlyphError>(rune)) << c.error;
    EXPECT_EQ(r.w().get<RuneGlyphError>(rune)->text, c.error);
    // GlyphAttached marks a rune as done. Leaving it off after a failure is what lets a later
    // frame succeed once the cause is gone.
    EXPECT_FALSE(r.w().has<GlyphAttached>(rune)) << "tried again next frame";
  }
}

// The rune starts without a team and gets one later. One frame must then both remove the old error
// and make the glyph, or a repaired rune would still read as failed.
TEST(RuneGlyphs, ACreationErrorClearsOnceTheGlyphCanBeMade) {
  Review r;
  const Entity rune = r.rune(278, std::nullopt);
  r.app.frame();
  ASSERT_TRUE(r.w().has<RuneGlyphError>(rune));
  r.w().insert(rune, sim::Team::Red);
  r.app.frame();
  EXPECT_FALSE(r.w().has<RuneGlyphError>(rune));
  EXPECT_TRUE(r.glyph_of(rune));
}

// A glyph root over a hand-made scene of `meshes` mesh nodes with `material`.
struct HandMade {
  Entity root;
  asset::Handle<render::Image> image;
};
// Builds the glyph's scene in memory instead of loading a file, so a test can choose the mesh
// count, the material and whether the image has arrived. The returned image handle lets the test
// supply the image later.
HandMade hand_made(Review& r, std::size_t meshes, render::StandardMaterial material, bool image_loaded = true) {
  auto& images = r.w().resource<asset::Assets<render::Image>>();
  // A reserved handle has an id but no image behind it, which is how a texture that is still
  // loading looks to the validation.
  auto image = images.reserve_handle();
  if (image_loaded) images.insert(image.id(), render::Image::solid(4, 4, 255, 255, 255, 128));
  // Only a filled slot is redirected to this image; a material that comes without a texture keeps
  // none.
  if (material.base_color_texture) material.base_color_texture = image;
  auto mat = r.w().resource<asset::Assets<render::StandardMaterial>>().add(material);
  auto mesh = r.w().resource<asset::Assets<render::Mesh>>().add(render::Mesh{});
  scene::Scene scene;
  scene::SceneNode top;
  top.name = "Glyph";
  // The count is of primitives on a single node, all sharing one mesh and one material. With 0 the
  // node still exists but draws nothing.
  for (std::size_t i = 0; i < meshes; ++i) top.primitives.push_back({mesh, mat, "", nullptr});
  scene.nodes.push_back(top);
  scene.roots = {0};
  auto handle = r.w().resource<asset::Assets<scene::Scene>>().add(std::move(scene));
  const Entity rune = r.rune(278);
  // Spell 278 with a team would qualify for a glyph from the plugin. Marking the rune as attached
  // before any frame runs leaves the hand-made glyph as its only one.
  r.w().insert(rune, GlyphAttached{});
  // The glyph is Red while its rune is Blue by default, so the tint expected later shows that the
  // colour comes from the RuneGlyph's own team and not from the parent.
  const Entity root = r.w().spawn(RuneGlyph{278, "explosion", "rune-fidelity-02", sim::Team::Red}, SceneReady{},
                                  scene::SceneRoot{handle}, ecs::ChildOf{rune}, scene::Transform{},
                                  scene::Visibility::Hidden);
  // The observer is attached before the next frame, so it is in place when the scene instance
  // reports ready and can set the SceneReady flag.
  ecs::observe(r.w(), root, scene_ready);
  return {root, image};
}

// A material that passes the validation, so each failing case has to change just one thing. The
// 0.8 alpha is there to be recognised in the tinted copy.
render::StandardMaterial glyph_material() {
  render::StandardMaterial m;
  m.unlit = true;
  m.alpha_mode = render::AlphaMode::blend();
  m.base_color = render::Color::srgba(1, 1, 1, 0.8f);
  return m;
}

TEST(RuneGlyphs, WhatStopsAGlyphFromBeingShown) {
  struct Case {
    const char* what;
    std::size_t meshes;
    std::function<void(render::StandardMaterial&)> change;
    std::optional<std::string> error;
  };
  // The last row changes nothing and must succeed, which shows that the rows above fail because of
  // their own change and not because of the hand-made scene.
  const Case cases[] = {
      {"two meshes", 2, [](render::StandardMaterial&) {}, "Expected one glyph mesh, found 2"},
      {"no mesh", 0, [](render::StandardMaterial&) {}, "Expected one glyph mesh, found 0"},
      {"masked", 1, [](render::StandardMaterial& m) { m.alpha_mode = render::AlphaMode::mask(0.5f); },
       "Rune glyph material must preserve BLEND"},
      {"lit", 1, [](render::StandardMaterial& m) { m.unlit = false; }, "Rune glyph material must preserve unlit"},
      {"sound", 1, [](render::StandardMaterial&) {}, std::nullopt},
  };
  for (const Case& c : cases) {
    Review r;
    render::StandardMaterial material = glyph_material();
    c.change(material);
    // Any handle marks the slot filled; the helper puts its image there.
    material.base_color_texture = r.w().resource<asset::Assets<render::Image>>().reserve_handle();
    const HandMade g = hand_made(r, c.meshes, material);
    ASSERT_TRUE(r.until([&] { return r.w().has<RuneGlyphReady>(g.root) || r.w().has<RuneGlyphError>(g.root); }))
        << c.what;
    if (c.error) {
      EXPECT_EQ(r.w().get<RuneGlyphError>(g.root)->text, *c.error) << c.what;
    } else {
      EXPECT_TRUE(r.w().has<RuneGlyphReady>(g.root)) << c.what;
    }
  }
}

TEST(RuneGlyphs, ALoadingImageOnlyDelaysTheGlyph) {
  Review r;
  render::StandardMaterial material = glyph_material();
  material.base_color_texture = r.w().resource<asset::Assets<render::Image>>().reserve_handle();
  const HandMade g = hand_made(r, 1, material, false);
  // Five frames with the image id reserved but empty must give neither Ready nor Error: a missing
  // image means wait, not fail.
  r.app.frame(5);
  EXPECT_FALSE(r.w().has<RuneGlyphReady>(g.root));
  EXPECT_FALSE(r.w().has<RuneGlyphError>(g.root));
  EXPECT_EQ(*r.w().get<scene::Visibility>(g.root), scene::Visibility::Hidden);
  // Inserting under the reserved id completes the texture that the material already points to, so
  // nothing has to be rebuilt or attached again.
  r.w().resource<asset::Assets<render::Image>>().insert(g.image.id(), render::Image::solid(4, 4, 255, 255, 255, 128));
  r.app.frame(2);
  EXPECT_TRUE(r.w().has<RuneGlyphReady>(g.root));
  // The copy keeps the source alpha under the team tint.
  const Entity mesh = *ecs::query<Entity, ecs::With<render::Mesh3d>>(r.w()).single();
  const auto* copy = r.w().resource<asset::Assets<render::StandardMaterial>>().get(r.w().get<scene::MeshMaterial3d>(mesh)->handle);
  EXPECT_EQ(copy->base_color, team_color(sim::Team::Red).with_alpha(0.8f));
}

// Removing the review resource stops new glyphs but does not clean up: the rune spawned afterwards
// gets none, while the earlier glyph keeps its entity.
TEST(RuneGlyphs, WithoutTheReviewNoGlyphIsMadeAndShownOnesStay) {
  Review r;
  const Entity first = r.rune(278);
  r.app.frame();
  ASSERT_TRUE(r.glyph_of(first));
  r.w().remove_resource<RuneGlyphReview>();
  const Entity second = r.rune(278);
  r.app.frame(2);
  EXPECT_FALSE(r.glyph_of(second));
  EXPECT_TRUE(r.glyph_of(first));
}

}  // namespace
}  // namespace brindlemar::client::rune_visuals
