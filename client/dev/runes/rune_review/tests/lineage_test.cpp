// The live rune review's lineage checks and its capture request: which glyph and pip rows belong to
// the rune the caster really placed, what they record, and what a capture does before its screenshot.
#include <gtest/gtest.h>

#include <functional>

#include "client/dev/runes/rune_pips/components.hpp"
#include "client/dev/runes/rune_review/lineage.hpp"
#include "client/dev/runes/rune_review/review.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/ecs/query.hpp"
#include "engine/render/screenshot.hpp"
#include "sim/runes.hpp"

namespace brindlemar::client::rune_review {
namespace {

using namespace engine;
using ecs::Entity;
namespace pips = rune_pips;

// Set on the rune alone or on the review alone it must cause a mismatch, and on both a match, so
// effects are compared by value and having none is itself a value.
const sim::RuneEffect kHalt = sim::RuneEffect(sim::rune_payload::Halt{6.25f});

// A caster's Blue curse rune at slot 6 with its glyph, a pip root under the rune and the review that
// expects exactly that; each case changes one thing.
struct Placed {
  // Declared first because the two references below are bound to its resources by their
  // initialisers, which run in declaration order.
  ecs::World w;
  // These references are used after more resources have been inserted, so they rely on
  // insert_resource leaving earlier resources where they are.
  asset::Assets<render::StandardMaterial>& materials = w.insert_resource(asset::Assets<render::StandardMaterial>{});
  asset::Assets<render::Mesh>& meshes = w.insert_resource(asset::Assets<render::Mesh>{});
  Entity caster, rune, glyph, pip_root, pip_mesh;
  Review review;

  Placed() {
    w.insert_resource(app::Time<app::Real>{});
    caster = w.spawn_empty();
    rune = w.spawn(sim::PlacedRune{.owner = caster, .reference_spell = 278, .spell = 6});
    // The glyph and the pip root are siblings under the rune. A walk that starts at the glyph
    // therefore never reaches the pips.
    glyph = w.spawn(rune_visuals::RuneGlyph{278, "explosion", "rune-fidelity-02", sim::Team::Blue}, ecs::ChildOf{rune});
    pip_root = w.spawn(pips::RunePip{.reference_spell = 278, .repeats = 2, .team = sim::Team::Blue,
                                     .layout = pips::RunePipLayout::Separated},
                       pips::RunePipReady{}, ecs::ChildOf{rune});
    pip_mesh = w.spawn(ecs::ChildOf{pip_root});
    auto& ledger = w.insert_resource(pips::Ledger{});
    // The row takes the pip's values from the component at this moment. The cases below edit the
    // row and leave the component alone, so it is the row that the pip check has to judge.
    ledger.rows[pip_root] = pips::LedgerRow{pips::Binding{meshes.add(render::Mesh{}), materials.add({}),
                                                          materials.add({}), pip_mesh},
                                            rune, *w.get<pips::RunePip>(pip_root)};
    review.candidate = "rune-fidelity-02";
    review.reference_spell = 278;
    review.slot = 6;
    review.caster = caster;
    review.pip_review = true;
    // True here goes with the Separated layout given to the pip above; a row with the Source
    // layout is then a mismatch.
    review.pip_layout = true;
    review.pip_team = sim::Team::Blue;
  }
  // Throws if the pip root has no row, and needs the ledger resource, so it must not be called
  // after a case has removed the ledger.
  pips::LedgerRow& row() { return w.resource<pips::Ledger>().rows.at(pip_root); }
  // A requested screenshot is an entity with this component, so counting entities counts requests.
  std::size_t screenshots() { return ecs::query<const render::Screenshot&>(w).count(); }
};

TEST(RuneReviewLineage, TheGlyphMustBelongToTheRealSelectedRune) {
  struct Case {
    const char* what;
    std::function<void(Placed&)> change;
    bool matches;
  };
  // The two candidate cases fix the comparison to the whole string: one differs in its last
  // character at equal length, the other only adds a trailing space, which a prefix comparison
  // would let through.
  const Case cases[] = {
      {"the placed rune and its glyph", [](Placed&) {}, true},
      {"no glyph", [](Placed& p) { p.w.despawn(p.glyph); }, false},
      {"two glyphs",
       [](Placed& p) { p.w.spawn(rune_visuals::RuneGlyph{278, "explosion", "rune-fidelity-02"}, ecs::ChildOf{p.rune}); },
       false},
      {"a glyph under something that is not a rune", [](Placed& p) { p.w.remove<sim::PlacedRune>(p.rune); }, false},
      {"the glyph of another spell", [](Placed& p) { p.w.get_mut<rune_visuals::RuneGlyph>(p.glyph)->reference_spell = 277; },
       false},
      {"a candidate one character off",
       [](Placed& p) { p.w.get_mut<rune_visuals::RuneGlyph>(p.glyph)->candidate = "rune-fidelity-03"; }, false},
      {"a candidate one character longer",
       [](Placed& p) { p.w.get_mut<rune_visuals::RuneGlyph>(p.glyph)->candidate = "rune-fidelity-02 "; }, false},
      {"a rune without its reference spell",
       [](Placed& p) { p.w.get_mut<sim::PlacedRune>(p.rune)->reference_spell.reset(); }, false},
      {"a rune from another slot", [](Placed& p) { p.w.get_mut<sim::PlacedRune>(p.rune)->spell = 5; }, false},
      {"a rune of another owner", [](Placed& p) { p.w.get_mut<sim::PlacedRune>(p.rune)->owner = p.w.spawn_empty(); },
       false},
      {"a review without a caster", [](Placed& p) { p.review.caster.reset(); }, false},
      {"an effect the review does not expect", [](Placed& p) { p.w.get_mut<sim::PlacedRune>(p.rune)->effect = kHalt; },
       false},
      {"no effect where the review expects one", [](Placed& p) { p.review.effect = kHalt; }, false},
      {"the effect the review expects",
       [](Placed& p) {
         p.w.get_mut<sim::PlacedRune>(p.rune)->effect = kHalt;
         p.review.effect = kHalt;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Placed p;
    // The review is part of the fixture, so a case can change either what is in the world or what
    // is expected of it.
    c.change(p);
    EXPECT_EQ(record_glyph_lineage(p.w, p.review), c.matches);
    if (!c.matches) {
      // The checks have to come before the first entry is added, or a refused glyph would leave
      // half a lineage behind.
      EXPECT_TRUE(p.review.tracked_entities.empty()) << "nothing is recorded on a mismatch";
    }
  }
}

// The rune is entered by itself and the walk then starts at the glyph. Taking the glyph puts its
// children on the stack as first, second; second comes off the top before first, which gives rune,
// glyph, second, first.
TEST(RuneReviewLineage, TheGlyphLineageIsTheRuneThenTheGlyphTreeDepthFirstOnce) {
  Placed p;
  const Entity first = p.w.spawn(ecs::ChildOf{p.glyph});
  const Entity second = p.w.spawn(ecs::ChildOf{p.glyph});
  ASSERT_TRUE(record_glyph_lineage(p.w, p.review));
  const std::vector<Entity> expected{p.rune, p.glyph, second, first};
  EXPECT_EQ(p.review.tracked_entities, expected) << "the last child pushed is visited first; the pip root is no part";
  // Placed captures run this check anew on the same review, so entries already in the list must
  // not be doubled.
  ASSERT_TRUE(record_glyph_lineage(p.w, p.review));
  EXPECT_EQ(p.review.tracked_entities, expected) << "a repeated check adds nothing";
}

// The pip check builds on the glyph check: the row's parent must already be among the tracked
// entities, and it must still be the rune of the review's slot. There must be exactly one row, it
// must be ready, and it must own a material.
TEST(RuneReviewLineage, ThePipRowMustHangUnderTheTrackedRune) {
  struct Case {
    const char* what;
    std::function<void(Placed&)> change;
    bool matches;
  };
  const Case cases[] = {
      {"the rune's one ready row", [](Placed&) {}, true},
      {"no pip ledger", [](Placed& p) { p.w.remove_resource<pips::Ledger>(); }, false},
      {"a row not ready", [](Placed& p) { p.w.remove<pips::RunePipReady>(p.pip_root); }, false},
      {"two rows",
       [](Placed& p) {
         // The added row is ready and hangs under the same rune while the first stays sound, so a
         // second row is enough for refusal.
         const Entity other = p.w.spawn(pips::RunePipReady{}, ecs::ChildOf{p.rune});
         // The right side of an assignment is evaluated first, so the existing row's pip is copied
         // before the new key is inserted.
         p.w.resource<pips::Ledger>().rows[other] = pips::LedgerRow{std::nullopt, p.rune, p.row().pip};
       },
       false},
      {"a row of another spell", [](Placed& p) { p.row().pip.reference_spell = 279; }, false},
      {"the source layout where separated is expected", [](Placed& p) { p.row().pip.layout = pips::RunePipLayout::Source; },
       false},
      {"the other candidate", [](Placed& p) { p.row().pip.candidate = pips::RunePipCandidate::RunePips02; }, false},
      {"another team", [](Placed& p) { p.row().pip.team = sim::Team::Red; }, false},
      {"Red when the review names no team",
       [](Placed& p) {
         // With no team named the check expects Red. The glyph is still Blue here, which the pip
         // check does not mind.
         p.row().pip.team = sim::Team::Red;
         p.review.pip_team.reset();
       },
       true},
      {"a parent not yet tracked", [](Placed& p) { p.review.tracked_entities.clear(); }, false},
      {"a tracked parent that is no longer the slot's rune",
       [](Placed& p) { p.w.get_mut<sim::PlacedRune>(p.rune)->spell = 5; }, false},
      {"a row that owns no material", [](Placed& p) { p.row().binding.reset(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Placed p;
    // Has to run before the change: it puts the rune among the tracked entities, and without it
    // each case would fail for lack of a tracked parent. It also means the slot change happens to
    // a rune that is already tracked, so being tracked alone is not enough.
    ASSERT_TRUE(record_glyph_lineage(p.w, p.review));
    c.change(p);
    EXPECT_EQ(record_pip_lineage(p.w, p.review), c.matches);
    // The material is kept only when the whole row matches.
    EXPECT_EQ(p.review.retained_pip_materials.size(), c.matches ? 1u : 0u);
  }
}

TEST(RuneReviewLineage, ThePipLineageRecordsTheRootTreeAndKeepsItsMaterialOnce) {
  Placed p;
  ASSERT_TRUE(record_glyph_lineage(p.w, p.review));
  // Marks where the glyph's entries end, so that the pip entries can be compared by themselves.
  const std::size_t glyph_part = p.review.tracked_entities.size();
  ASSERT_TRUE(record_pip_lineage(p.w, p.review));
  ASSERT_TRUE(record_pip_lineage(p.w, p.review));
  const std::vector<Entity> pip_part(p.review.tracked_entities.begin() + static_cast<std::ptrdiff_t>(glyph_part),
                                     p.review.tracked_entities.end());
  EXPECT_EQ(pip_part, (std::vector<Entity>{p.pip_root, p.pip_mesh}));
  ASSERT_EQ(p.review.retained_pip_materials.size(), 1u);
  // The binding was built with two materials; the one to keep is the one in owned_handle.
  EXPECT_EQ(p.review.retained_pip_materials[0], p.row().binding->owned_handle);

  Placed stopped;
  ASSERT_TRUE(record_glyph_lineage(stopped.w, stopped.review));
  // The root is entered by hand without its child. The check still succeeds, but the walk does not
  // go below an entity it finds in the list, so children of an already tracked pip root are not
  // picked up.
  stopped.review.tracked_entities.push_back(stopped.pip_root);
  ASSERT_TRUE(record_pip_lineage(stopped.w, stopped.review));
  EXPECT_EQ(std::count(stopped.review.tracked_entities.begin(), stopped.review.tracked_entities.end(), stopped.pip_mesh), 0)
      << "an already tracked root stops the walk";
}

// The ledger is removed to show that the answer comes before any lookup. True means there is
// nothing to object to, so a capture without pips is not refused.
TEST(RuneReviewLineage, WithoutThePipReviewNothingIsRead) {
  Placed p;
  p.review.pip_review = false;
  p.w.remove_resource<pips::Ledger>();
  EXPECT_TRUE(record_pip_lineage(p.w, p.review));
  EXPECT_TRUE(p.review.tracked_entities.empty());
}

// A name that starts with "placed-" has its glyph checked and then its pips; the first mismatch
// sets the failure and ends the capture. Other names skip both checks.
TEST(RuneReviewCapture, OnlyPlacedCapturesCheckTheLineageFirst) {
  struct Case {
    const char* what;
    std::string name;
    std::function<void(Placed&)> change;
    std::optional<std::string> failure;
  };
  // The last two rows despawn the glyph, which would fail a placed capture, so their success shows
  // that the lineage was not looked at.
  const Case cases[] = {
      {"a sound placed capture", "placed-dark-near", [](Placed&) {}, std::nullopt},
      {"two glyphs", "placed-dark-near",
       [](Placed& p) { p.w.spawn(rune_visuals::RuneGlyph{278, "explosion", "rune-fidelity-02"}, ecs::ChildOf{p.rune}); },
       "Capture glyph lineage did not match the real selected rune"},
      {"no glyph", "placed-bright-near", [](Placed& p) { p.w.despawn(p.glyph); },
       "Capture glyph lineage did not match the real selected rune"},
      {"a pip row not ready", "placed-bright-distance", [](Placed& p) { p.w.remove<pips::RunePipReady>(p.pip_root); },
       "Capture pip lineage did not match the real selected rune"},
      {"a trigger moment takes no lineage", "trigger-middle", [](Placed& p) { p.w.despawn(p.glyph); }, std::nullopt},
      {"the prefix without its hyphen", "placed", [](Placed& p) { p.w.despawn(p.glyph); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Placed p;
    c.change(p);
    capture(p.w, p.review, c.name);
    EXPECT_EQ(p.review.failure, c.failure);
    // The JSON record, the pending flag and the screenshot entity come together or not at all. A
    // refused capture must not set the flag, since no screenshot was requested that could answer
    // it.
    const bool requested = !c.failure;
    EXPECT_EQ(p.review.shots.size(), requested ? 1u : 0u);
    EXPECT_EQ(p.review.capture_pending, requested);
    EXPECT_EQ(p.screenshots(), requested ? 1u : 0u);
    if (requested) {
      EXPECT_EQ(*p.review.shots[0].find("name")->as_string(), c.name);
    }
  }
  Placed pips_fail;
  // The glyph is sound and only the pip row is wrong, which shows the order of the checks. The
  // rune is at the front because the glyph lineage enters it first, and a pip failure does not
  // take those entries out again.
  pips_fail.row().pip.reference_spell = 279;
  capture(pips_fail.w, pips_fail.review, "placed-dark-near");
  EXPECT_EQ(pips_fail.review.tracked_entities.front(), pips_fail.rune) << "the glyph lineage recorded just before stays";
}

TEST(RuneReviewCapture, TheTriggerReviewTracksItsNamedEntitiesOnce) {
  Placed p;
  p.review.trigger_review = true;
  // The second shot is expected to carry a trigger_visual that is not null, and this ledger is
  // what that part reports on.
  p.w.insert_resource(rune_trigger_visuals::RuneTriggerVisualReview{});
  const Entity root = p.w.spawn(ecs::Name{"RuneExplosionTrigger_Review"});
  const Entity card = p.w.spawn(ecs::Name{"RuneExplosionTrigger_Frame_04"});
  // This and the next name are near misses. The review root is matched by its full name, so a
  // trailing X rules it out; the cards are matched by a prefix, which "Fram" falls short of.
  p.w.spawn(ecs::Name{"RuneExplosionTrigger_ReviewX"});
  p.w.spawn(ecs::Name{"RuneExplosionTrigger_Fram"});
  capture(p.w, p.review, "trigger-early");
  capture(p.w, p.review, "trigger-middle");
  std::vector<Entity> tracked = p.review.tracked_trigger_entities;
  // Both lists are sorted because the order in which a query finds the entities is not part of
  // what is tested.
  std::sort(tracked.begin(), tracked.end());
  std::vector<Entity> expected{root, card};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(tracked, expected);
  EXPECT_EQ(p.screenshots(), 2u) << "one screenshot entity per capture";
  EXPECT_FALSE(p.review.shots[1].find("trigger_visual")->is_null());
}

}  // namespace
}  // namespace brindlemar::client::rune_review
