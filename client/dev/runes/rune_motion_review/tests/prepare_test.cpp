// The rune motion review's per-frame scene work on a bare world: the split floor and the target, the
// caster's positions, the deadline, the texts it carries into the failure, the ready-glyph lineage,
// clearing the target and the orbiting camera.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "client/base/app_state.hpp"
#include "client/camera/camera.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/evidence/capture_clock.hpp"
#include "client/dev/runes/rune_motion_review/prepare.hpp"
#include "client/dev/runes/rune_motion_review/review.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/state.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"
#include "engine/scene/transform.hpp"
#include "sim/components.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_motion_review {
namespace {

using namespace engine;
using ecs::Entity;
namespace json = core::json;

// Runs prepare_step on a world that has only a local player, a player camera and empty asset
// stores, and checks what each step does to the scene and to the Review. The Review is a member
// that carries state from step to step. The first step builds the fixture, so most tests call
// step(1.0), then change the Review or spawn something to stand for the simulation, and step
// again. The capture clock test instead moves the Review into the world, where
// capture_before_trigger and now() look for it.
struct Stage {
  ecs::World w;
  Entity player, camera;
  Review review;
  explicit Stage(std::uint64_t runes = 1) {
    w.insert_resource(asset::Assets<render::Mesh>{});
    w.insert_resource(asset::Assets<render::StandardMaterial>{});
    // Away from every position the fixture uses, so a check on the player's place proves that the
    // step moved it.
    player = w.spawn(LocalPlayer{}, scene::Transform::from_xyz(7, 7, 7));
    camera = w.spawn(PlayerCamera{}, scene::Transform{});
    review.rune_count = runes;
    review.mode = runes == 2 ? "overlap" : "single";
  }
  // Gives both clocks the same reading; tests that need them apart call prepare_step directly.
  void step(double now) { prepare_step(w, review, Now::real_only(now)); }
  Vec3 at(Entity e) { return w.get<scene::Transform>(e)->translation; }
  // A ready glyph of the review's rune under a rune of `owner`.
  Entity ready_glyph(Entity owner) {
    // The owner sits on the rune and not on the glyph, so whose glyph it is can only be found
    // through the parent.
    const Entity rune = w.spawn(sim::PlacedRune{.owner = owner, .reference_spell = kReferenceSpell, .spell = kSlot},
                                scene::Transform::from_xyz(0, 0, 1));
    w.spawn(rune_visuals::RuneGlyph{kReferenceSpell, "explosion", "rune-fidelity-02"}, rune_visuals::RuneGlyphReady{},
            ecs::ChildOf{rune});
    // The rune is returned, not the glyph hanging under it.
    return rune;
  }
};

TEST(RuneMotionFixture, SixteenBySixteenTilesSplitIntoADarkAndALightCheckerboard) {
  Stage s;
  s.step(1.0);
  const auto& materials = s.w.resource<asset::Assets<render::StandardMaterial>>();
  const float greys[] = {0.025f, 0.08f, 0.65f, 0.9f};
  std::map<std::pair<int, int>, int> tiles;
  for (auto [mesh, material, transform] :
       ecs::query<const render::Mesh3d&, const scene::MeshMaterial3d&, const scene::Transform&,
                  ecs::With<app::StateScoped<AppState>>>(s.w)) {
    // Turns a tile's centre back into its index. Centres start at x = -1.875 and z = -0.875 and
    // lie 0.25 apart, so x = 1.875 is index 15. Rounding takes up the float error.
    const int i = static_cast<int>(std::lround((transform.translation.x + 1.875f) / 0.25f));
    const int j = static_cast<int>(std::lround((transform.translation.z + 0.875f) / 0.25f));
    EXPECT_FLOAT_EQ(transform.translation.y, 0.004f);
    const render::StandardMaterial* m = materials.get(material.handle);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->unlit);
    // The half of the floor picks the dark or the light pair and the parity picks the shade within
    // it. Tile (0, 1) gives level 0, grey 0.025; tile (8, 0) gives 2 + 1 = 3, grey 0.9.
    const int level = 2 * (i >= 8 ? 1 : 0) + ((i + j) % 2 == 0 ? 1 : 0);
    EXPECT_EQ(m->base_color, render::Color::srgba(greys[level], greys[level], greys[level], 1.0f)) << i << "," << j;
    ++tiles[{i, j}];
  }
  // 256 different cells, each counted once below, leave no room for two tiles on the same spot.
  ASSERT_EQ(tiles.size(), 256u);
  for (const auto& [ij, n] : tiles) EXPECT_EQ(n, 1) << ij.first << "," << ij.second;
  EXPECT_EQ(tiles.begin()->first, (std::pair{0, 0}));
  EXPECT_EQ(tiles.rbegin()->first, (std::pair{15, 15}));
}

TEST(RuneMotionFixture, TheTargetIsABlueWizardAtFullPools) {
  Stage s;
  EXPECT_FALSE(s.review.target);
  s.step(1.5);
  ASSERT_TRUE(s.review.target);
  EXPECT_EQ(s.review.player, s.player);
  EXPECT_EQ(s.review.fixture_started_at, 1.5);
  const Entity target = *s.review.target;
  EXPECT_EQ(*s.w.get<sim::Team>(target), sim::Team::Blue);
  EXPECT_EQ(*s.w.get<sim::ClassKind>(target), sim::ClassKind::Wizard);
  const auto& health = *s.w.get<sim::Health>(target);
  EXPECT_EQ(health.current, health.max);
  EXPECT_EQ(s.w.get<sim::Fatigue>(target)->value, 100.0f);
  EXPECT_EQ(s.at(target), Vec3(0.0f, 1.0f, -1.0f));
  const auto* kids = s.w.get<ecs::Children>(target);
  ASSERT_TRUE(kids);
  // Asserted rather than expected, because the next line reads the first child.
  ASSERT_EQ(kids->size(), 1u);
  EXPECT_TRUE(s.w.has<render::Mesh3d>((*kids)[0])) << "the capsule hangs under the target";
  EXPECT_EQ(s.w.resource<SelectedSpell>().value, kSlot);
  EXPECT_TRUE(s.w.has<SpellSelectionInitialized>(s.player));

  // A second target would mean the fixture was built again; later steps have to find the first one
  // through the Review.
  s.step(1.6);
  EXPECT_EQ(s.review.target, target) << "the fixture is built once";
}

TEST(RuneMotionFixture, TheCasterStandsByModeAndOnlyOverlapShiftsForItsSecondRune) {
  struct Case {
    std::uint64_t runes;
    float start, after_first_cast;
  };
  // In overlap mode the caster starts at -0.18 and moves to 0.18, which puts its two casting
  // places 0.36 apart. A single rune needs no shift.
  for (const Case c : {Case{1, 0.0f, 0.0f}, Case{2, -0.18f, 0.18f}}) {
    SCOPED_TRACE(c.runes);
    Stage s(c.runes);
    s.step(1.0);
    EXPECT_EQ(s.at(s.player), Vec3(c.start, 1.0f, 3.0f));
    // casts_fired only says that a cast was asked for. The caster has to hold its place until the
    // cast itself is in the casts list, or it would move away between the request and the cast.
    s.review.casts_fired = 1;
    s.step(1.1);
    EXPECT_EQ(s.at(s.player).x, c.start) << "not before the cast is recorded";
    s.review.casts.emplace_back(json::Object{});
    s.step(1.2);
    EXPECT_EQ(s.at(s.player).x, c.after_first_cast);
  }
}

TEST(RuneMotionFixture, WithoutALocalPlayerNothingIsBuilt) {
  Stage s;
  s.w.despawn(s.player);
  // Even with time passing, the start stays unset, so the fixture can still be built at a later
  // step when a player exists.
  s.step(3.0);
  EXPECT_FALSE(s.review.fixture_started_at);
  EXPECT_EQ(s.w.count<render::Mesh3d>(), 0u);
}

TEST(RuneMotionFixture, TheTargetIsClearedOnceEveryRuneHasFired) {
  Stage s(2);
  s.step(1.0);
  const Entity target = *s.review.target;
  // One trigger of two: the target has to stay in the path, as the second rune has yet to fire.
  s.review.triggers.emplace_back(json::Object{});
  s.step(1.1);
  EXPECT_FALSE(s.review.actor_cleared_after_contact);
  EXPECT_EQ(s.at(target).x, 0.0f);
  s.review.triggers.emplace_back(json::Object{});
  s.step(1.2);
  EXPECT_TRUE(s.review.actor_cleared_after_contact);
  // Clearing changes x alone, from 0 to 4.
  EXPECT_EQ(s.at(target), Vec3(4.0f, 1.0f, -1.0f));
}

TEST(RuneMotionFixture, FailureTextsInTheirOrder) {
  struct Case {
    const char* what;
    double now;
    std::function<void(Stage&)> change;
    std::optional<std::string> failure;
  };
  // From the second row on the causes are ranked: lineage, then trigger errors, then glyph error,
  // then deadline. Each of the last three rows also holds the cause ranked just below its own, so
  // it proves which text wins. The deadline goes by the clock's reading and not by the fixture's
  // age: at 35.001 the fixture, built at 1.0, is only about 34 s old.
  const Case cases[] = {
      {"at 35.0 s exactly", 35.0, [](Stage&) {}, std::nullopt},
      {"just above 35 s", 35.001, [](Stage&) {}, "35-second native review deadline exceeded"},
      {"a glyph error stands over the deadline", 36.0,
       [](Stage& s) { s.w.spawn(rune_visuals::RuneGlyphError{"Rune glyph candidate failed to load"}); },
       "Rune glyph candidate failed to load"},
      {"trigger errors in list form stand over a glyph error", 2.0,
       [](Stage& s) {
         s.w.spawn(rune_visuals::RuneGlyphError{"glyph"});
         // Quotes and backslashes inside a text have to come out escaped in the list form.
         s.w.insert_resource(rune_trigger_visuals::RuneTriggerVisualReview{.errors = {"a \"quoted\" one", "b\\c"}});
       },
       R"(Trigger runtime errors: ["a \"quoted\" one", "b\\c"])"},
      {"the lineage stands over trigger errors", 2.0,
       [](Stage& s) {
         s.w.insert_resource(rune_trigger_visuals::RuneTriggerVisualReview{.errors = {"x"}});
         // The lineage rows need a recorded cast, and an owner that is not the player.
         s.review.casts.emplace_back(json::Object{});
         s.ready_glyph(s.w.spawn_empty());
       },
       "Ready glyph does not descend from the actual Rune cast"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage s;
    // Builds the fixture first, so that the change works on a Review that already knows its player
    // and target.
    s.step(1.0);
    c.change(s);
    s.step(c.now);
    EXPECT_EQ(s.review.failure, c.failure);
  }
}

TEST(RuneMotionFixture, ReadyGlyphsAreCheckedOnceTheirNumberMatchesTheRunes) {
  {
    Stage s;
    s.step(1.0);
    s.review.casts.emplace_back(json::Object{});
    const Entity theirs = s.ready_glyph(s.w.spawn_empty());
    s.step(2.0);
    EXPECT_EQ(s.review.failure, "Ready glyph does not descend from the actual Rune cast");
    // Verified means that the check has taken place, not that it passed: it is set together with
    // the failure.
    EXPECT_TRUE(s.review.glyphs_verified);
    ASSERT_EQ(s.review.placed.size(), 1u) << "a glyph of another caster is still recorded";
    EXPECT_EQ(*s.review.placed[0].find("entity")->as_u64(), theirs.to_bits());
    EXPECT_EQ(json::write(*s.review.placed[0].find("position")), "[0.0,0.0,1.0]");
  }
  {
    Stage s;
    s.step(1.0);
    s.review.casts.emplace_back(json::Object{});
    const Entity first = s.ready_glyph(s.player);
    // The count must match exactly. Two ready glyphs for one rune postpone the check without
    // raising a failure.
    s.ready_glyph(s.player);
    s.step(2.0);
    EXPECT_FALSE(s.review.glyphs_verified) << "two ready glyphs for one rune: nothing yet";
    EXPECT_TRUE(s.review.placed.empty());
    // Leaves one ready glyph for the one rune, and the check goes through at the next step.
    s.w.despawn(first);
    s.step(2.1);
    EXPECT_TRUE(s.review.glyphs_verified);
    EXPECT_FALSE(s.review.failure);
    ASSERT_EQ(s.review.placed.size(), 1u);
    EXPECT_EQ(s.review.tracked_source_entities.size(), 2u) << "the rune and its glyph";
    EXPECT_EQ(s.review.tracked_entities, s.review.tracked_source_entities);
  }
}

TEST(RuneMotionFixture, TheCameraOrbitsFifteenDegreesEachWayOverOnePointOneSeconds) {
  const Vec3 pivot(0.0f, 0.35f, 1.0f);
  struct Case {
    double t, degrees;
  };
  // The sweep is held at its ends: times before 0 give -15 degrees and times past 1.1 give 15.
  for (const Case c : {Case{-1.0, -15.0}, Case{0.0, -15.0}, Case{0.55, 0.0}, Case{1.1, 15.0}, Case{5.0, 15.0}}) {
    SCOPED_TRACE(c.t);
    const double theta = c.degrees * 3.14159265358979323846 / 180.0;
    // The offset (1.5, 1.85, 2.5) from the pivot, turned about the vertical axis. Halfway, at 0.55
    // s, the angle is 0 and the eye is at (1.5, 2.2, 3.5).
    const Vec3 expected = pivot + Vec3(static_cast<float>(1.5 * std::cos(theta) + 2.5 * std::sin(theta)), 1.85f,
                                       static_cast<float>(2.5 * std::cos(theta) - 1.5 * std::sin(theta)));
    const Vec3 eye = orbit_eye(c.t);
    EXPECT_NEAR(eye.x, expected.x, 1e-5f);
    EXPECT_NEAR(eye.y, expected.y, 1e-5f);
    EXPECT_NEAR(eye.z, expected.z, 1e-5f);
  }
  Stage s;
  s.step(1.0);
  EXPECT_EQ(s.at(s.camera), orbit_eye(0.0)) << "before the trigger the camera holds the start of the sweep";
  s.review.trigger_started_at = 10.0;
  s.step(10.55);
  const auto& pose = *s.w.get<scene::Transform>(s.camera);
  EXPECT_NEAR(glm::distance(pose.translation, orbit_eye(0.55)), 0.0f, 1e-5f);
  // A camera looks along its own negative z. Both vectors have length 1, so a dot product of 1
  // means the same direction.
  const Vec3 forward = pose.rotation * Vec3(0.0f, 0.0f, -1.0f);
  const Vec3 towards = glm::normalize(pivot - pose.translation);
  EXPECT_NEAR(glm::dot(forward, towards), 1.0f, 1e-5f) << "looking at the pivot";
}

// Under the capture clock the times from the trigger are read on the game clock, the deadline on the
// real one.
TEST(RuneMotionFixture, TheOrbitFollowsTheTriggersClockAndTheDeadlineTheRealOne) {
  struct Case {
    const char* what;
    Now now;
    double orbit_t;
    bool deadline;
  };
  // The last two rows pull the clocks apart. At 35.01 real seconds the deadline strikes though the
  // orbit is only 0.2 s in. At game time 40 the orbit is 30 s past the trigger and held at its
  // end, 1.1, while 20 real seconds raise no failure.
  const Case cases[] = {
      {"the real clock for both", Now::real_only(10.55), 0.55, false},
      {"the game clock 0.55 s into the trigger, 30 real seconds in", {30.0, 10.55}, 0.55, false},
      {"past 35 real seconds, early in the trigger", {35.01, 10.2}, 0.2, true},
      {"the game clock past 35 s counts for nothing", {20.0, 40.0}, 1.1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stage s;
    s.step(1.0);
    s.review.trigger_started_at = 10.0;
    prepare_step(s.w, s.review, c.now);
    EXPECT_NEAR(glm::distance(s.at(s.camera), orbit_eye(c.orbit_t)), 0.0f, 1e-5f);
    EXPECT_EQ(s.review.failure.has_value(), c.deadline);
  }
}

TEST(RuneMotionCaptureClock, EngagedOnceTheGlyphsAreVerifiedAndReadOnTheGameClockFromThen) {
  Stage s;
  s.w.insert_resource(app::Time<app::Real>{});
  s.w.insert_resource(app::Time<app::Virtual>{});
  s.w.insert_resource(app::FrameCount{});
  // The clocks stand at 12 s and 7 s, so a reading tells at once which of them it came from.
  s.w.resource<app::Time<app::Real>>().advance_by(12'000'000'000);
  s.w.resource<app::Time<app::Virtual>>().advance_by(7'000'000'000);
  // From here the Review lives in the world, and s.review is moved from and must not be used
  // again.
  s.w.insert_resource(std::move(s.review));
  capture_before_trigger(s.w);
  EXPECT_FALSE(s.w.resource<app::Time<app::Virtual>>().capture) << "no request: the real clock";
  // A request alone is not enough; until the glyphs are verified the trigger's time is still the
  // real 12 s.
  s.w.insert_resource(review::CaptureClock{{"1/60", 1}, "rune-motion-review"});
  capture_before_trigger(s.w);
  EXPECT_FALSE(s.w.resource<app::Time<app::Virtual>>().capture) << "the glyphs are not yet verified";
  EXPECT_DOUBLE_EQ(now(s.w).trigger, 12.0);
  s.w.resource<Review>().glyphs_verified = true;
  capture_before_trigger(s.w);
  ASSERT_TRUE(s.w.resource<app::Time<app::Virtual>>().capture);
  EXPECT_EQ(s.w.resource<app::Time<app::Virtual>>().capture->frames_per_fixed_step, 1u);
  EXPECT_TRUE(s.w.resource<review::CaptureClock>().engaged);
  // Engaging changes the trigger's reading only, from 12 to 7; the real one goes on as before,
  // which the deadline depends on.
  EXPECT_DOUBLE_EQ(now(s.w).real, 12.0);
  EXPECT_DOUBLE_EQ(now(s.w).trigger, 7.0);
}

}  // namespace
}  // namespace brindlemar::client::rune_motion_review
