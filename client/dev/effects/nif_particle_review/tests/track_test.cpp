/*
 * Checks the observation on two levels. The first tests feed hand-written JSON and Review values
 * to the separate decisions and look at the returned value or at Review::failure. The later ones
 * run observe() on a small world, where a failure has to surface as a finished review, a summary
 * file and an exit with code 1. Several tests keep one Review across calls, because the state left
 * by one call decides the result of the next.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "client/base/app_state.hpp"
#include "client/base/content.hpp"
#include "client/effects/nif_effect/pool.hpp"
#include "client/dev/effects/nif_particle_review/observe.hpp"
#include "client/dev/effects/nif_particle_review/setup.hpp"
#include "client/dev/effects/nif_particle_review/track.hpp"
#include "client/flow/pause.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::nif_particle_review {
namespace {

namespace json = core::json;
using namespace engine;

json::Value doc(std::string_view text) { return *json::read(text).value; }

// Default EffectFacts mean that no morph shapes are expected. The flight tests rely on this
// spell's targets of 0.05, 0.15 and 0.25 s.
Review firebolt() {
  Review r{.spell = "firebolt"};
  r.provenance = provenance("", {}, "assets/effects/firebolt.json", EffectFacts{}, "firebolt");
  return r;
}

// The order is what matters: fire_dart takes slot 0 and firebolt slot 1, so slot 2 is the first
// one past the end.
data::GameContent wizard_book() {
  data::ClassDef wizard{.kind = sim::ClassKind::Wizard, .name = "Wizard"};
  for (const char* id : {"fire_dart", "firebolt"}) {
    data::SpellDef s;
    s.id = id;
    wizard.spells.push_back(s);
  }
  return data::GameContent{.classes = {wizard}};
}

TEST(NifParticleTrack, OnlyTheReviewedSpellsSlotMatches) {
  const auto book = wizard_book();
  EXPECT_TRUE(cast_matches(book, sim::ClassKind::Wizard, 1, "firebolt"));
  EXPECT_FALSE(cast_matches(book, sim::ClassKind::Wizard, 0, "firebolt")) << "a slot naming another spell";
  EXPECT_FALSE(cast_matches(book, sim::ClassKind::Wizard, 2, "firebolt")) << "no entry at the slot";
  EXPECT_FALSE(cast_matches(book, sim::ClassKind::Healer, 1, "firebolt")) << "no such class";
}

// %AGE% is replaced by raw text, which lets a test choose between 0 and 0.0 as the JSON spelling.
constexpr const char* kInstance =
    R"({"entity":11,"followed_entity":12,"owner":5,"slot":1,"registered_projectile_spells":["firebolt"],)"
    R"("elapsed_seconds":%AGE%,"systems":[]})";

std::string instance(std::string_view age, std::uint64_t entity = 11) {
  std::string s = kInstance;
  s.replace(s.find("%AGE%"), 5, age);
  // Only the first "11" is replaced, and that is the entity because it comes first in the
  // template. The followed entity stays 12 in every copy.
  s.replace(s.find("11"), 2, std::to_string(entity));
  return s;
}

TEST(NifParticleTrack, LinkingTheCastsEffect) {
  Review r = firebolt();
  r.cast_slot = 1;
  // Each entry misses in one respect: the slot, the owner, the spell, and an owner that is
  // negative and so not an unsigned id. No match is not a failure, since the effect may still
  // appear in a later update.
  const auto none = doc(R"([{"owner":5,"slot":2,"registered_projectile_spells":["firebolt"]},)"
                        R"({"owner":6,"slot":1,"registered_projectile_spells":["firebolt"]},)"
                        R"({"owner":5,"slot":1,"registered_projectile_spells":["flame_arrow"]},)"
                        R"({"owner":-5,"slot":1,"registered_projectile_spells":["firebolt"]}])");
  EXPECT_FALSE(link(r, *none.as_array(), 5, 100));
  EXPECT_FALSE(r.root);
  EXPECT_FALSE(r.failure);

  // Two instances that both fit are ambiguous, so the link fails and no root is chosen.
  const auto two = doc("[" + instance("0.0") + "," + instance("0.0", 13) + "]");
  EXPECT_FALSE(link(r, *two.as_array(), 5, 100));
  EXPECT_EQ(r.failure, "multiple matching projectile visuals");
  EXPECT_FALSE(r.root);

  Review late = firebolt();
  late.cast_slot = 1;
  const auto one = doc("[" + instance("0.016") + "]");
  const auto line = link(late, *one.as_array(), 5, 100);
  // A late first sight is a failure, but the link is still made, so the root is known afterwards.
  ASSERT_TRUE(line);
  EXPECT_EQ(json::write(*line), R"({"event":"projectile-linked","frame":100,"projectile":12,"root":11})");
  EXPECT_EQ(late.failure, "missed initial zero-time particle reset");
  EXPECT_EQ(late.root, 11u);

  Review reset = firebolt();
  reset.cast_slot = 1;
  // An integer 0 is accepted as well as 0.0, because link compares the number and not its JSON
  // kind.
  const auto zero = doc("[" + instance("0") + "]");
  EXPECT_TRUE(link(reset, *zero.as_array(), 5, 100));
  EXPECT_FALSE(reset.failure);
}

// Frame 103 after 101 leaves a gap of one update. The first row has no predecessor, so a history
// may start at any frame number.
TEST(NifParticleTrack, RowsMustFollowEveryFrameWithAClockThatNeverGoesBack) {
  Review r = firebolt();
  note_row(r, 100, 0.0);
  note_row(r, 101, 0.02);
  EXPECT_FALSE(r.failure);
  note_row(r, 103, 0.04);
  EXPECT_EQ(r.failure, "particle history skipped a rendered update");
  Review back = firebolt();
  note_row(back, 1, 0.05);
  note_row(back, 2, 0.04);
  EXPECT_EQ(back.failure, "unexpected backwards projectile clock");
  // The offending row is still counted, so the history length tells how many rows were noted and
  // not how many were good.
  EXPECT_EQ(back.history_rows, 2u);
}

// All cases have no captures yet, so the target is 0.05 s. Age 0.06 is 0.01 s past it and is
// accepted; 0.12 is 0.07 s past it and is too late.
TEST(NifParticleTrack, FlightShotsFallDueInsideTheAgeWindow) {
  struct Case {
    const char* name;
    double age;
    bool ready;
    std::uint64_t ends;
    bool request;
    std::optional<std::string> failure;
  };
  const std::vector<Case> cases = {
      {"before the target", 0.04, true, 0, false, std::nullopt},
      {"0.01 s past", 0.06, true, 0, true, std::nullopt},
      {"past the window", 0.12, true, 0, false, "missed requested flight age window"},
      {"due while not ready", 0.06, false, 0, false, "flight assets/bindings incomplete"},
      {"due after the end", 0.06, true, 1, false, "flight request after real end"},
  };
  for (const auto& c : cases) {
    Review r = firebolt();
    r.actual_ends = c.ends;
    const FlightStep step = flight_step(r, c.age, c.ready);
    EXPECT_EQ(step.request, c.request) << c.name;
    EXPECT_EQ(step.failure, c.failure) << c.name;
  }
  Review third = firebolt();
  // Nulls are enough, because flight_step uses only the number of captures to pick the next
  // target.
  third.captures = json::Array{nullptr, nullptr};
  EXPECT_FALSE(flight_step(third, 0.2, true).request) << "the third target is 0.25";
  EXPECT_TRUE(flight_step(third, 0.25, true).request);
  third.captures.push_back(nullptr);
  EXPECT_FALSE(flight_step(third, 0.3, true).request) << "three flight shots at most";
}

TEST(NifParticleTrack, ReadinessOfDrawsAndMorphCues) {
  // An empty system list is ready, but a missing one is not: nothing to draw differs from nothing
  // known.
  EXPECT_TRUE(draws_ready(doc(R"({"systems":[]})")));
  EXPECT_FALSE(draws_ready(doc(R"({})")));
  const char* ready = R"({"entity":1,"bindings_match":true,"mesh_ready":true,"material_ready":true,"image_ready":true})";
  EXPECT_TRUE(draws_ready(doc(std::string(R"({"systems":[{"draws":[)") + ready + "]}]}")));
  EXPECT_FALSE(draws_ready(doc(R"({"systems":[{"draws":[{"entity":1,"bindings_match":true,"mesh_ready":true,)"
                               R"("material_ready":true,"image_ready":false}]}]})")));

  // Two cues are live, and only the one whose parent is 11 may be counted; entity 30 belongs to
  // another root.
  const auto diagnostics = doc(
      R"({"live_instances":[{"parent_entity_bits":11,"entity_bits":20,"shapes":[{"entity_bits":21,)"
      R"("bindings_match":true,"mesh_ready":true,"material_ready":true,"image_ready":true}]},)"
      R"({"parent_entity_bits":99,"entity_bits":30,"shapes":[]}]})");
  const MorphUnder under = morph_under(diagnostics, 11);
  EXPECT_EQ(under.cues.size(), 1u);
  EXPECT_EQ(under.entities, (std::vector<std::uint64_t>{20, 21}));
  EXPECT_TRUE(under.ready);
  const auto none_expected = doc(R"({"expected_morph_shapes":0})");
  const auto one_expected = doc(R"({"expected_morph_shapes":1})");
  EXPECT_FALSE(morph_ready(under, none_expected)) << "a cue the effect file has no mesh for";
  EXPECT_TRUE(morph_ready(under, one_expected));
  // Root 5 has no cue, which is ready when the effect file has no meshes.
  EXPECT_TRUE(morph_ready(morph_under(diagnostics, 5), none_expected));
  // Diagnostics that are not an object give no cues and leave ready at true; the cue count in
  // morph_ready is what catches a missing cue.
  EXPECT_TRUE(morph_under(doc("[]"), 11).ready);
}

TEST(NifParticleTrack, CleanupNeedsEverythingOwnedGone) {
  Review r = firebolt();
  r.root = 11;
  r.projectile = 12;
  r.owned_draw_entities = {20, 21};
  // The predicate plays the world: only entity 21 is alive, so root and projectile are gone and
  // one draw is left.
  const auto leftover = cleanup(r, [](std::uint64_t id) { return id == 21; });
  EXPECT_FALSE(leftover.complete);
  EXPECT_EQ(leftover.remaining, std::vector<std::uint64_t>{21});
  EXPECT_TRUE(cleanup(r, [](std::uint64_t) { return false; }).complete);
  r.projectile.reset();
  const auto unlinked = cleanup(r, [](std::uint64_t) { return false; });
  EXPECT_FALSE(unlinked.projectile_gone) << "no linked projectile never counts as gone";
  EXPECT_FALSE(unlinked.complete);
}

// The observation on a small world: the local player, the message buffers and the clocks, no effects.
struct Lab {
  // Members are destroyed in reverse order, so the folder outlives the world whose Review points
  // into it.
  asset::test_support::TempDir tmp;
  ecs::World w;
  ecs::Entity player;

  Lab() {
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(app::Time<>{});
    w.insert_resource(app::FrameCount{.value = 100});
    w.insert_resource(Paused{});
    w.insert_resource(LoadedContent{wizard_book()});
    w.register_message<sim::SpellCast>();
    w.register_message<sim::SpellBounce>();
    w.register_message<sim::SpellEnded>();
    w.register_message<app::AppExit>();
    player = w.spawn(LocalPlayer{});
    Review r = firebolt();
    r.directory = tmp.path();
    w.insert_resource(std::move(r));
  }
  Review& review() { return w.resource<Review>(); }
  void cast(std::uint8_t slot) { w.write_message(sim::SpellCast{.caster = player, .spell = slot}); }
  json::Value summary() {
    std::ifstream in(tmp.path() / "summary.json");
    std::stringstream s;
    s << in.rdbuf();
    return *json::read(s.str()).value;
  }
  // Exactly one exit message is required, so a failure that asked to exit twice would not pass
  // either.
  bool exited_with_failure() {
    const auto& exits = w.resource<ecs::Messages<app::AppExit>>();
    return exits.len() == 1 && exits.since(0).begin()->code == 1;
  }
};

TEST(NifParticleObserve, EndsOnTheFirstFailureWithASummary) {
  struct Case {
    const char* name;
    std::function<void(Lab&)> arrange;
    std::string failure;
    // A cast from the wrong slot is reported but not counted, hence 0, while a repeated cast is
    // counted and gives 2.
    std::uint64_t casts;
  };
  const std::vector<Case> cases = {
      {"two casts", [](Lab& l) { l.cast(1), l.cast(1); }, "ambiguous repeated cast/end", 2},
      {"a slot naming another spell", [](Lab& l) { l.cast(0); }, "unexpected local cast", 0},
      {"the effect leaves before the end",
       [](Lab& l) {
         l.cast(1);
         // The root is set by hand, as if linked in an earlier update. No such effect is in this
         // world and no end was sent, so the observation must report it as lost.
         l.review().root = 11;
       },
       "followed NIF disappeared without real end", 1},
      {"no cast in 20 s", [](Lab& l) { l.w.resource<app::Time<app::Real>>().elapsed_ns = 20'000'000'000; },
       "particle observer deadline exceeded", 0},
  };
  for (const auto& c : cases) {
    Lab lab;
    c.arrange(lab);
    // One update is enough for each case, since everything it needs is arranged beforehand.
    observe(lab.w);
    ASSERT_TRUE(lab.review().finished) << c.name;
    EXPECT_TRUE(lab.exited_with_failure()) << c.name;
    const auto s = lab.summary();
    EXPECT_EQ(*s.find("failure")->as_string(), c.failure) << c.name;
    EXPECT_EQ(s.find("actual_casts")->as_u64(), c.casts) << c.name;
    EXPECT_EQ(s.find("completed")->as_bool(), false) << c.name;
    EXPECT_EQ(json::write(*s.find("captures")), "[]") << c.name;
    EXPECT_EQ(*s.find("schema")->as_string(), kSchema) << c.name;
  }
}

// 19 s of real time still waits, while the table above fails at exactly 20 s, so the deadline lies
// between the two. Waiting must leave no summary behind.
TEST(NifParticleObserve, WaitsQuietlyBeforeTheCastAndTheDeadline) {
  Lab lab;
  lab.w.resource<app::Time<app::Real>>().elapsed_ns = 19'000'000'000;
  observe(lab.w);
  EXPECT_FALSE(lab.review().finished);
  EXPECT_FALSE(std::filesystem::exists(lab.tmp.path() / "summary.json"));
}

// A draw entity still alive fails the clean-up; one the effect pool parked was released.
TEST(NifParticleObserve, ALeftoverDrawFailsTheCleanupAParkedOneDoesNot) {
  struct Case {
    bool parked;
    std::string failure;
  };
  // Both runs fail, but for different reasons. With the draw parked the clean-up is complete, so
  // the next complaint is the missing captures.
  for (const Case& c : {Case{false, "projectile cleanup left root/draw entities"},
                        Case{true, "projectile ended before three flight captures"}}) {
    Lab lab;
    // Any live entity serves; the component it carries has no part in the test.
    const auto leftover = lab.w.spawn(Paused{});
    if (c.parked) {
      nif_effect::NifPool pool;
      nif_effect::InstanceSet set;
      // Listing the entity in a pooled set is what marks it as parked. It stays alive in the
      // world, so existence alone would count it as a leftover.
      set.frame_quads.push_back(leftover);
      pool.effects[nullptr].sets.push_back(std::move(set));
      lab.w.insert_resource(std::move(pool));
    }
    lab.cast(1);
    // The cast is observed before the root is set. With the root already there, this update would
    // fail because the effect is gone without an end.
    observe(lab.w);
    lab.w.write_message(sim::SpellEnded{.owner = lab.player, .spell = 1});
    Review& r = lab.review();
    r.root = 11;
    r.projectile = 12;
    // The end and the ids are both in place before the second update, which therefore judges the
    // clean-up and finishes.
    r.owned_draw_entities = {leftover.to_bits()};
    observe(lab.w);
    ASSERT_TRUE(r.finished) << c.parked;
    EXPECT_EQ(r.failure, c.failure) << c.parked;
    std::ifstream events(lab.tmp.path() / "events.jsonl");
    std::string line, last_cleanup;
    while (std::getline(events, line))
      if (line.find("projectile-cleanup") != std::string::npos) last_cleanup = line;
    // The log must agree with the verdict: the leftover's id when it is not parked, an empty list
    // when it is.
    const std::string remaining = c.parked ? "[]" : "[" + std::to_string(leftover.to_bits()) + "]";
    EXPECT_NE(last_cleanup.find("\"remaining_draw_entities\":" + remaining), std::string::npos) << last_cleanup;
  }
}

}  // namespace
}  // namespace brindlemar::client::nif_particle_review
