/*
 * Checks how a run is followed and judged. observe is driven frame by frame through messages and
 * the real clock until it writes summary.json and sends an exit code. The separate judgements,
 * namely source-age coverage, cleanup and saved images, are called directly with hand-made
 * reviews. Expected values sit close to the limits on purpose, so a change of tolerance shows up
 * as a failing case.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "client/dev/effects/nif_morph_review/observe.hpp"
#include "client/dev/effects/nif_morph_review/tests/fixture.hpp"
#include "client/dev/effects/nif_morph_review/verdict.hpp"
#include "client/dev/evidence/evidence.hpp"

namespace brindlemar::client::nif_morph_review {
namespace {

using namespace engine;
namespace json = core::json;

// Only for a run that has finished, because the file must exist and parse. The ending is checked
// too: one closing brace and a newline.
json::Value summary_of(const testing::ReviewWorld& t) {
  std::ifstream in(t.dir / "summary.json");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_TRUE(text.ends_with("}\n"));
  return *json::read(text).value;
}

// Reads the messages from the start of the queue and keeps the code of the last one; the result is
// empty if no exit was requested.
std::optional<std::uint8_t> exit_of(testing::ReviewWorld& t) {
  std::optional<std::uint8_t> out;
  for (const auto& e : t.w.resource<ecs::Messages<app::AppExit>>().since(0)) out = e.code;
  return out;
}

void advance_real(testing::ReviewWorld& t, double seconds) {
  // The clock counts whole nanoseconds, so 25.0 becomes 25000000000. Only real time moves; the
  // game clock stays at zero.
  t.w.resource<app::Time<app::Real>>().advance_by(static_cast<std::uint64_t>(seconds * 1e9));
}

TEST(NifMorphObserve, NoCastWithin25Seconds) {
  testing::ReviewWorld t;
  observe(t.w);
  EXPECT_FALSE(t.review().finished) << "waits while healthy and before the deadline";
  // Exactly 25 seconds must already count as the deadline.
  advance_real(t, 25.0);
  observe(t.w);
  ASSERT_TRUE(t.review().finished);
  const json::Value s = summary_of(t);
  EXPECT_EQ(review::json_line(*s.find("actual_casts")), "0");
  EXPECT_EQ(review::json_line(*s.find("completed")), "false");
  EXPECT_EQ(*s.find("status")->as_string(), "incomplete");
  // Running out of time is not recorded as a failure: the failure stays null, and the run shows up
  // as incomplete with exit code 1.
  EXPECT_TRUE(s.find("failure")->is_null());
  EXPECT_EQ(*s.find("schema")->as_string(), kSchema);
  EXPECT_EQ(exit_of(t), std::uint8_t{1});
}

TEST(NifMorphObserve, CastAndEndMessages) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> casts;  // slots of local casts
    std::vector<std::uint8_t> ends;   // slots of local ends
    std::optional<std::string> failure;
    std::uint64_t actual_casts, actual_ends;
  };
  // Slots follow the fixture's wizard list: 0 is firebolt, 1 the reviewed whirlwind_i, 2
  // turbulence. With casts {0, 1} the count ends at 1 although two messages were waiting, while
  // two ends of slot 1 are both counted and give 2. An end of slot 2 is ignored without a failure.
  const std::vector<Case> cases = {
      {"the reviewed cast", {1}, {}, std::nullopt, 1, 0},
      {"another slot first", {0, 1}, {}, "local cast used a different spell", 1, 0},
      {"a second end of the cast", {1}, {1, 1}, "expected one real cast and one real end", 1, 2},
      {"an end of another slot is not counted", {1}, {2}, std::nullopt, 1, 0},
  };
  for (const auto& c : cases) {
    testing::ReviewWorld t;
    for (auto slot : c.casts)
      t.w.resource<ecs::Messages<sim::SpellCast>>().write(sim::SpellCast{.caster = t.player, .spell = slot});
    for (auto slot : c.ends)
      t.w.resource<ecs::Messages<sim::SpellEnded>>().write(sim::SpellEnded{.owner = t.player, .spell = slot});
    // One call has to work through all the waiting messages.
    observe(t.w);
    const Review& r = t.review();
    EXPECT_EQ(r.failure, c.failure) << c.name;
    EXPECT_EQ(r.actual_casts, c.actual_casts) << c.name;
    EXPECT_EQ(r.actual_ends, c.actual_ends) << c.name;
    EXPECT_EQ(r.finished, c.failure.has_value()) << c.name << ": a failure ends the run in its frame";
  }
}

TEST(NifMorphObserve, MessagesBeforeTheLocalPlayerAreConsumed) {
  testing::ReviewWorld t;
  // Without the marker there is no local player, although the entity named as caster still exists.
  t.w.remove<LocalPlayer>(t.player);
  t.w.resource<ecs::Messages<sim::SpellCast>>().write(sim::SpellCast{.caster = t.player, .spell = 1});
  observe(t.w);
  t.w.insert(t.player, LocalPlayer{});
  observe(t.w);
  EXPECT_EQ(t.review().actual_casts, 0u);
  // The first call moved the cursor past the cast. Had it stayed at 0, the second call would have
  // counted the old message once the player was back.
  EXPECT_EQ(t.review().cast_cursor, 1u);
}

json::Value live_capture(double requested, double actual) {
  return json::Object{{"actual_source_age", actual}, {"phase", "live"}, {"requested_source_age", requested}};
}

TEST(NifMorphVerdict, SourceAgeCoverage) {
  struct Case {
    const char* name;
    json::Array captures;
    bool complete;
  };
  // The limit is held between 1/15 s, about 0.0667, which passes, and 0.27 - 0.2 = 0.07, which
  // does not. An early capture fails even by 0.01 s. The null ages of the after-cleanup capture
  // would fail if they were looked at, so that case proves the phase filter.
  const std::vector<Case> cases = {
      {"no captures", {}, true},
      {"on time and 1/15 s late", {live_capture(0.5, 0.5), live_capture(0.0, 1.0 / 15.0)}, true},
      {"0.07 s late", {live_capture(0.0, 0.01), live_capture(0.2, 0.27)}, false},
      {"early", {live_capture(0.2, 0.19)}, false},
      {"the after-cleanup capture is not judged",
       {json::Object{{"actual_source_age", nullptr}, {"phase", "after-cleanup"}, {"requested_source_age", nullptr}}},
       true},
  };
  for (const auto& c : cases) {
    Review r;
    r.captures = c.captures;
    EXPECT_EQ(source_age_coverage(r), c.complete) << c.name;
  }
}

// Each inner array is mesh, material, image in that order. The lifetime is fixed at 1.0 s, which
// the last ages in the cases below are measured against.
json::Value prior_cue(std::vector<std::array<const char*, 3>> shapes) {
  json::Array rows;
  for (const auto& [mesh, material, image] : shapes)
    rows.push_back(json::Object{{"owned_image", image}, {"owned_material", material}, {"owned_mesh", mesh}});
  return json::Object{{"lifetime_seconds", 1.0}, {"shapes", std::move(rows)}};
}

TEST(NifMorphVerdict, CleanupCheck) {
  struct Case {
    const char* name;
    json::Value prior;
    LiveAssets live;
    double last_age;
    bool complete;
    std::string owned;
  };
  const LiveAssets none;
  // With a frame step of 0 the timing rule is lifetime <= last age + 0.01, so 0.99 just reaches
  // 1.0 and 0.5 gives 0.51 and fails. That last case removes everything and is still not complete.
  const std::vector<Case> cases = {
      {"an image left alive, mesh and material freed", prior_cue({{{"m1", "t1", "i1"}}}),
       LiveAssets{.images = {"i1"}}, 0.99, true,
       R"({"all_removed":true,"shapes":[{"image_alive":true,"material_alive":false,"mesh_alive":false,)"
       R"("owned_image":"i1","owned_material":"t1","owned_mesh":"m1"}],"valid":true})"},
      {"a material left alive", prior_cue({{{"m1", "t1", "i1"}}}), LiveAssets{.materials = {"t1"}}, 0.99, false,
       R"({"all_removed":false,"shapes":[{"image_alive":false,"material_alive":true,"mesh_alive":false,)"
       R"("owned_image":"i1","owned_material":"t1","owned_mesh":"m1"}],"valid":true})"},
      {"no shapes at all", prior_cue({}), none, 0.99, false, R"({"all_removed":false,"shapes":[],"valid":true})"},
      {"rows without identifiers", json::Object{{"lifetime_seconds", 1.0}, {"shapes", json::Array{json::Object{}}}},
       none, 0.99, false, R"({"error":"prior shape row missing asset identifiers","valid":false})"},
      {"no shapes array", json::Object{{"lifetime_seconds", 1.0}}, none, 0.99, false,
       R"({"error":"expected prior shapes array","valid":false})"},
      {"gone well before its lifetime", prior_cue({{{"m1", "t1", "i1"}}}), none, 0.5, false,
       R"({"all_removed":true,"shapes":[{"image_alive":false,"material_alive":false,"mesh_alive":false,)"
       R"("owned_image":"i1","owned_material":"t1","owned_mesh":"m1"}],"valid":true})"},
  };
  for (const auto& c : cases) {
    Review r;
    r.prior_cue = c.prior;
    r.last_source_age = c.last_age;
    const Cleanup got = cleanup_check(r, true, 0.0, c.live);
    EXPECT_EQ(got.complete, c.complete) << c.name;
    EXPECT_EQ(review::json_line(got.owned), c.owned) << c.name;
  }
  Review interrupted;
  interrupted.interrupt = true;
  interrupted.prior_cue = prior_cue({{{"m1", "t1", "i1"}}});
  // Nothing is left alive and the root is gone, so the missing request alone makes the timing
  // fail.
  EXPECT_FALSE(cleanup_check(interrupted, true, 0.0, none).timing_ok);
  interrupted.interruption_requested = true;
  EXPECT_TRUE(cleanup_check(interrupted, true, 0.0, none).complete) << "interrupted: timing is the request";
}

TEST(NifMorphVerdict, PngCheck) {
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  // Twelve bytes shaped like a closing IEND chunk: a zero length, the name and four filler bytes.
  // The filler is not the real checksum, so the accepted case shows that the checksum is not
  // compared.
  const std::string end = std::string(4, '\0') + "IEND" + std::string(4, '\xAE');
  struct Case {
    const char* name;
    std::string bytes;
    bool saved;
  };
  // The lengths add up as 8 + 12 + 12 = 32, refused, and 8 + 13 + 12 = 33, accepted. The third
  // case also has 33 bytes, so only its signature can be at fault.
  const std::vector<Case> cases = {
      {"32 bytes with signature and end", signature + std::string(12, 'x') + end, false},
      {"33 bytes with signature and end", signature + std::string(13, 'x') + end, true},
      {"no signature", std::string(8, 'x') + std::string(13, 'x') + end, false},
  };
  for (const auto& c : cases) {
    testing::ReviewWorld t;
    Review& r = t.review();
    // One empty record is enough, because only the number of captures decides which image files
    // are looked for.
    r.captures.push_back(json::Object{});
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before it is checked.
    std::ofstream(shot_path(t.dir, 0), std::ios::binary) << c.bytes;
    EXPECT_EQ(pngs_saved(r), c.saved) << c.name;
  }
  testing::ReviewWorld t;
  t.review().captures.push_back(json::Object{});
  EXPECT_FALSE(pngs_saved(t.review())) << "a missing file";
}

}  // namespace
}  // namespace brindlemar::client::nif_morph_review
