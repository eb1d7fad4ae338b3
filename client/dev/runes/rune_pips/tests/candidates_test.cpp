// Every rune candidate the art generator writes into the developer tree passes the client's own
// checks, loaded the way a review loads it: glyphs, pip rows and the Explosion trigger cards.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <functional>

#include "client/dev/runes/rune_pips/pips.hpp"
#include "client/dev/runes/rune_pips/plugin.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_trigger_visuals/plugin.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "client/dev/runes/rune_visuals/plugin.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client {
namespace {

using namespace engine;
using ecs::Entity;
using test_support::FlowApp;
using test_support::FlowOptions;
using test_support::settle_frame;


// An app with the three rune plugins, already in the match when the constructor returns. The
// callback chooses which review runs by inserting its resources.
struct InMatch {
  FlowApp app{FlowOptions{.first = AppState::Menu, .dev_root = BRINDLEMAR_SOURCE_DIR "/dev-assets"}};
  explicit InMatch(const std::function<void(ecs::World&)>& review) {
    app.add(RuneGlyphPlugin{}).add(RunePipPlugin{}).add(RuneTriggerVisualPlugin{});
    // The review resources go in before the state change, so they are already present in the first
    // in-match frame.
    review(app.w());
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame();
  }
  // The team matters: a rune without one is recorded as an error by the pip plugin instead of
  // getting a row.
  Entity rune(std::uint16_t spell) {
    return app.w().spawn(sim::PlacedRune{.reference_spell = spell}, sim::Team::Yellow, scene::Transform{});
  }
  // Runs frames until the condition holds or 20 seconds of real time pass. A condition that
  // already holds costs no frame, and the last call still counts one that became true in the final
  // frame.
  bool until(const std::function<bool()>& done) {
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !done() && std::chrono::steady_clock::now() < end;)
      settle_frame(app);
    return done();
  }
};

TEST(GeneratedCandidates, EveryGlyphFamilyOfEveryFidelityIsShown) {
  // One spell of each family.
  const std::uint16_t spells[] = {278, 279, 8, 267, 269, 271, 275, 282};
  for (const char* candidate : {"rune-fidelity-01", "rune-fidelity-02", "rune-fidelity-03"}) {
    InMatch m([&](ecs::World& w) { w.insert_resource(rune_visuals::RuneGlyphReview{candidate}); });
    for (std::uint16_t s : spells) m.rune(s);
    // A glyph counts as settled when it is ready or has failed, so a bad candidate ends the wait
    // early and its error text is reported below. All 8 glyphs must exist and settle.
    const auto settled = [&] {
      std::size_t done = 0;
      for (auto [e, ready, error] : ecs::query<Entity, ecs::Has<rune_visuals::RuneGlyphReady>,
                                               const rune_visuals::RuneGlyphError*, ecs::With<rune_visuals::RuneGlyph>>(
               m.app.w()))
        done += ready || error;
      return done == std::size(spells);
    };
    ASSERT_TRUE(m.until(settled)) << candidate;
    for (auto [glyph, error] :
         ecs::query<const rune_visuals::RuneGlyph&, const rune_visuals::RuneGlyphError*>(m.app.w()))
      EXPECT_FALSE(error) << candidate << " " << glyph.family << ": " << error->text;
  }
}

TEST(GeneratedCandidates, EveryPipRowOfBothCandidatesIsShown) {
  for (auto candidate : {rune_pips::RunePipCandidate::RunePips01, rune_pips::RunePipCandidate::RunePips02}) {
    InMatch m([&](ecs::World& w) {
      w.insert_resource(rune_pips::RunePipReview{});
      w.insert_resource(candidate);
    });
    // Their selectors have counts 1, 2 and 3, the only counts in the table, so each candidate has
    // all of its row files loaded.
    for (std::uint16_t s : {277, 278, 279}) m.rune(s);  // 1, 2 and 3 pips
    // The first count alone would be 0 before any row is attached, so the second also requires the
    // three rows to exist.
    const auto settled = [&] {
      return ecs::query<Entity, ecs::With<rune_pips::RunePip>, ecs::Without<rune_pips::RunePipReady>,
                        ecs::Without<rune_pips::RunePipError>>(m.app.w())
                     .count() == 0 &&
             ecs::query<Entity, ecs::With<rune_pips::RunePip>>(m.app.w()).count() == 3;
    };
    ASSERT_TRUE(m.until(settled)) << rune_pips::candidate_id(candidate);
    // Failed rows also count as settled, so the empty error list is what shows that the candidate
    // passed.
    EXPECT_EQ(m.app.w().resource<rune_pips::Ledger>().errors, std::vector<std::string>{})
        << rune_pips::candidate_id(candidate);
  }
}

TEST(GeneratedCandidates, TheExplosionTriggerCardsBecomeTheTemplate) {
  InMatch m([](ecs::World& w) { w.insert_resource(rune_trigger_visuals::RuneTriggerVisualReview{}); });
  // The reference is taken once and read after each frame, which needs the resource to stay in
  // place while the frames run.
  const auto& ledger = m.app.w().resource<rune_trigger_visuals::RuneTriggerVisualReview>();
  ASSERT_TRUE(m.until([&] { return ledger.ready || !ledger.errors.empty(); }));
  EXPECT_EQ(ledger.errors, std::vector<std::string>{});
  EXPECT_TRUE(ledger.ready);
}

}  // namespace
}  // namespace brindlemar::client
