// The lab in the assembled program (headless, manual time): the base fixture and its closing line,
// the plugin's registration and order, refusals that stop before a review exists, and re-entry.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "client/base/app_state.hpp"
#include "client/avatars/avatar_visual.hpp"
#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/local_bleeding.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/dev/spell_lab/named_wall_recast/sequence.hpp"
#include "client/dev/warm_spell_lab/warm_corridor.hpp"
#include "client/dev/spell_lab/plugin.hpp"
#include "client/dev/spell_lab/protection.hpp"
#include "client/dev/spell_lab/resources.hpp"
#include "client/dev/spell_lab/tests/lab_world.hpp"
#include "client/testing/match_app.hpp"
#include "engine/app/state.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/render_records/material.hpp"

#include "client/dev/spell_lab/translucency/review.hpp"
#include "client/effects/vfx/authored_review.hpp"

namespace brindlemar::client::spell_lab {
namespace {

using namespace engine;
using client::test_support::MatchApp;
using client::test_support::Vars;

// Builds the whole game from a command line and environment variables, steps frames until the lab
// has set itself up, then inspects entities, resources, log lines and system order. The DummyPost
// resource is the sign that set-up is done, and the waiting loops test for it. MatchApp serves
// runs that should start; stopped_run() serves refusals, catching the stop as an exception and
// handing back the app so that a test can see what had been created by then. Schedule tests read
// the computed order and need no frames.
std::size_t dummies(ecs::World& w) { return ecs::query<ecs::Entity, ecs::With<TargetDummy>>(w).count(); }
// Counts the players that are not dummies: 1 means the caster alone, 4 the caster and the three
// bodies of the translucency fixture.
std::size_t others(ecs::World& w) {
  return ecs::query<ecs::Entity, ecs::With<sim::Player>, ecs::Without<TargetDummy>>(w).count();
}

// Frames until the fixture exists (or the app asked to exit).
bool settle(MatchApp& m, int frames = 240) {
  // Bounded, so that a fixture that never appears gives false instead of an endless loop. Callers
  // assert on the result before they touch the fixture.
  for (int i = 0; i < frames && !m.w().contains_resource<DummyPost>(); ++i) m.app->update();
  return m.w().contains_resource<DummyPost>();
}

// The run's stop message, if it stopped, and the app as the stop left it.
// `quick` skips the warm-up and the countdown (a run whose environment must stay exact keeps them).
std::pair<std::optional<std::string>, std::unique_ptr<app::App>> stopped_run(std::vector<std::string> argv, Vars env,
                                                                             bool quick = true) {
  // Has to live as long as the build and the updates below: while it is in scope, a stop arrives
  // as the Stopped exception.
  test_support::CatchStops stops;
  if (quick) {
    // try_emplace leaves a value alone that the caller has already set, so a test can still choose
    // its own warm-up or countdown.
    env.try_emplace("BRINDLEMAR_PIPELINE_WARMUP", "0");
    env.try_emplace("BRINDLEMAR_COUNTDOWN", "0");
  }
  auto built = build_app(client::test_support::args_of(std::move(argv)), client::test_support::headless_defaults(),
                         std::nullopt, Env(std::move(env)), *developer_tools());
  // A refusal during the build comes back as an error value and not as an exception. There is no
  // app then, so callers must check the pointer.
  if (!built) return {built.error().message, nullptr};
  std::unique_ptr<app::App> game = std::move(*built);
  // One fixed step per update whatever the real time, so 240 updates cover the same game time on a
  // slow machine as on a fast one.
  game->insert_resource(app::TimeUpdateStrategy::manual(app::kFixedStepNs));
  try {
    for (int i = 0; i < 240 && !game->world().contains_resource<DummyPost>(); ++i) game->update();
  } catch (const test_support::Stopped& s) {
    return {s.message, std::move(game)};
  }
  // No message means that no stop came. That includes a run whose 240 frames ended without a
  // fixture, so a test that needs one has to check for it.
  return {std::nullopt, std::move(game)};
}

// One row of a query over the dummies. Fields names the component types in the order of the
// members below, and the two lists must change together. Apart from the entity, the members refer
// to the live components and are not copies.
struct DummyRow {
  using Fields = ecs::Fields<ecs::Entity, const sim::Team&, const sim::ClassKind&, const sim::Level&,
                             const sim::Health&, const scene::Transform&, const AvatarVisual&>;
  ecs::Entity entity;
  const sim::Team& team;
  const sim::ClassKind& class_kind;
  const sim::Level& level;
  const sim::Health& health;
  const scene::Transform& transform;
  const AvatarVisual& visual;
};

TEST(LabSetup, PlainWizardLabParksABlueCapsuleFourteenOut) {
  client::test_support::LogCapture log;
  MatchApp m({"--spell-lab", "wizard"});
  ASSERT_TRUE(m.app);
  ASSERT_TRUE(settle(m));
  ASSERT_EQ(dummies(m.w()), 1u);
  auto d = *ecs::query<DummyRow, ecs::With<TargetDummy>>(m.w()).single();
  EXPECT_EQ(d.team, sim::Team::Blue);
  EXPECT_EQ(d.class_kind, sim::ClassKind::Wizard);
  // The dummy has a level of its own: 1 here, while the 25 in the closing line is the level of the
  // lab's Wizard.
  EXPECT_EQ(d.level.value, 1);
  EXPECT_FLOAT_EQ(d.health.max, 19.0f);
  // The caster stands at x = -7, and -7 + 14 = 7.
  EXPECT_FLOAT_EQ(d.transform.translation.x, 7.0f);
  EXPECT_FLOAT_EQ(d.transform.translation.z, 0.0f);
  EXPECT_EQ(m.w().get<render::Mesh3d>(d.visual.model) != nullptr, true);  // a capsule, not an avatar
  EXPECT_EQ(others(m.w()), 1u);
  const auto closing = client::test_support::logged(log, "info", "spell-lab: Wizard at level 25, dummy parked");
  // Asserted, not just expected, because closing[0] is read next.
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_EQ(closing[0], "spell-lab: Wizard at level 25, dummy parked 14 m out — cycling slots every 3.5 s");
}

TEST(LabSetup, TuningVariablesShapeTheFixture) {
  client::test_support::LogCapture log;
  // The cast rate has a blank on either side and must still read as 12. The corridor switch,
  // tested further down, takes no such liberty.
  MatchApp m({"--spell-lab", "wizard"}, Vars{{"BRINDLEMAR_LAB_TEAM", "none"},
                                             {"BRINDLEMAR_LAB_VISION", "2"},
                                             {"BRINDLEMAR_LAB_DUMMY_HP", "500"},
                                             {"BRINDLEMAR_LAB_CAST_RATE", " 12 "},
                                             {"BRINDLEMAR_LAB_DUMMY_DISTANCE", "1.5"}});
  ASSERT_TRUE(settle(m));
  auto caster = ecs::query<ecs::Entity, ecs::With<LocalPlayer>>(m.w()).single();
  ASSERT_TRUE(caster);
  // Team "none" means that the component is absent, not that it holds some neutral value. The
  // dummy stays Blue regardless.
  EXPECT_EQ(m.w().get<sim::Team>(*caster), nullptr);
  const auto& effects = m.w().get<sim::StatusEffects>(*caster)->active;
  ASSERT_EQ(effects.size(), 1u);
  EXPECT_EQ(effects[0].effect, sim::StatusEffect(sim::StatusEffect::TunnelVision{2}));
  EXPECT_EQ(effects[0].remaining, 10.0f);
  auto d = *ecs::query<DummyRow, ecs::With<TargetDummy>>(m.w()).single();
  EXPECT_EQ(d.team, sim::Team::Blue);
  EXPECT_EQ(d.health.max, 500.0f);  // as set up; the simulation's pool refresh takes it back to 19
  // The distance counts from the caster: -7 + 1.5 = -5.5.
  EXPECT_FLOAT_EQ(d.transform.translation.x, -5.5f);
  EXPECT_EQ(m.w().resource<LabClock>().cast_rate, 12u);
  EXPECT_EQ(client::test_support::logged(log, "info", "spell-lab: local tunnel-vision preview tier 2, 10 seconds").size(),
            1u);
}

TEST(LabSetup, LeavingAndReenteringBuildsAFreshFixture) {
  MatchApp m({"--spell-lab", "wizard"});
  ASSERT_TRUE(settle(m));
  // Setting NextState only asks for the change; the update that follows carries it out.
  m.w().resource<app::NextState<AppState>>().set(AppState::Menu);
  m.app->update();
  // This has to be gone before re-entry: settle() waits for DummyPost, and one left over would
  // make it return at once without a new fixture.
  EXPECT_FALSE(m.w().contains_resource<DummyPost>());
  EXPECT_FALSE(m.w().contains_resource<LabClock>());
  m.w().resource<app::NextState<AppState>>().set(AppState::InGame);
  ASSERT_TRUE(settle(m));
  // Exactly one, so the first match's dummy has not stayed beside the new one.
  EXPECT_EQ(dummies(m.w()), 1u);
}

// Index of the first system whose name contains `part`.
std::size_t at(const std::vector<std::string>& order, std::string_view part) {
  for (std::size_t i = 0; i < order.size(); ++i)
    if (order[i].find(part) != std::string::npos) return i;
  // The size returned below can satisfy a later "less than" check, so this recorded failure is
  // what makes a missing system show up.
  ADD_FAILURE() << "no system " << part;
  return order.size();
}

TEST(LabSchedule, TheLabChainRunsInItsOrder) {
  MatchApp m({"--spell-lab", "wizard"});
  const auto pre = m.app->schedule(app::PreUpdate).order();
  // Matched as parts of the full system names, the first hit counting, so each entry must be
  // specific enough to find its own system. A system added to the lab's chain belongs here at its
  // place.
  const char* chain[] = {"spell_lab::auto_cast",          "drive_local_bleeding_review", "auto_protection_cast",
                         "prepare_support_lab",           "move_protection_target",      "move_lifecycle_target",
                         "steer_at_dummy",                "drive_healer_matrix",         "hold_dummy_on_post",
                         "log_healing",
                         "log_wall_review",               "log_protection_review"};
  // Comparing neighbours is enough: if each of the twelve comes before the next, eleven checks
  // prove the whole order.
  for (std::size_t i = 1; i < std::size(chain); ++i) EXPECT_LT(at(pre, chain[i - 1]), at(pre, chain[i])) << chain[i];
  const auto post = m.app->schedule(app::PostUpdate).order();
  // The camera must move before transforms are propagated, or its global transform would lag a
  // frame behind the position set here.
  EXPECT_LT(at(post, "track_projectile_camera"), at(post, "propagate_transforms"));
}

TEST(LabSchedule, TheNamedCaptureSystemsStandInTheirPlaces) {
  engine::asset::test_support::TempDir dir;
  MatchApp m({"--spell-lab", "wizard"}, Vars{{"BRINDLEMAR_LAB_WARM_CORRIDOR", "1"},
                                             {"BRINDLEMAR_LAB_NAMED_SHOT_DIR", dir.path().string()},
                                             {"BRINDLEMAR_LAB_SPELL", "firebolt"}});
  const auto pre = m.app->schedule(app::PreUpdate).order();
  EXPECT_LT(at(pre, "spell_lab::auto_cast"), at(pre, "named_wall_recast::drive"));
  EXPECT_LT(at(pre, "named_wall_recast::drive"), at(pre, "steer_at_dummy"));
  const auto post = m.app->schedule(app::PostUpdate).order();
  // The capture stands on the other side of propagation from the camera tracking, so it runs when
  // the frame's global transforms are in place.
  EXPECT_LT(at(post, "propagate_transforms"), at(post, "capture_named_spell"));
  const auto update = m.app->schedule(app::Update).order();
  EXPECT_LT(at(update, "setup_lab"), at(update, "warm_corridor::setup"));
}

TEST(LabSchedule, BuffDummySwitchMustBeExactlyOne) {
  // "true" must simply leave the system out, without a stop, and "1" must add it.
  for (const auto& [value, registered] : {std::pair{"true", false}, std::pair{"1", true}}) {
    MatchApp m({"--spell-lab", "wizard"}, Vars{{"BRINDLEMAR_LAB_BUFF_DUMMY", value}});
    const auto pre = m.app->schedule(app::PreUpdate).order();
    // Searched directly and not with at(), which records a failure for a missing name; for "true"
    // the missing name is the right answer.
    const bool found =
        std::any_of(pre.begin(), pre.end(), [](const std::string& s) { return s.find("mirror_self_buff") != std::string::npos; });
    EXPECT_EQ(found, registered) << value;
  }
}

TEST(LabSchedule, WarmCorridorSwitchOtherThanOneStops) {
  test_support::CatchStops stops;
  // A bare App is enough, since the switch is checked while the plugin builds and no frame has to
  // run.
  app::App app;
  try {
    SpellLabPlugin{Env(Vars{{"BRINDLEMAR_LAB_WARM_CORRIDOR", "0"}})}.build(app);
    // Reached only when build() returns, which means that the value was let through.
    ADD_FAILURE() << "0 was accepted";
  } catch (const test_support::Stopped& s) {
    EXPECT_EQ(s.message, "warm corridor flag must be exactly 1");
  }
}

TEST(LabSetup, StaleProtectionCaptureStopsBeforeTheReviewExists) {
  engine::asset::test_support::TempDir dir;
  // The name is that of one of the run's captures. Three letters are no PNG, so it is the file's
  // presence that is refused, whatever it holds.
  std::ofstream(dir.path() / "03-three-elements.png") << "old";
  const auto [stopped, app] = stopped_run(
      {"--spell-lab", "healer"},
      Vars{{"BRINDLEMAR_LAB_PROTECTION", "1"}, {"BRINDLEMAR_LAB_PROTECTION_SHOT_DIR", dir.path().string()}});
  EXPECT_EQ(stopped, "protection capture paths must be fresh; old screenshots cannot satisfy this run");
  ASSERT_TRUE(app);
  // The stop comes before the resource is inserted, so a refused run leaves no half-started review
  // behind.
  EXPECT_FALSE(app->world().contains_resource<ProtectionSequence>());
}

TEST(LabSetup, HealerMatrixEvidenceMustBeFresh) {
  struct Case {
    const char* name;
    const char* stale;  // a file of the run already in the directory
    // Whether the directory variable is passed at all. The folder itself is created in every case.
    bool directory;
    // Adds the soft fade and support fidelity variables, which turn on the support review inside
    // the matrix.
    bool sidecar;
    // nullopt means that the run is expected to get through.
    std::optional<std::string> stopped;
  };
  // The same stale support capture appears twice: it stops the run with the sidecar and is ignored
  // without it, so those paths are checked only when the sidecar is on.
  for (const Case& c : {
           Case{"no directory named", nullptr, false, false, "Healer matrix requires fresh screenshot directory"},
           Case{"an old capture", "07-offscreen.png", true, false, "Healer matrix evidence paths must be fresh"},
           Case{"an old result", "review-result.json", true, false, "Healer matrix evidence paths must be fresh"},
           Case{"an old support capture", "support-01-bless-body.png", true, true,
                "Support matrix sidecar evidence paths must be fresh"},
           Case{"an old support capture without the sidecar", "support-01-bless-body.png", true, false, std::nullopt},
           Case{"a fresh directory with the sidecar", nullptr, true, true, std::nullopt},
       }) {
    SCOPED_TRACE(c.name);
    engine::asset::test_support::TempDir dir;
    const auto shots = dir.path() / "shots";
    std::filesystem::create_directories(shots);
    if (c.stale) std::ofstream(shots / c.stale) << "old";
    Vars env{{"BRINDLEMAR_LAB_PROTECTION", "1"}, {"BRINDLEMAR_HEALER_SIGHT_REVIEW", "1"},
             {"BRINDLEMAR_HEALER_SIGHT_MATRIX", "1"}};
    if (c.directory) env.emplace("BRINDLEMAR_HEALER_MATRIX_SHOT_DIR", shots.string());
    if (c.sidecar) {
      env.emplace("BRINDLEMAR_LAB_SOFT_FADE", "1");
      env.emplace("BRINDLEMAR_LAB_SUPPORT_FIDELITY", "dimmer");
    }
    // `quick` is off for the sidecar cases, so their environment reaches the app with just the
    // variables listed above.
    const auto [stopped, app] = stopped_run({"--spell-lab", "healer", "--map", "temple"}, env, !c.sidecar);
    EXPECT_EQ(stopped, c.stopped);
    ASSERT_TRUE(app);
    const auto* matrix = app->world().resource_ptr<HealerMatrix>();
    // The matrix exists exactly when nothing stopped the run.
    EXPECT_EQ(matrix != nullptr, !c.stopped);
    // Absent in the accepted cases too: the matrix takes the place of the plain protection review,
    // although the protection variable is set.
    EXPECT_FALSE(app->world().contains_resource<ProtectionSequence>());
    if (!matrix) continue;
    EXPECT_EQ(matrix->dir, shots);
    EXPECT_EQ(matrix->support_review.has_value(), c.sidecar);
    if (c.sidecar) EXPECT_EQ(matrix->support_review->profile, "dimmer");
  }
}

TEST(LabSetup, EmptyProtectionDirectoryIsAccepted) {
  engine::asset::test_support::TempDir dir;
  MatchApp m({"--spell-lab", "healer"},
             Vars{{"BRINDLEMAR_LAB_PROTECTION", "1"}, {"BRINDLEMAR_LAB_PROTECTION_SHOT_DIR", dir.path().string()}});
  ASSERT_TRUE(settle(m));
  const auto& sequence = m.w().resource<ProtectionSequence>();
  EXPECT_EQ(sequence.shot_dir, dir.path());
  auto dummy = ecs::query<DummyRow, ecs::With<TargetDummy>>(m.w()).single();
  ASSERT_TRUE(dummy);
  // The protection target stands 4.8 from the caster at x = -7, much closer than the plain lab's
  // 14.
  EXPECT_FLOAT_EQ(dummy->transform.translation.x, -7.0f + 4.8f);
}

TEST(LabSetup, BleedingWithoutDirectoryHasNoDirectory) {
  MatchApp m({"--spell-lab", "healer"}, Vars{{"BRINDLEMAR_LAB_LOCAL_BLEEDING", "1"}});
  ASSERT_TRUE(settle(m));
  const auto& review = m.w().resource<LocalBleedingReview>();
  // An unset directory variable must give an empty optional, not an empty path.
  EXPECT_FALSE(review.shot_dir);
  auto enemy = ecs::query<DummyRow, ecs::With<TargetDummy>>(m.w()).single();
  ASSERT_TRUE(enemy);
  EXPECT_EQ(enemy->class_kind, sim::ClassKind::Healer);
  EXPECT_EQ(enemy->level.value, 25);
  // The enemy gets the health of its own class and level, far from the 19 of the plain level 1
  // Wizard dummy. The tolerance covers float rounding.
  EXPECT_NEAR(enemy->health.max, 171.6f, 1e-3f);
  // Compared with the player's team and not with a fixed colour, since what matters is that the
  // two are enemies.
  EXPECT_NE(enemy->team, *m.w().get<sim::Team>(review.player));
}

TEST(LabSetup, LockedNamedSpellWarnsThenTrackingStops) {
  client::test_support::LogCapture log;
  // The unknown name alone brings only a warning. It is projectile tracking, which cannot do
  // without a spell, that turns it into a stop, and the test wants to see both.
  const auto stopped = stopped_run({"--spell-lab", "wizard", "--level", "1"},
                                   Vars{{"BRINDLEMAR_LAB_TRACK_PROJECTILE", "1"}, {"BRINDLEMAR_LAB_SPELL", "no_such_spell"}})
                           .first;
  EXPECT_EQ(stopped, "focused review requires an unlocked named spell");
  EXPECT_EQ(client::test_support::logged(log, "warning", "spell-lab: \"no_such_spell\" is not unlocked for Wizard at level 1").size(), 1u);
}

TEST(LabSetup, NamedCaptureLocksItsSpellAndAWallBringsTheRecast) {
  engine::asset::test_support::TempDir dir;
  MatchApp m({"--spell-lab", "wizard"},
             Vars{{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", (dir.path() / "fresh").string()}, {"BRINDLEMAR_LAB_SPELL", "ice_wall"}});
  ASSERT_TRUE(settle(m));
  const auto& capture = m.w().resource<NamedSpellCapture>();
  EXPECT_EQ(capture.spell_id, "ice_wall");
  EXPECT_EQ(capture.slot, 13u);
  EXPECT_TRUE(capture.authored_scene);
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "fresh"));
  // The wall is at slot 13 and its dismissal at 14. The recast sequence and the lab clock each
  // hold both numbers, so the checks below make sure that they agree.
  const auto& sequence = m.w().resource<named_wall_recast::Sequence>();
  EXPECT_EQ(sequence.wall_slot, 13u);
  EXPECT_EQ(sequence.dismiss_slot, 14u);
  EXPECT_EQ(m.w().resource<LabClock>().locked_slot, 13u);
  EXPECT_EQ(m.w().resource<LabClock>().dismiss_slot, 14u);
}

TEST(LabSetup, NamedCaptureRefusals) {
  engine::asset::test_support::TempDir dir;
  // Only this directory holds an old file. The other cases use `empty`, so their refusals cannot
  // come from the freshness check.
  std::ofstream(dir.path() / "events.jsonl") << "{}\n";
  engine::asset::test_support::TempDir empty;
  struct Case {
    const char* name;
    Vars env;
    std::vector<std::string> argv;
    std::string message;
    bool before_capture = true;  // the corridor is built only once the capture exists
  };
  // Taken from the corridor's own constant, so this case follows the wording there; the other
  // messages are spelled out.
  const std::string warm_refusal = warm_corridor::kValidateRefusal;
  const Case cases[] = {
      {"a directory holding a file of the run",
       {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", dir.path().string()}, {"BRINDLEMAR_LAB_SPELL", "firebolt"}},
       {"--spell-lab", "wizard"},
       "Named capture evidence paths must be fresh"},
      {"no named spell", {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", empty.path().string()}}, {"--spell-lab", "wizard"},
       "named capture requires an unlocked BRINDLEMAR_LAB_SPELL"},
      {"the warm corridor off the Demo arena",
       {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", empty.path().string()}, {"BRINDLEMAR_LAB_SPELL", "firebolt"},
        {"BRINDLEMAR_LAB_WARM_CORRIDOR", "1"}},
       {"--spell-lab", "wizard", "--map", "keep"},
       "warm corridor is Demo-only", false},
      {"the warm corridor with the wall review",
       {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", empty.path().string()}, {"BRINDLEMAR_LAB_SPELL", "ice_wall"},
        {"BRINDLEMAR_LAB_WARM_CORRIDOR", "1"}, {"BRINDLEMAR_LAB_WALL", "1"}},
       {"--spell-lab", "wizard"},
       warm_refusal},
  };
  for (const Case& c : cases) {
    const auto [stopped, app] = stopped_run(c.argv, c.env);
    EXPECT_EQ(stopped, c.message) << c.name;
    // `app` is null when the build itself was refused. Otherwise the capture must be missing,
    // except in the Demo-only case: its stop comes from the corridor, after the capture was
    // inserted, so before_capture is false and the resource must be there.
    if (app) EXPECT_EQ(app->world().contains_resource<NamedSpellCapture>(), !c.before_capture) << c.name;
  }
}

TEST(LabSchedule, WarmCorridorSwitchMustBeExactlyOne) {
  test_support::CatchStops stops;
  // Near misses: a leading zero, a trailing blank and a word. The text is compared as it stands,
  // neither trimmed nor read as a number.
  for (const char* value : {"01", "1 ", "true"}) {
    // A new App for each value, because the stop leaves build() partway through.
    app::App app;
    try {
      SpellLabPlugin{Env(Vars{{"BRINDLEMAR_LAB_WARM_CORRIDOR", value}})}.build(app);
      ADD_FAILURE() << value << " was accepted";
    } catch (const test_support::Stopped& s) {
      EXPECT_EQ(s.message, "warm corridor flag must be exactly 1") << value;
    }
  }
}

TEST(LabSetup, TheWarmCorridorIsBuiltOnceAndGoesWithTheMatch) {
  engine::asset::test_support::TempDir dir;
  MatchApp m({"--spell-lab", "wizard"}, Vars{{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", dir.path().string()},
                                             {"BRINDLEMAR_LAB_SPELL", "firebolt"},
                                             {"BRINDLEMAR_LAB_WARM_CORRIDOR", "1"}});
  ASSERT_TRUE(settle(m));
  // The corridor is set up after the lab itself, so it gets a few more frames before its resource
  // is expected.
  for (int i = 0; i < 3; ++i) m.app->update();
  ASSERT_TRUE(m.w().contains_resource<warm_corridor::Fixture>());
  const auto& fixture = m.w().resource<warm_corridor::Fixture>();
  // The floor must show the corridor's warm material, not merely have one stored in the fixture.
  EXPECT_EQ(m.w().get<render::MeshMaterial3d<>>(fixture.floor)->handle, fixture.warm_floor_material);
  EXPECT_EQ(fixture.torches.size(), 10u);
  for (const auto& torch : fixture.torches) EXPECT_TRUE(m.w().has<render::PointLight>(torch.entity));
  // Copied out now, because the fixture it is read from is gone once the match is left.
  const ecs::Entity piece = fixture.boxes[0].entity;
  m.w().resource<app::NextState<AppState>>().set(AppState::Menu);
  m.app->update();
  EXPECT_FALSE(m.w().contains_resource<warm_corridor::Fixture>());
  // Dropping the resource alone would leave its entities in the world, so one of the boxes is
  // checked as well.
  EXPECT_FALSE(m.w().exists(piece));
}

}  // namespace
}  // namespace brindlemar::client::spell_lab

namespace brindlemar::client::spell_lab {
namespace {

// The assembled lab with a translucency request; the environment the set-up reads is exactly `vars`.
std::unique_ptr<MatchApp> translucency_app(const char* spell_lab, Vars vars) {
  // `vars` is used twice: passed to MatchApp, and copied into the lambda that inserts it as the
  // Env resource. The copy keeps the lambda independent of this function's parameter.
  return std::make_unique<MatchApp>(std::vector<std::string>{"--spell-lab", spell_lab}, vars,
                                    [vars](app::App& a) { a.insert_resource(Env(vars)); });
}

TEST(LabSetup, TranslucencyFixtureReplacesTheDummy) {
  engine::asset::test_support::TempDir parent;
  const auto dir = parent.path() / "shots";
  struct Case {
    const char* spell_lab;
    Vars vars;
    translucency::Mode mode;
    // Expected number of scene models: 3 for the crowd, 6 for the children.
    std::size_t scenes;
    // Where the review's target must stand. Only x and z are compared.
    Vec3 third;
  };
  const Case cases[] = {
      {"healer",
       {{"BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "crowd"}, {"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", dir.string()},
        {"BRINDLEMAR_LAB_SOFT_FADE", "1"}, {"BRINDLEMAR_LAB_SUPPORT_FIDELITY", "soft"}},
       translucency::Mode::Crowd, 3, Vec3(4.0f, 0, 0.0f)},
      {"wizard",
       {{"BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "children"}, {"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", dir.string()}},
       translucency::Mode::Children, 6, Vec3(20.0f, 0, 8.0f)},
  };
  for (const Case& c : cases) {
    // Both cases use the same path, so the directory of the first is removed and the second run
    // has to create it anew.
    std::filesystem::remove_all(dir);
    auto m = translucency_app(c.spell_lab, c.vars);
    ASSERT_TRUE(settle(*m)) << c.spell_lab;
    ecs::World& w = m->w();
    EXPECT_TRUE(std::filesystem::is_directory(dir));
    // This fixture has no TargetDummy, yet it still provides the DummyPost that settle() waits
    // for.
    EXPECT_EQ(dummies(w), 0u);
    const auto& review = w.resource<translucency::Review>();
    EXPECT_EQ(review.mode, c.mode);
    EXPECT_EQ(review.scene_models.size(), c.scenes);
    // The lists already have one entry for each step and each stage of the mode when set-up ends.
    EXPECT_EQ(review.casts.size(), translucency::step_count(c.mode));
    EXPECT_EQ(review.saved.size(), translucency::stages(c.mode).size());
    const auto* at = w.get<scene::Transform>(review.caster);
    ASSERT_TRUE(at);
    EXPECT_FLOAT_EQ(at->translation.x, -7.0f);
    const sim::Team team = *w.get<sim::Team>(review.caster);
    // Friends must be on the caster's team and the target must not. The caster's team is read from
    // the world, so either colour will do.
    for (ecs::Entity f : review.friends) EXPECT_EQ(*w.get<sim::Team>(f), team);
    EXPECT_NE(*w.get<sim::Team>(review.target), team);
    // 4.8 from the caster at x = -7, the same distance as the protection review's target.
    EXPECT_FLOAT_EQ(w.get<scene::Transform>(review.friends[0])->translation.x, -2.2f);
    EXPECT_FLOAT_EQ(w.get<scene::Transform>(review.target)->translation.x, c.third.x);
    EXPECT_FLOAT_EQ(w.get<scene::Transform>(review.target)->translation.z, c.third.z);
    EXPECT_EQ(w.get<sim::Health>(review.target)->max, 19.0f);
    EXPECT_EQ(others(w), 4u);  // the caster and the three bodies
    EXPECT_TRUE(w.contains_resource<vfx::AuthoredScenesReview>());
  }
}

TEST(LabSetup, TranslucencyRefusalAbortsWithoutAFixture) {
  engine::asset::test_support::TempDir parent;
  // "crowds" is one letter away from the valid "crowd", so a loose match on the start of the word
  // would let it through.
  auto m = translucency_app("healer", {{"BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "crowds"},
                                       {"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", (parent.path() / "x").string()}});
  ecs::MessageCursor cursor;
  bool exited = false;
  // This refusal arrives as an AppExit message with code 1 and not as a stop, so the loop polls
  // for up to 60 frames. The cursor lives outside the loop, so each pass reads only new messages.
  for (int i = 0; i < 60 && !exited; ++i) {
    m->app->update();
    if (auto* exits = m->w().messages<app::AppExit>())
      for (const auto& e : exits->read(cursor)) exited = exited || e.code == 1;
  }
  EXPECT_TRUE(exited);
  EXPECT_FALSE(m->w().contains_resource<DummyPost>());
  EXPECT_FALSE(m->w().contains_resource<translucency::Review>());
  // The directory must not have been created either, so a refused run leaves nothing on disk that
  // a later one could trip over.
  EXPECT_FALSE(std::filesystem::exists(parent.path() / "x"));
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
