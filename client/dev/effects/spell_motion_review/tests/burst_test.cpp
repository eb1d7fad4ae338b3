// The flight burst on a bare world, frame by frame: the one admitted cast, the pinned projectile and
// model, the consecutive captures and their callbacks, and what ends a run early.
#include <gtest/gtest.h>

#include <functional>

#include "client/dev/evidence/png_check.hpp"
#include "client/dev/effects/spell_motion_review/candidates.hpp"
#include "client/dev/effects/spell_motion_review/tests/fixture.hpp"
#include "client/effects/vfx/components.hpp"
#include "engine/ecs/hierarchy.hpp"

namespace brindlemar::client::spell_motion_review {
namespace {

using namespace test_support;

// The shipped model and a registered candidate; swapping one for the other produces the mismatch
// cases.
constexpr const char* kFirebolt = "models/spells/firebolt.glb#Scene0";
constexpr const char* kCandidate = "dev://spell-candidates/firestreak-fidelity-01/firebolt.glb#Scene0";

// `visual` is empty when the projectile was launched without its model.
struct Flight {
  ecs::Entity projectile;
  std::optional<ecs::Entity> visual;
};

// The null candidate in the provenance is what makes this a baseline. Mode "current" and the 24
// target frames come from the defaults of `Review`.
Review baseline() {
  Review r;
  r.spell = "firebolt";
  r.provenance = json::Object{{"candidate", nullptr}, {"firestreak_gain", nullptr}};
  return r;
}

// Spawns a model that already counts as loaded and ready, as a child of the projectile, and
// replaces the snapshot with one whose single scene names the same entity. The two have to agree,
// because the model path appears only in the snapshot.
ecs::Entity add_model(ReviewWorld& rw, ecs::Entity projectile, const char* model_path) {
  const ecs::Entity v = rw.w.spawn(vfx::SpellScenePolicy{.name = "firebolt", .meshes = 1, .applied = true, .ready = true},
                                   ecs::ChildOf{projectile});
  rw.snapshot = json::Object{
      {"scenes", json::Array{json::Object{{"entity", v.to_bits()}, {"model_path", model_path}}}},
      {"scenes_truncated", false}};
  return v;
}

// Owner and spell fit the default cast of the local player. Without a model the projectile can be
// pinned but not photographed.
Flight launch(ReviewWorld& rw, bool with_model = true, const char* model_path = kFirebolt) {
  Flight f{rw.w.spawn(sim::Projectile{.owner = rw.local, .spell = 1}), std::nullopt};
  if (with_model) f.visual = add_model(rw, f.projectile, model_path);
  return f;
}

// Frames 0.05 s apart from `from`, each capture delivered at once.
void fly(ReviewWorld& rw, double from, int frames) {
  // `fly(rw, 2.3, 3)` runs frames at 2.30, 2.35 and 2.40, and each callback arrives before the
  // next frame.
  for (int i = 0; i < frames; ++i) {
    rw.frame(from + 0.05 * i);
    rw.deliver();
  }
}

// An empty `failure` does not mean success: the run may still be going, or may have ended at the
// deadline. `passed` is compared only for finished runs.
struct Case {
  const char* name;
  std::function<void(ReviewWorld&)> script;
  std::optional<std::string> failure;
  std::size_t requests;
  bool finished;
  bool passed = false;
};

TEST(FlightBurst, RunsEndWithTheirVerdict) {
  const std::vector<Case> cases = {
      {"one cast photographed on 24 consecutive frames passes",
       [](ReviewWorld& rw) {
         // The 24 captures take the frames from 2.30 to 3.45. The two further frames give the run
         // room to conclude and show that no 25th request follows.
         rw.cast();
         launch(rw);
         fly(rw, 2.3, 26);
       },
       std::nullopt, 24, true, true},
      {"two casts of the slot before the first capture",
       [](ReviewWorld& rw) {
         rw.cast();
         rw.cast();
         launch(rw);
         rw.frame(2.3);
       },
       "Burst requires exactly one admitted real cast", 0, true},
      {"a cast from another slot is not counted",
       [](ReviewWorld& rw) {
         // Neither the cast nor the projectile belongs to the reviewed spell, so after ten frames
         // the run is still waiting, far from its deadline.
         rw.cast(2);
         rw.w.spawn(sim::Projectile{.owner = rw.local, .spell = 2});
         fly(rw, 2.3, 10);
       },
       std::nullopt, 0, false},
      {"a second cast after the burst fails at the deadline without a failure text",
       [](ReviewWorld& rw) {
         rw.cast();
         launch(rw);
         // Captures are held back during the burst, so the second cast is seen before the run can
         // conclude. With two casts the pass rule no longer holds, and the frame at 25.0 reaches
         // `kDeadlineSeconds` and ends the run.
         for (int i = 0; i < 24; ++i) rw.frame(2.3 + 0.05 * i);
         rw.cast();
         rw.frame(3.6);
         rw.deliver();
         rw.frame(3.7);
         rw.frame(25.0);
       },
       std::nullopt, 24, true},
      {"the pinned projectile gone before the first request",
       [](ReviewWorld& rw) {
         rw.cast();
         // Launched without a model so that the projectile is pinned at 2.3 while nothing is
         // requested, which leaves the request count at 0.
         const Flight f = launch(rw, false);
         rw.frame(2.3);
         rw.w.despawn(f.projectile);
         rw.frame(2.35);
       },
       "Pinned projectile disappeared or tracked camera changed projectile before burst finished", 0, true},
      {"the pinned projectile gone after the first request",
       [](ReviewWorld& rw) {
         rw.cast();
         const Flight f = launch(rw);
         // One frame makes one request. Model and projectile then vanish together, and the
         // expected text is the projectile's, so that loss is reported ahead of the missing model.
         fly(rw, 2.3, 1);
         rw.w.despawn(*f.visual);
         rw.w.despawn(f.projectile);
         rw.frame(2.35);
       },
       "Pinned projectile disappeared or tracked camera changed projectile before burst finished", 1, true},
      {"a projectile without its model is waited for, then photographed",
       [](ReviewWorld& rw) {
         rw.cast();
         const Flight f = launch(rw, false);
         // The frames at 2.30, 2.35 and 2.40 request nothing. Once the model is there, 2.45 and
         // 2.50 request one capture each, giving 2 in a run still under way.
         fly(rw, 2.3, 3);
         add_model(rw, f.projectile, kFirebolt);
         fly(rw, 2.45, 2);
       },
       std::nullopt, 2, false},
      {"the model lost after the first request",
       [](ReviewWorld& rw) {
         rw.cast();
         const Flight f = launch(rw);
         // Before the first request a missing model is waited for; after it, the loss ends the
         // run. The frame at 2.4 therefore adds no third request.
         fly(rw, 2.3, 2);
         rw.w.despawn(*f.visual);
         rw.frame(2.4);
       },
       "Pinned model became unavailable within burst", 2, true},
      {"a skipped frame between two requests",
       [](ReviewWorld& rw) {
         rw.cast();
         launch(rw);
         fly(rw, 2.3, 2);
         // The gap is found before the request is counted, so the total stays at the 2 made on
         // consecutive frames.
         rw.frame(2.4, true);
       },
       "Screenshot request frames are not consecutive", 2, true},
      {"a baseline whose projectile shows a candidate scene",
       [](ReviewWorld& rw) {
         // The mismatch is caught before the first request, so no picture of the wrong model is
         // taken.
         rw.cast();
         launch(rw, true, kCandidate);
         rw.frame(2.3);
       },
       "Actual model does not match requested baseline/candidate", 0, true},
      {"a capture delivered at 2560x1440",
       [](ReviewWorld& rw) {
         rw.cast();
         launch(rw);
         rw.frame(2.3);
         rw.deliver(2560, 1440);
         rw.frame(2.35);
       },
       // The callback's failure ends the run at the driver's check, after that frame's request.
       "Motion capture expected1280x720 physical pixels, received2560x1440", 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewWorld rw;
    rw.start(baseline());
    c.script(rw);
    const Review& r = rw.review();
    EXPECT_EQ(r.failure, c.failure);
    EXPECT_EQ(r.frames.size(), c.requests);
    EXPECT_EQ(r.finished, c.finished);
    const auto exits = rw.exits();
    // A finished run asks to exit exactly once, and an unfinished one never does. The checks after
    // this need a verdict, so unfinished cases stop here.
    ASSERT_EQ(exits.size(), c.finished ? 1u : 0u);
    if (!c.finished) continue;
    EXPECT_EQ(exits[0].code, c.passed ? 0 : 1);
    const json::Value summary = rw.summary();
    EXPECT_EQ(summary.find("pass")->as_bool(), c.passed);
    EXPECT_EQ(*summary.find("schema")->as_string(), "brindlemar.motion-burst.v1");
    EXPECT_EQ(summary.find("requests")->as_u64(), c.requests);
  }
}

// The slot 2 cast is left out and uses up no ordinal: the two slot 1 casts become 1 and 2, not 2
// and 3. Both are logged even though two casts break the burst's one-cast rule.
TEST(FlightBurst, CastsAreRecordedWithTheirReviewOrdinal) {
  ReviewWorld rw;
  rw.start(baseline());
  rw.cast(2);
  rw.cast();
  rw.cast();
  launch(rw);
  rw.frame(2.3);
  const auto casts = rw.lines("actual-cast");
  ASSERT_EQ(casts.size(), 2u);
  EXPECT_EQ(casts[1].find("review_cast_id")->as_u64(), 2u);
  EXPECT_EQ(casts[1].find("slot")->as_u64(), 1u);
}

// Reads the logged requests of a two-frame baseline flight. Candidate fields are present but null
// or empty, so a reader can rely on the keys.
TEST(FlightBurst, ABaselineRequestCarriesNoCandidate) {
  ReviewWorld rw;
  rw.start(baseline());
  rw.cast();
  launch(rw);
  fly(rw, 2.3, 2);
  const auto requests = rw.lines("capture-request");
  ASSERT_EQ(requests.size(), 2u);
  const json::Value& first = requests[0];
  EXPECT_TRUE(first.find("candidate")->is_null());
  EXPECT_TRUE(first.find("candidate_billboards")->is_null());
  EXPECT_TRUE(first.find("candidate_meshes")->as_array()->empty());
  EXPECT_EQ(*first.find("model_path")->as_string(), kFirebolt);
  // A SHA-256 digest in hex is 64 characters long.
  EXPECT_EQ(first.find("model_sha256")->as_string()->size(), 64u);
  EXPECT_EQ(*first.find("effective_projectile_mode")->as_string(), "current");
  EXPECT_EQ(*first.find("path")->as_string(), (rw.dir / "00.png").string());
  EXPECT_EQ(requests[1].find("frame")->as_u64(), *first.find("frame")->as_u64() + 1);
  EXPECT_EQ(rw.lines("capture-callback").size(), 2u);
  EXPECT_TRUE(review::complete_png(rw.dir / "01.png"));
}

// The pass rule reads the saved files: a 32-byte file with the signature and an empty IEND chunk is
// not a complete PNG, a 33-byte one is.
TEST(FlightBurst, ThePassRuleCountsCompletePngsOnly) {
  // The lengths are given explicitly because the IEND chunk begins with zero bytes, which would
  // otherwise end the string at once. Its 12 bytes are a four-byte length, the type and a
  // four-byte checksum.
  const std::string signature("\x89PNG\r\n\x1a\n", 8);
  const std::string iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
  const struct {
    const char* name;
    std::size_t last_size;
    bool pass;
  } cases[] = {{"every file 33 bytes", 33, true}, {"the last file 32 bytes", 32, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReviewWorld rw;
    rw.w.resource<app::State<AppState>>().current = AppState::Menu;
    Review r = baseline();
    // Everything else the pass rule needs is filled in by hand: one cast, 24 consecutive frame
    // numbers from 40 to 63 and a callback for each. Only the size of the last file differs
    // between the cases.
    r.actual_casts = 1;
    for (std::uint32_t i = 0; i < r.target_frames; ++i) {
      r.frames.push_back(40 + i);
      r.callback_indices.insert(i);
      const std::size_t size = i + 1 == r.target_frames ? c.last_size : 33;
      // Signature and IEND take 8 + 12 = 20 bytes and filler makes up the rest: 13 bytes for a
      // 33-byte file, 12 for a 32-byte one.
      write_file(shot_path(rw.dir, i), signature + std::string(size - 20, 'x') + iend);
    }
    rw.start(std::move(r));
    rw.frame(3.0);
    // An incomplete file does not fail the run at 3.0 s; it leaves it unfinished, so there is a
    // summary to read only in the passing case.
    EXPECT_EQ(rw.review().finished, c.pass);
    if (c.pass) {
      EXPECT_EQ(rw.summary().find("saved_complete_pngs")->as_u64(), 24u);
    }
  }
}

// A match needs a registered id, the promised path and the promised digest together. Each failing
// candidate row breaks one of these or the object form itself, while a baseline has only to avoid
// showing a candidate.
TEST(CandidateRules, TheShownModelMustBeThePromisedOne) {
  const std::string sha(64, 'a');
  const json::Value promised = json::Object{{"id", "firestreak-fidelity-01"}, {"model_path", kCandidate}, {"model_sha256", sha}};
  const struct {
    const char* name;
    json::Value candidate;
    std::string path;
    bool matches;
  } cases[] = {
      {"baseline showing a shipped model", nullptr, kFirebolt, true},
      {"baseline showing a candidate", nullptr, kCandidate, false},
      {"candidate showing itself", promised, kCandidate, true},
      {"candidate showing the shipped model", promised, kFirebolt, false},
      {"candidate with another digest",
       json::Object{{"id", "firestreak-fidelity-01"}, {"model_path", kCandidate}, {"model_sha256", std::string(64, 'b')}},
       kCandidate, false},
      {"unregistered id", json::Object{{"id", "firestreak-fidelity-03"}, {"model_path", kCandidate}, {"model_sha256", sha}},
       kCandidate, false},
      {"a candidate that is not an object", "firestreak-fidelity-01", kCandidate, false},
  };
  for (const auto& c : cases) EXPECT_EQ(candidate_model_matches(c.candidate, c.path, sha), c.matches) << c.name;
}

TEST(CandidateRules, BillboardsMustBeExactlyTheCandidateMeshes) {
  const json::Value candidate = json::Object{{"id", "sunfires-fidelity-01"}};
  // The count is passed separately from the roles so that a case can make them disagree. The
  // billboards all carry entity 5 and the first case still matches, so meshes are told apart by
  // role.
  auto observation = [](json::Array roles, std::uint64_t count) {
    json::Array billboards;
    for (auto& r : roles) billboards.push_back(json::Object{{"entity", 5}, {"role", r}});
    return json::Value(json::Object{{"billboard_count", count},
                                    {"billboards", std::move(billboards)},
                                    {"id", "sunfires-fidelity-01"},
                                    {"scene_path", "dev://spell-candidates/sunfires-fidelity-01/sunfires.glb#Scene0"}});
  };
  const json::Array all = {"FX_Billboard_Sunfires_Disc", "FX_Billboard_Sunfires_Glow_A", "FX_Billboard_Sunfires_Glow_B"};
  const struct {
    const char* name;
    json::Value observation;
    bool matches;
  } cases[] = {
      {"the three meshes", observation(all, 3), true},
      {"a count that disagrees", observation(all, 2), false},
      {"one mesh twice", observation({"FX_Billboard_Sunfires_Disc", "FX_Billboard_Sunfires_Disc", "FX_Billboard_Sunfires_Glow_B"}, 3),
       false},
      {"a mesh missing", observation({"FX_Billboard_Sunfires_Disc", "FX_Billboard_Sunfires_Glow_A"}, 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(candidate_billboards_match(candidate, &c.observation), c.matches) << c.name;
  // Without an observation nothing can match, and a null candidate does not match even the
  // observation that passes in the first row.
  EXPECT_FALSE(candidate_billboards_match(candidate, nullptr));
  EXPECT_FALSE(candidate_billboards_match(nullptr, &cases[0].observation));
}

}  // namespace
}  // namespace brindlemar::client::spell_motion_review
