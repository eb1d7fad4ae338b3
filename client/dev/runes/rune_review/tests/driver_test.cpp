// The live rune review's driver: the trigger capture windows, the end of the trigger, the clean-up
// checks, the capture set on disk, the deadline and the document's schema and notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "client/audio/rune_sounds.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/runes/rune_review/driver.hpp"
#include "client/dev/runes/rune_review/json_forms.hpp"
#include "client/dev/runes/rune_review/review.hpp"
#include "client/dev/runes/rune_trigger_visuals/ledger.hpp"
#include "client/dev/runes/rune_visuals/glyphs.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/scene/transform.hpp"

namespace brindlemar::client::rune_review {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace engine;
using ecs::Entity;
namespace rtv = rune_trigger_visuals;

// Unlike the scratch folder of the configure tests, this one is created, since the driver writes
// review.json into it and the capture tests put their images there.
struct Scratch {
  fs::path dir = fs::temp_directory_path() / ("rune-driver-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  Scratch() {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
};

// The 32 bytes are 4 by 2 pixels at four bytes each. ASSERT_TRUE leaves only this helper when it
// fails, so the calling test carries on with the failure recorded.
void write_png(const fs::path& path) {
  render::Image image;
  image.width = 4;
  image.height = 2;
  image.data.assign(32, 100);
  ASSERT_TRUE(render::write_png_rgb8(path, 4, 2, image.data, render::kPngLevelFast));
}

// A world in phase 6 of a trigger review, the actor moved aside and the rune consumed.
struct TriggerStage {
  Scratch scratch;
  ecs::World w;
  Entity visual;
  TriggerStage(float age, std::optional<Entity> parent = std::nullopt) {
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(asset::Assets<render::Mesh>{});
    w.insert_resource(asset::Assets<render::StandardMaterial>{});
    // The trigger ledger has to be in the world and marked ready, as it would be by the time a
    // rune has been triggered.
    w.insert_resource(rtv::RuneTriggerVisualReview{.ready = true});
    w.register_message<app::AppExit>();
    // The same point goes into the cue, the visual's transform and the recorded trigger, and 278
    // is both the cue's spell and the review's. The driver compares anchor and identity, so
    // changing one of these alone would make it fail the run.
    const Vec3 at(0.0f, 0.01f, -0.4f);
    visual = w.spawn(rtv::RuneTriggerVisual{.cue = {std::nullopt, at, 278}, .age = age}, scene::Transform::from_translation(at));
    if (parent) w.insert(visual, ecs::ChildOf{*parent});
    Review r;
    r.output_dir = scratch.dir;
    r.trigger_review = true;
    r.reference_spell = 278;
    r.phase = kAfterTrigger;
    r.trigger_actor_cleared = true;
    // Spawned and despawned at once: the clean-up check wants at least one tracked entity and
    // wants it gone, and an empty list would not do.
    r.tracked_entities = {w.spawn_empty()};
    w.despawn(r.tracked_entities[0]);
    r.triggers.push_back(json::Object{{"position", vec_json(at)}});
    // The captures that come before the trigger count as done, so the run has only the later ones
    // left to take.
    r.saved = {"placed-dark-near", "placed-bright-near", "placed-bright-distance"};
    w.insert_resource(std::move(r));
  }
  Review& review() { return w.resource<Review>(); }
};

TEST(RuneReviewDriver, TriggerWindowsByAge) {
  struct Case {
    float age;
    std::vector<std::string> saved_before;
    std::optional<std::string> failure;
    bool requests;
  };
  const Case cases[] = {
      {0.04f, {}, std::nullopt, false},
      {0.2f, {}, std::nullopt, true},
      {0.31f, {}, "Missed trigger-early capture window at age 0.31", false},
      {0.31f, {"trigger-early"}, std::nullopt, false},
      {0.5f, {"trigger-early"}, std::nullopt, true},
      {0.7f, {"trigger-early", "trigger-middle"}, std::nullopt, true},
      {0.9f, {"trigger-early", "trigger-middle"}, "Missed trigger-late capture window at age 0.9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.age);
    TriggerStage stage(c.age);
    for (const auto& s : c.saved_before) stage.review().saved.push_back(s);
    drive(stage.w);
    EXPECT_EQ(stage.review().failure, c.failure);
    // The pending flag can serve as the sign of a request because nothing in this stage completes
    // the screenshot whose callback would clear it.
    EXPECT_EQ(stage.review().capture_pending, c.requests);
  }
}

// At age 0.2 the stage would otherwise request the early capture, as the window test shows, so the
// parent link is the only cause of this failure.
TEST(RuneReviewDriver, AParentedTriggerIsNotIndependent) {
  TriggerStage stage(0.2f);
  const Entity holder = stage.w.spawn(scene::Transform{});
  stage.w.insert(stage.visual, ecs::ChildOf{holder});
  drive(stage.w);
  EXPECT_EQ(stage.review().failure, "Independent trigger anchor/identity/parent differs");
}

// The first case passes, and each of the others differs from it in a single value: a clean-up age
// of 1.2, a reason other than the lifetime, or nine tracked entities instead of ten.
TEST(RuneReviewDriver, TheTriggerMustEndByItsLifetime) {
  struct Case {
    float cleaned_age;
    std::string reason;
    std::size_t tracked;
    bool passes;
  };
  const Case cases[] = {
      {0.9f, "lifetime", 10, true},   {1.2f, "lifetime", 10, false}, {0.9f, "state_exit", 10, false},
      {0.9f, "lifetime", 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cleaned_age);
    TriggerStage stage(0.1f);
    // With the visual gone, only the ledger can tell the driver how the trigger ended.
    stage.w.despawn(stage.visual);
    auto& ledger = stage.w.resource<rtv::RuneTriggerVisualReview>();
    const rtv::TriggerCueKey cue{std::nullopt, Vec3(0.0f), 278};
    // The same key stands in both lists, so together they describe one trigger that was spawned
    // once and cleaned up once.
    ledger.spawned = {cue};
    ledger.cleaned = {{cue, c.reason, c.cleaned_age}};
    {
      auto& r = stage.review();
      // All three trigger captures are marked as saved, so a missing one can't be the reason for
      // the failures expected here.
      r.saved.insert(r.saved.end(), {"trigger-early", "trigger-middle", "trigger-late"});
      // Every tracked entity is despawned straight away, so the cases differ in how many were
      // tracked and not in whether they are gone.
      for (std::size_t i = 0; i < c.tracked; ++i) {
        r.tracked_trigger_entities.push_back(stage.w.spawn_empty());
        stage.w.despawn(r.tracked_trigger_entities.back());
      }
    }
    drive(stage.w);
    // The driver takes the review out of the world and puts it back: read it again.
    const Review& r = stage.review();
    if (c.passes) {
      EXPECT_FALSE(r.failure);
      EXPECT_TRUE(r.capture_pending) << "the after-trigger capture is requested";
    } else {
      // The failure finishes the run in the same step, which writes the document.
      EXPECT_EQ(r.failure, "Trigger did not complete one independent 0.9-second lifetime");
      EXPECT_EQ(r.phase, kDone);
      EXPECT_TRUE(fs::exists(r.output_dir / "review.json"));
    }
  }
}

// Takes the conditions one at a time. The tracked entity stays gone throughout, and the stray rune
// is removed before the glyph is added, so the last refusal can come only from the glyph.
TEST(RuneReviewDriver, CleanupNeedsTrackedEntitiesAllGoneAndNoRuneOrGlyph) {
  ecs::World w;
  EXPECT_FALSE(cleanup_complete(w, {})) << "an empty list proves nothing";
  const Entity gone = w.spawn_empty();
  w.despawn(gone);
  EXPECT_TRUE(cleanup_complete(w, {gone}));
  const Entity alive = w.spawn_empty();
  EXPECT_FALSE(cleanup_complete(w, {gone, alive}));
  const Entity stray = w.spawn(sim::PlacedRune{});
  EXPECT_FALSE(cleanup_complete(w, {gone})) << "any placed rune, whoever owns it";
  w.despawn(stray);
  w.spawn(rune_visuals::RuneGlyph{});
  EXPECT_FALSE(cleanup_complete(w, {gone}));
}

TEST(RuneReviewDriver, SavedCapturesMustMatchTheExpectedSetOnDisk) {
  Scratch s;
  const auto expected = expected_captures(false);
  // Without a trigger review the set is the three placed captures and the one after the trigger; a
  // trigger review adds early, middle and late, which makes seven. This is an ASSERT because index
  // 3 is used below.
  ASSERT_EQ(expected.size(), 4u);
  EXPECT_EQ(expected_captures(true).size(), 7u);
  for (const auto& name : expected) write_png(s.dir / (name + ".png"));
  EXPECT_TRUE(saved_captures_for(s.dir, expected, expected));
  auto extra = expected;
  extra.push_back("after-trigger");
  EXPECT_FALSE(saved_captures_for(s.dir, extra, expected)) << "a repeated capture";
  auto swapped = expected;
  // The list still has four names, but one is there twice and another is missing, so comparing
  // counts alone would not notice.
  swapped[3] = "placed-dark-near";
  EXPECT_FALSE(saved_captures_for(s.dir, swapped, expected));
  // Leaves four bytes, only the start of the eight-byte PNG signature. The name and the file are
  // still there, so the check has to look at the contents. This comes last because it spoils the
  // file for any later check.
  std::ofstream(s.dir / "after-trigger.png", std::ios::trunc) << "\x89PNG";
  EXPECT_FALSE(saved_captures_for(s.dir, expected, expected)) << "a truncated file";
}

TEST(RuneReviewDriver, TheDeadlineFinishesARunThatNeverSeeded) {
  Scratch s;
  ecs::World w;
  // One nanosecond past the 35-second deadline. The review is still in its first phase, which
  // shows that the deadline does not depend on how far the run got.
  w.insert_resource(app::Time<app::Real>{}).elapsed_ns = 35'000'000'001;
  w.insert_resource(asset::Assets<render::StandardMaterial>{});
  w.insert_resource(audio::RuneAudioReview{});
  w.register_message<app::AppExit>();
  Review r;
  r.output_dir = s.dir;
  w.insert_resource(std::move(r));
  drive(w);
  const Review& done = w.resource<Review>();
  EXPECT_EQ(done.failure, "Rune review deadline exceeded");
  EXPECT_EQ(done.phase, kDone);
  std::ifstream in(s.dir / "review.json");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // Reading the file back proves that what reached the disk is valid JSON, and not merely that the
  // driver built a document.
  const auto read = json::read(text);
  ASSERT_TRUE(read);
  const json::Value& doc = *read.value;
  EXPECT_EQ(*doc.find("PASS")->as_bool(), false);
  EXPECT_EQ(*doc.find("schema")->as_string(), "brindlemar.rune-live-review.v2");
  EXPECT_TRUE(doc.find("trigger_visual")->is_null());
  EXPECT_TRUE(doc.find("pip_visual")->is_null());
  // Upper-case letters sort before lower-case ones in byte order, so "PASS" has to be the first
  // key. The twelve characters are the brace, the line break, two spaces, the quoted key, the
  // colon and a space.
  EXPECT_EQ(text.substr(0, 12), "{\n  \"PASS\": ") << "keys in byte order, two-space indentation";
}

// A pip review decides the schema even when a trigger review runs with it, as the third row shows.
// The separated layout changes the second note but leaves the schema at v4.
TEST(RuneReviewDriver, SchemaAndSecondNoteFollowTheSubReviews) {
  struct Case {
    bool trigger, pip, separated;
    std::string_view schema, note_start;
  };
  const Case cases[] = {
      {false, false, false, "brindlemar.rune-live-review.v2", "Static floor glyph review"},
      {true, false, false, "brindlemar.rune-live-review.v3", "Original Explosion trigger review"},
      {true, true, false, "brindlemar.rune-live-review.v4", "Original static floor pip proposal"},
      {false, true, true, "brindlemar.rune-live-review.v4", "Explicit readability experiment"},
  };
  for (const Case& c : cases) {
    Review r;
    r.trigger_review = c.trigger;
    r.pip_review = c.pip;
    r.pip_layout = c.separated;
    EXPECT_EQ(schema_id(r), c.schema);
    const json::Value notes = limits(r);
    ASSERT_EQ(notes.as_array()->size(), 4u);
    EXPECT_TRUE((*notes.as_array())[1].as_string()->starts_with(c.note_start));
  }
}

}  // namespace
}  // namespace brindlemar::client::rune_review
