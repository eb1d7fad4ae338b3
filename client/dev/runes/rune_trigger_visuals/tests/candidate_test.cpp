// The trigger candidate check: what it accepts, each rule it enforces with its message, and that the
// first error ends preload and validation for good.
#include <gtest/gtest.h>

#include <functional>

#include "client/dev/runes/rune_trigger_visuals/candidate.hpp"
#include "client/dev/runes/rune_trigger_visuals/plugin.hpp"
#include "client/dev/runes/rune_trigger_visuals/tests/fixtures.hpp"
#include "client/testing/flow_app.hpp"
#include "engine/ecs/query.hpp"

namespace brindlemar::client::rune_trigger_visuals {
namespace {

using namespace engine;
using ecs::Entity;
using test_support::FlowApp;
using test_support::FlowOptions;

// An app with only the plugin under test added on top of the flow setup, already taken from the
// menu into the game, where preload and validate are allowed to run.
struct Review {
  FlowApp app{FlowOptions{.first = AppState::Menu, .dev_root = BRINDLEMAR_SOURCE_DIR "/dev-assets"}};
  Review() {
    app.add(RuneTriggerVisualPlugin{});
    // Asked for already, so the hand-made staging root is the one checked.
    app.w().insert_resource(RuneTriggerVisualReview{.requested = true});
    // The state change is only requested here; the frame that follows carries it out before a test
    // stages anything.
    app.w().resource_mut<app::NextState<AppState>>()->set(AppState::InGame);
    app.frame();
  }
  ecs::World& w() { return app.w(); }
  RuneTriggerVisualReview& ledger() { return w().resource<RuneTriggerVisualReview>(); }
  // Builds the same kind of root as preload, but from a hand-made scene. With the observer
  // attached, the ready flag is raised by the scene's own instancing and not by the test.
  Entity stage(const fixtures::Candidate& c) {
    const Entity root = w().spawn(TriggerStaging{}, StagingReady{}, scene::SceneRoot{fixtures::scene_of(w(), c)},
                                  scene::Transform{}, scene::Visibility::Hidden);
    ecs::observe(w(), root, staging_ready);
    return root;
  }
  bool settle() {
    // Instancing and the check may take several frames, so this runs until there is a verdict. The
    // limit of 100 turns a candidate stuck in Wait into a failed assertion instead of a hang.
    for (int i = 0; i < 100 && !ledger().ready && ledger().errors.empty(); ++i) app.frame();
    return ledger().ready || !ledger().errors.empty();
  }
};

TEST(TriggerCandidate, NineSoundCardsBecomeTheTemplate) {
  Review r;
  const Entity root = r.stage(fixtures::nine_cards());
  ASSERT_TRUE(r.settle());
  EXPECT_EQ(r.ledger().errors, std::vector<std::string>{});
  EXPECT_TRUE(r.ledger().ready);
  // A rejected candidate would leave its root in place, so the missing root also shows that the
  // accepting path ran to its end.
  EXPECT_FALSE(r.w().exists(root)) << "the staging root goes once validated";
  const auto& materials = r.w().resource<asset::Assets<render::StandardMaterial>>();
  // Looks up the material made for the template, not the blended source, so the checks below cover
  // what template_material changed.
  const render::StandardMaterial* t = materials.get(r.ledger().template_->material);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->alpha_mode, render::AlphaMode::add());
  EXPECT_TRUE(t->unlit);
  EXPECT_FALSE(t->cull_mode);
  EXPECT_EQ(t->emissive, render::Color::linear_rgba(0, 0, 0, 1));
}

TEST(TriggerCandidate, EachRuleGivesItsMessage) {
  using fixtures::Candidate;
  struct Case {
    const char* what;
    std::function<void(Candidate&)> change;
    // No value means the changed candidate must still be accepted.
    std::optional<std::string> error;
  };
  // Changes the name alone, so that card keeps its right size and tile and only the name rule can
  // decide.
  const auto named = [](std::size_t i, std::string n) { return [i, n](Candidate& c) { c.cards[i].name = n; }; };
  // Each change is arranged so that the rule in question is the first to fail. The light case also
  // drops a card, which shows that lights are reported before the count, and the wrong-tile case
  // keeps the 1.62 m size of frame 5 so that the size rule passes.
  const Case cases[] = {
      {"one digit", named(8, "SM_RuneExplosion_Frame_8"), "Trigger frame has no recognized frame node name"},
      {"plus sign", named(8, "SM_RuneExplosion_Frame_+8"), std::nullopt},
      {"frame 09", named(8, "SM_RuneExplosion_Frame_09"), "Trigger frame has no recognized frame node name"},
      {"two frame 3s", [](Candidate& c) { c.cards[4] = {"SM_RuneExplosion_Frame_03", 3}; }, "Duplicate trigger frame 3"},
      {"moved by 0.001", [](Candidate& c) { c.cards[2].transform.translation.x = 0.001f; },
       "Trigger frame nodes require identity transforms"},
      {"frame 4 of 1.5 m", [](Candidate& c) { c.cards[4].size = 1.5f; },
       "Frame 4: expected centered XY card 1.46475 m; got [-0.75, -0.75, 0]..[0.75, 0.75, 0]"},
      {"frame 5 cut from frame 4's tile", [](Candidate& c) { c.cards[5] = {"SM_RuneExplosion_Frame_05", 4, 1.62f}; },
       "Frame 5: incorrect atlas tile [0.33398438, 0.33398438]..[0.6660156, 0.6660156]"},
      {"a light", [](Candidate& c) { c.light = true; c.cards.pop_back(); }, "Rune trigger candidate must not contain lights"},
      {"eight cards", [](Candidate& c) { c.cards.pop_back(); }, "Expected nine trigger frame meshes, found 8"},
      {"two materials", [](Candidate& c) { c.shared_material = false; }, "Trigger cards must share one material"},
      {"a 1024 atlas", [](Candidate& c) { c.atlas_side = 1024; }, "Trigger atlas must be 768 by 768"},
      {"a mask material", [](Candidate& c) { c.alpha = render::AlphaMode::mask(0.5f); },
       "Trigger source material must be unlit BLEND"},
  };
  for (const Case& c : cases) {
    // A new app for each case, because the error left by one would stop validation of the next.
    Review r;
    Candidate candidate = fixtures::nine_cards();
    c.change(candidate);
    r.stage(candidate);
    ASSERT_TRUE(r.settle()) << c.what;
    if (c.error) {
      // Comparing the whole list also proves that no second message was added.
      EXPECT_EQ(r.ledger().errors, std::vector<std::string>{*c.error}) << c.what;
      EXPECT_FALSE(r.ledger().ready) << c.what;
    } else {
      EXPECT_TRUE(r.ledger().ready) << c.what << ": " << (r.ledger().errors.empty() ? "" : r.ledger().errors[0]);
    }
  }
}

TEST(TriggerCandidate, AfterTheFirstErrorNothingMoreIsTried) {
  Review r;
  fixtures::Candidate bad = fixtures::nine_cards();
  bad.cards.pop_back();
  r.stage(bad);
  ASSERT_TRUE(r.settle());
  // This candidate would be accepted by itself, so only the earlier error can keep it from
  // becoming the template.
  r.stage(fixtures::nine_cards());
  r.ledger().requested = false;  // preload would ask again, but for the error
  // Ten frames give preload and validate repeated chances to act against the rule.
  r.app.frame(10);
  EXPECT_EQ(r.ledger().errors.size(), 1u);
  EXPECT_FALSE(r.ledger().ready);
  // The two are the rejected root, which stays in the world, and the sound one that was never
  // judged. A third would have come from preload.
  EXPECT_EQ((ecs::query<Entity, ecs::With<TriggerStaging>>(r.w()).count()), 2u) << "no third staging root";
}

TEST(TriggerCandidate, FrameNamesAndTiles) {
  struct Case {
    const char* name;
    std::optional<std::size_t> index;
  };
  // Covers both spellings of the first digit, the upper limit of 8, names one character too short
  // or too long, and a wrong prefix.
  const Case cases[] = {{"SM_RuneExplosion_Frame_00", 0}, {"SM_RuneExplosion_Frame_08", 8},
                        {"SM_RuneExplosion_Frame_+8", 8}, {"SM_RuneExplosion_Frame_8", std::nullopt},
                        {"SM_RuneExplosion_Frame_09", std::nullopt}, {"SM_RuneExplosion_Frame_+9", std::nullopt},
                        {"SM_RuneExplosion_Frame_008", std::nullopt}, {"XX_RuneExplosion_Frame_01", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(frame_index(c.name), c.index) << c.name;
  // Frame 5 lies in column 2 of row 1, so u and v differ and swapped axes would show. Its u
  // minimum is 2/3 + 0.5/768 = 0.667318.
  const UvTile five = atlas_tile(5);
  EXPECT_NEAR(five.min.x, 0.667318f, 1e-6f);
  EXPECT_NEAR(five.max.x, 0.999349f, 1e-6f);
  EXPECT_NEAR(five.min.y, 0.333984f, 1e-6f);
  EXPECT_NEAR(five.max.y, 0.666016f, 1e-6f);
}

}  // namespace
}  // namespace brindlemar::client::rune_trigger_visuals
