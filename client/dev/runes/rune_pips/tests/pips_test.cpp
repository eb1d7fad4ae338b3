// Pip rows under placed runes: which runes get one and where, the checks a loaded candidate must
// pass, and the disposal of rows with their records.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <functional>
#include <string>

#include "client/dev/runes/rune_pips/pips.hpp"
#include "client/dev/runes/rune_pips/plugin.hpp"
#include "client/dev/runes/rune_pips/tests/fixtures.hpp"
#include "client/match/arena/team_colors.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_pips {
namespace {

using namespace engine;
using ecs::Entity;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::settle_frame;


// A pip review that is already in the match. The constructor has run its frame by the time a test
// spawns a rune, so a row appears only after a further frame.
struct Review {
  FlowApp app{FlowOptions{.first = AppState::Menu, .dev_root = BRINDLEMAR_SOURCE_DIR "/dev-assets"}};

  Review() {
    app.add(RunePipPlugin{});
    // The review resource must be there for rows to exist: removing it later disposes them as
    // review-inactive.
    app.w().insert_resource(RunePipReview{});
    set_state(AppState::InGame);
  }
  // Setting NextState only requests the change; the frame carries it out, along with whatever the
  // plugin does on entering or leaving the state.
  void set_state(AppState s) {
    app.w().resource_mut<app::NextState<AppState>>()->set(s);
    app.frame();
  }
  ecs::World& w() { return app.w(); }
  Ledger& ledger() { return w().resource<Ledger>(); }
  // Either argument can be nullopt to leave out the spell value or the Team component, which is
  // how the error cases are made.
  Entity rune(std::optional<std::uint16_t> spell, std::optional<sim::Team> team = sim::Team::Blue) {
    const Entity e = w().spawn(sim::PlacedRune{.reference_spell = spell}, scene::Transform::from_xyz(1, 0, 2));
    if (team) w().insert(e, *team);
    return e;
  }
  // Copies the entities out, so a test can despawn or dispose roots without disturbing a running
  // query.
  std::vector<Entity> roots() {
    std::vector<Entity> out;
    for (auto [e, pip] : ecs::query<Entity, const RunePip&>(w())) out.push_back(e);
    return out;
  }
  // Frames until `done` holds, at most 300.
  bool until(const std::function<bool()>& done) {
    // The limit is 20 seconds of real time, because assets load while the frames run. The
    // condition is tested before each frame and once more at the end.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !done() && std::chrono::steady_clock::now() < end;)
      settle_frame(app);
    return done();
  }
  // Throws if there is no such record, and needs the record to hold a text under "reason".
  std::string cleaned_reason(std::size_t i) { return *ledger().cleaned.at(i).find("reason")->as_string(); }
};

// Follows one row from attachment to display. The first frame creates a hidden root under the rune
// with its scene handle; once the scene has loaded and passed its checks, the row is bound to its
// own material and shown.
TEST(RunePips, ARuneGetsTheRowItsSpellSelectsAndShowsItInItsTeamColour) {
  Review r;
  const Entity rune = r.rune(279, sim::Team::Blue);
  r.app.frame();
  const auto roots = r.roots();
  ASSERT_EQ(roots.size(), 1u);
  const Entity root = roots[0];
  EXPECT_EQ(r.w().get<ecs::Name>(root)->value, "RunePips_279_3");
  // Spell 279 selects {117, 3}. The layout and candidate are the ones used when a test inserts
  // neither resource.
  EXPECT_EQ(*r.w().get<RunePip>(root),
            (RunePip{279, 117, 3, sim::Team::Blue, RunePipLayout::Source, RunePipCandidate::RunePips01}));
  const auto& server = r.w().resource<asset::AssetServer>();
  EXPECT_EQ(server.path(r.w().get<scene::SceneRoot>(root)->scene)->to_string(),
            "dev://spell-candidates/rune-pips-01/rune-pips-3.glb#Scene0");
  EXPECT_EQ(r.w().get<ecs::ChildOf>(root)->parent, rune);
  // The row stays hidden until the checks are done, so an unchecked candidate is not displayed.
  EXPECT_EQ(*r.w().get<scene::Visibility>(root), scene::Visibility::Hidden);
  EXPECT_TRUE(r.w().has<PipAttached>(rune));

  ASSERT_TRUE(r.until([&] { return r.w().has<RunePipReady>(root) || r.w().has<RunePipError>(root); }));
  // The streamed text is evaluated only when the assertion fails. In that case the wait ended on
  // RunePipError, so the pointer is not null.
  ASSERT_TRUE(r.w().has<RunePipReady>(root)) << r.w().get<RunePipError>(root)->message;
  EXPECT_EQ(*r.w().get<scene::Visibility>(root), scene::Visibility::Inherited);
  const LedgerRow& row = r.ledger().rows.at(root);
  ASSERT_TRUE(row.binding);
  const auto& materials = r.w().resource<asset::Assets<render::StandardMaterial>>();
  const auto* owned = materials.get(row.binding->owned_handle);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->base_color, team_color(sim::Team::Blue));
  // The mesh must point at the row's own copy. Tinting the source material instead would recolour
  // whatever else uses that loaded asset.
  EXPECT_EQ(r.w().get<scene::MeshMaterial3d>(row.binding->mesh_entity)->handle.id(), row.binding->owned_handle.id());
  EXPECT_EQ(materials.get(row.binding->source_handle)->base_color.to_linear(), Vec4(1, 1, 1, 1)) << "the source stays";
  EXPECT_TRUE(r.ledger().errors.empty());
}

TEST(RunePips, RunesThatCannotHaveARowAreRecordedOnce) {
  struct Case {
    std::optional<std::uint16_t> spell;
    std::optional<sim::Team> team;
    std::string message;
  };
  // The second case lacks both spell and team and expects the spell message, so the spell is
  // checked first.
  const Case cases[] = {
      {9, sim::Team::Red, "No pip selector for Rune 9"},
      {std::nullopt, std::nullopt, "PlacedRune has no snapshotted reference_spell"},
      {279, std::nullopt, "PlacedRune has no snapshotted Team"},
  };
  for (const Case& c : cases) {
    Review r;
    const Entity rune = r.rune(c.spell, c.team);
    // Three frames give a repeated attempt the chance to show: a rune tried again in each frame
    // would leave three errors where one is expected.
    r.app.frame(3);
    EXPECT_TRUE(r.roots().empty()) << c.message;
    EXPECT_EQ(r.ledger().errors, std::vector<std::string>{fmt::format("{}: {}", rune, c.message)});
    // With no root to carry it, the error sits on the rune itself.
    ASSERT_TRUE(r.w().has<RunePipError>(rune));
    EXPECT_EQ(r.w().get<RunePipError>(rune)->message, c.message);
  }
}

TEST(RunePips, TheLayoutPlacesTheRowAndARuneIsAttachedOnce) {
  struct Case {
    RunePipLayout layout;
    float z, scale;
  };
  for (const Case& c : {Case{RunePipLayout::Source, 0.21875f, 1.0f}, Case{RunePipLayout::Separated, 0.4f, 3.0f}}) {
    Review r;
    // The layout is inserted before the rune is spawned, because the row takes its position and
    // scale when it is attached.
    r.w().insert_resource(c.layout);
    const Entity rune = r.rune(277);
    r.w().insert(rune, scene::Visibility::Visible);
    r.app.frame(3);
    ASSERT_EQ(r.roots().size(), 1u) << "attached once";
    const auto& t = *r.w().get<scene::Transform>(r.roots()[0]);
    // The translation is local to the rune. The rune stands at (1, 0, 2), and none of that appears
    // in the expected values.
    EXPECT_EQ(t.translation, Vec3(-0.0147938f, -0.359f, c.z));
    EXPECT_EQ(t.scale, Vec3(c.scale));
    EXPECT_EQ(t.rotation, Quat(1, 0, 0, 0));
    EXPECT_EQ(*r.w().get<scene::Visibility>(rune), scene::Visibility::Visible) << "the rune's own visibility stays";
  }
  // This rune is spawned without a visibility of its own, unlike those above, which were set to
  // Visible beforehand.
  Review r;
  const Entity bare = r.rune(277);
  r.app.frame();
  EXPECT_EQ(*r.w().get<scene::Visibility>(bare), scene::Visibility::Inherited) << "given one so the row can show";
}

// Ends a row in five ways and checks the reason recorded for each. Only despawning the root alone
// leaves a placed rune in an active review, so only that case expects a new row.
TEST(RunePips, RowsAreDisposedWithTheirReasons) {
  struct Case {
    const char* what;
    std::function<void(Review&, Entity rune, Entity root)> act;
    std::string reason;
    bool reattached;
  };
  const Case cases[] = {
      {"rune despawned", [](Review& r, Entity rune, Entity) { r.w().despawn(rune); }, "parent-or-row-removed", false},
      {"rune no longer placed", [](Review& r, Entity rune, Entity) { r.w().remove<sim::PlacedRune>(rune); },
       "parent-or-row-removed", false},
      {"root despawned alone", [](Review& r, Entity, Entity root) { r.w().despawn(root); }, "parent-or-row-removed", true},
      {"review removed", [](Review& r, Entity, Entity) { r.w().remove_resource<RunePipReview>(); }, "review-inactive", false},
      {"match left", [](Review& r, Entity, Entity) { r.set_state(AppState::Menu); }, "state-exit", false},
  };
  for (const Case& c : cases) {
    Review r;
    const Entity rune = r.rune(278);
    r.app.frame();
    const Entity root = r.roots().at(0);
    c.act(r, rune, root);
    // This frame lets the plugin notice the change. Leaving the match has already run one frame in
    // set_state, so there the count of one also shows that a second frame adds no record.
    r.app.frame();
    ASSERT_EQ(r.ledger().cleaned.size(), 1u) << c.what;
    EXPECT_EQ(r.cleaned_reason(0), c.reason) << c.what;
    // Root and parent are recorded as entity bits, which can still be compared after the entities
    // are gone.
    EXPECT_EQ(*r.ledger().cleaned[0].find("root")->as_u64(), root.to_bits()) << c.what;
    EXPECT_EQ(*r.ledger().cleaned[0].find("parent")->as_u64(), rune.to_bits()) << c.what;
    EXPECT_FALSE(r.w().exists(root)) << c.what;
    // A reattached rune may already have its new row in the ledger at this point, so an empty
    // ledger is not required there.
    EXPECT_TRUE(r.ledger().rows.empty() || c.reattached) << c.what;
    // A PipAttached left on a surviving rune would mark it as having a row when it has none.
    if (r.w().exists(rune) && !c.reattached) {
      EXPECT_FALSE(r.w().has<PipAttached>(rune)) << c.what;
    }
    if (c.reattached) {
      r.app.frame();
      EXPECT_EQ(r.roots().size(), 1u) << c.what << ": the rune gets a fresh row";
    }
  }
}

TEST(RunePips, DisposingAnUnboundRowOrARootWithoutRow) {
  Review r;
  const Entity rune = r.rune(278);
  r.app.frame();
  const Entity root = r.roots().at(0);
  // After a single frame the scene has not been bound yet, which is the state this test needs.
  ASSERT_FALSE(r.ledger().rows.at(root).binding);
  dispose(r.w(), root, "test");
  ASSERT_EQ(r.ledger().cleaned.size(), 1u);
  // An unbound row owns no material, so the record holds null for the handle and still reports
  // everything removed.
  EXPECT_TRUE(r.ledger().cleaned[0].find("owned_handle")->is_null());
  EXPECT_EQ(r.ledger().cleaned[0].find("all_removed")->as_bool(), true);
  EXPECT_FALSE(r.w().has<PipAttached>(rune));
  dispose(r.w(), root, "again");
  EXPECT_EQ(r.ledger().cleaned.size(), 1u) << "a root without a row records nothing";
}

TEST(RunePips, ABoundRowsOwnedMaterialGoesWithIt) {
  Review r;
  r.rune(278);
  r.app.frame();
  const Entity root = r.roots().at(0);
  ASSERT_TRUE(r.until([&] { return r.w().has<RunePipReady>(root); }));
  // The id is read now because the ledger row goes with the disposal. Keeping an id, not a handle,
  // means that the test itself holds no reference to the material.
  const auto owned = r.ledger().rows.at(root).binding->owned_handle.id();
  r.set_state(AppState::Menu);
  // set_state runs one frame, so the disposal has to be complete within the frame that leaves the
  // match.
  ASSERT_EQ(r.ledger().cleaned.size(), 1u);
  EXPECT_EQ(*r.ledger().cleaned[0].find("owned_handle")->as_string(), owned.to_string());
  EXPECT_EQ(r.ledger().cleaned[0].find("all_removed")->as_bool(), true);
  EXPECT_FALSE(r.w().resource<asset::Assets<render::StandardMaterial>>().contains(owned));
}

// A pip root as attach makes it, over a hand-made scene.
Entity hand_made_root(Review& r, asset::Handle<scene::Scene> scene, std::uint8_t repeats = 2,
                      RunePipCandidate candidate = RunePipCandidate::RunePips01) {
  const Entity rune = r.rune(8);
  // Marks the rune as served, so the plugin does not attach a second row beside this one.
  r.w().insert(rune, PipAttached{});
  // The repeats come from the caller and not from the selector of spell 8, which gives 2. This
  // lets a 3-pip candidate be tested on the same rune.
  const RunePip pip{8, 118, repeats, sim::Team::Red, RunePipLayout::Source, candidate};
  const Entity root = r.w().spawn(pip, SceneReady{}, scene::SceneRoot{std::move(scene)}, ecs::ChildOf{rune},
                                  scene::Transform{}, scene::Visibility::Hidden);
  // The observer must be registered before a frame runs, or the scene's ready event could pass
  // without the checks being made.
  ecs::observe(r.w(), root, scene_ready);
  // The row starts unbound, like an attached one whose scene is still loading.
  r.ledger().rows.insert_or_assign(root, LedgerRow{std::nullopt, rune, pip});
  return root;
}

TEST(RunePips, ALoadedCandidateMustPassEveryCheck) {
  using fixtures::Node;
  // This scale and the next lie on either side of the identity tolerance: a deviation of 0.00002
  // is rejected and one of 0.000005 is accepted.
  const scene::Transform scaled = [] {
    scene::Transform t;
    t.scale = Vec3(1.00002f, 1, 1);
    return t;
  }();
  const scene::Transform barely = [] {
    scene::Transform t;
    t.scale = Vec3(1.000005f, 1, 1);
    return t;
  }();
  struct Case {
    const char* what;
    std::vector<Node> nodes;
    std::optional<std::string> error;
    std::uint8_t repeats = 2;
    RunePipCandidate candidate = RunePipCandidate::RunePips01;
  };
  // Child numbers are indices into the same node list, and node 0 is the only root. The required
  // name may sit on a parent of the mesh, and a transform on any of these parents counts as well.
  const Case cases[] = {
      {"sound", {{"FX_RunePips_2_01", {}, {}, true}}, std::nullopt},
      {"named on a parent", {{"FX_RunePips_2_01", {}, {1}}, {"Card", {}, {}, true}}, std::nullopt},
      {"two meshes", {{"FX_RunePips_2_01", {}, {1}, true}, {"B", {}, {}, true}}, "Expected one pip mesh, got 2"},
      {"no mesh", {{"FX_RunePips_2_01"}}, "Expected one pip mesh, got 0"},
      {"a light", {{"FX_RunePips_2_01", {}, {1}, true}, {"Lamp", {}, {}, false, true}}, "Pip candidate must not contain lights"},
      {"a parent scaled 1.00002", {{"Top", scaled, {1}}, {"FX_RunePips_2_01", {}, {}, true}},
       "Pip imported nodes must have identity transforms"},
      {"a parent scaled 1.000005", {{"Top", barely, {1}}, {"FX_RunePips_2_01", {}, {}, true}}, std::nullopt},
      {"misnamed", {{"FX_RunePips_2_02", {}, {}, true}}, "Pip node name must be FX_RunePips_2_01"},
      {"3 pips of the second candidate", {{"FX_RunePips_3_02", {}, {}, true}}, std::nullopt, 3, RunePipCandidate::RunePips02},
  };
  for (const Case& c : cases) {
    Review r;
    const bool second = c.candidate == RunePipCandidate::RunePips02;
    // The row and mask are sound for the case's count and candidate, so an error can come only
    // from the structure of the scene.
    const auto scene = fixtures::pip_scene(r.w(), c.nodes, fixtures::pip_row(c.repeats), fixtures::pip_mask(second));
    const Entity root = hand_made_root(r, scene, c.repeats, c.candidate);
    // Waiting for either outcome lets a wrong result fail at once in the checks below, without
    // using up the time limit.
    ASSERT_TRUE(r.until([&] { return r.w().has<RunePipReady>(root) || r.w().has<RunePipError>(root); })) << c.what;
    if (c.error) {
      ASSERT_TRUE(r.w().has<RunePipError>(root)) << c.what;
      EXPECT_EQ(r.w().get<RunePipError>(root)->message, *c.error) << c.what;
      // The ledger line names the root here, whereas a rune that could not get a row is listed
      // under its own entity.
      EXPECT_EQ(r.ledger().errors, std::vector<std::string>{fmt::format("{}: {}", root, *c.error)}) << c.what;
      EXPECT_EQ(*r.w().get<scene::Visibility>(root), scene::Visibility::Hidden) << c.what;
    } else {
      // As above, the error is read only on failure, when the root must carry one.
      EXPECT_TRUE(r.w().has<RunePipReady>(root)) << c.what << ": " << r.w().get<RunePipError>(root)->message;
    }
  }
}

TEST(RunePips, AFailedLoadIsRejectedAndASecondFailureAddsNothing) {
  Review r;
  // The path names no existing candidate, so the load itself fails and no scene checks are
  // reached.
  auto missing = r.w().resource<asset::AssetServer>().load<scene::Scene>("dev://spell-candidates/none/none.glb#Scene0");
  const Entity root = hand_made_root(r, missing);
  ASSERT_TRUE(r.until([&] { return r.w().has<RunePipError>(root); }));
  EXPECT_EQ(r.w().get<RunePipError>(root)->message, "Pip candidate scene failed to load");
  // Calls fail directly on a root that has already failed; the ledger must keep its single entry.
  fail(r.w(), root, "later");
  EXPECT_EQ(r.ledger().errors.size(), 1u);
}

TEST(RunePips, TheOwnedHandlesOfARuneOrRoot) {
  Review r;
  const Entity rune = r.rune(278);
  r.app.frame();
  const Entity root = r.roots().at(0);
  EXPECT_TRUE(owned_handles_for(r.w(), rune).empty()) << "unbound rows give nothing";
  ASSERT_TRUE(r.until([&] { return r.w().has<RunePipReady>(root); }));
  const auto owned = r.ledger().rows.at(root).binding->owned_handle.id();
  // A rune finds the material through the row attached to it, and a root through its own row; both
  // must give the same single handle.
  for (Entity e : {rune, root}) {
    const auto handles = owned_handles_for(r.w(), e);
    ASSERT_EQ(handles.size(), 1u);
    EXPECT_EQ(handles[0].id(), owned);
  }
  // Without the ledger resource the lookup must return an empty list, not fail on the missing
  // resource.
  r.w().remove_resource<Ledger>();
  EXPECT_TRUE(owned_handles_for(r.w(), rune).empty());
}

TEST(RunePips, TheSelectorTable) {
  struct Case {
    std::uint16_t spell;
    std::optional<PipSelector> selector;
  };
  // Spells 8 and 280 share one selector. Spell 231 has none although its neighbour 230 is listed,
  // so the table cannot be read as ranges.
  const Case cases[] = {{8, PipSelector{118, 2}},   {280, PipSelector{118, 2}}, {277, PipSelector{115, 1}},
                        {278, PipSelector{119, 2}}, {279, PipSelector{117, 3}}, {282, PipSelector{116, 1}},
                        {274, PipSelector{113, 2}}, {9, std::nullopt},          {231, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(pip_selector(c.spell), c.selector) << c.spell;
  EXPECT_EQ(pip_scene_path(RunePipCandidate::RunePips02, 2), "dev://spell-candidates/rune-pips-02/rune-pips-2.glb#Scene0");
}

}  // namespace
}  // namespace brindlemar::client::rune_pips
