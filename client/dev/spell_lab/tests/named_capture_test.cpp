// The named material capture on a bare world with manual clocks: its rules (light, gate, request
// table, verdict, the 2 s dwell and the 25 s deadline) and the frame system's records and summary.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/camera/camera.hpp"
#include "client/base/env.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/spell_lab/named_capture.hpp"
#include "client/effects/vfx/components.hpp"
#include "client/effects/vfx/spell_lookup.hpp"
#include "core/json.hpp"
#include "engine/app/app.hpp"
#include "engine/app/time.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "engine/ecs/world.hpp"
#include "engine/render/screenshot.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/transform.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_lab {
namespace {

using namespace engine;

// Writes a small real PNG, which the completeness check accepts.
void write_png(const std::filesystem::path& path) {
  // ASSERT_TRUE returns from this helper only. After a failed write the calling test is marked as
  // failed but goes on with its next line.
  ASSERT_TRUE(render::write_png_rgb8(path, 2, 2, std::vector<std::uint8_t>(16, 200)));
}

// A capture with no requests, casts or frames counted yet. Each rule test sets the few fields its
// rule reads, so the rules can be checked without a world.
NamedSpellCapture capture_in(const std::filesystem::path& dir) {
  NamedSpellCapture c;
  c.directory = dir;
  c.spell_id = "firebolt";
  return c;
}

// The four flags stand for the PNGs in the order baseline, bright, dark, after-cast. The light
// follows the files and not just the requests: with two requests it stays at 700 until the bright
// file is complete, then drops to 16, and with three it stays at 16 until the dark file is
// complete. Changing it at the request could alter a picture still being taken.
TEST(NamedCaptureRules, AmbientIsDarkFromTheBrightPngUntilTheDarkPng) {
  struct Case {
    std::uint64_t requests;
    PngsComplete complete;
    float ambient;
  };
  const Case cases[] = {
      {0, {false, false, false, false}, 700.0f}, {1, {true, false, false, false}, 700.0f},
      {2, {true, false, false, false}, 700.0f},  {2, {true, true, false, false}, 16.0f},
      {3, {true, true, false, false}, 16.0f},    {3, {true, true, true, false}, 700.0f},
      {4, {true, true, true, true}, 700.0f},
  };
  for (const Case& c : cases) EXPECT_EQ(named_ambient(c.requests, c.complete), c.ambient) << c.requests;
}

// The first cast needs the baseline both requested and saved. Once the bright capture is requested
// the gate shuts again, so the second cast cannot disturb that picture, and it opens when the
// bright PNG is complete.
TEST(NamedCaptureRules, TheGateOpensOnTheBaselineAndShutsUntilTheBrightPng) {
  engine::asset::test_support::TempDir dir;
  NamedSpellCapture c = capture_in(dir.path());
  EXPECT_FALSE(named_cast_gate(c, true, {true, false, false, false}));  // nothing requested yet
  c.requests = 1;
  EXPECT_FALSE(named_cast_gate(c, true, {false, false, false, false}));
  EXPECT_FALSE(named_cast_gate(c, false, {true, false, false, false}));
  EXPECT_TRUE(named_cast_gate(c, true, {true, false, false, false}));
  c.requests = 2;
  EXPECT_FALSE(named_cast_gate(c, true, {true, false, false, false}));
  EXPECT_TRUE(named_cast_gate(c, true, {true, true, false, false}));
}

// Gives the index of the capture that is due, or nothing. The baseline waits for two ready frames
// and the bright capture for two settled ones. The dark one also needs the bright PNG, and the
// last comes half a second of game time after the second cast: with that cast at 1.0 s, 1.49 is
// too early and 1.5 is due.
TEST(NamedCaptureRules, RequestTable) {
  engine::asset::test_support::TempDir dir;
  struct Case {
    const char* name;
    std::uint64_t requests, casts;
    std::uint8_t ready, settled;
    bool camera;
    PngsComplete complete;
    std::optional<double> second_at;
    double game_now;
    std::optional<unsigned> due;
  };
  const PngsComplete none{}, bright{true, true, false, false}, dark{true, true, true, false};
  const Case cases[] = {
      {"baseline after two ready frames", 0, 0, 2, 0, true, none, {}, 0, 0u},
      {"one ready frame", 0, 0, 1, 0, true, none, {}, 0, std::nullopt},
      {"no camera", 0, 0, 255, 0, false, none, {}, 0, std::nullopt},
      {"bright after two settled frames", 1, 1, 2, 2, true, none, {}, 0, 1u},
      {"bright unsettled", 1, 1, 2, 1, true, none, {}, 0, std::nullopt},
      {"dark waits for the bright png", 2, 2, 2, 2, true, {true, false, false, false}, 1.0, 0, std::nullopt},
      {"dark", 2, 2, 2, 2, true, bright, 1.0, 0, 2u},
      {"after-cast before half a second", 3, 2, 2, 0, true, dark, 1.0, 1.49, std::nullopt},
      {"after-cast", 3, 2, 2, 0, true, dark, 1.0, 1.5, 3u},
      {"nothing after four", 4, 2, 2, 2, true, {true, true, true, true}, 1.0, 9, std::nullopt},
  };
  for (const Case& k : cases) {
    NamedSpellCapture c = capture_in(dir.path());
    c.requests = k.requests;
    c.actual_casts = k.casts;
    c.ready_frames = k.ready;
    c.settled_frames = k.settled;
    c.second_cast_at = k.second_at;
    EXPECT_EQ(named_request_due(c, k.camera, k.complete, k.game_now), k.due) << k.name;
  }
}

// Starts from a capture that passes and spoils one thing in each copy. The casts must be exactly
// two, so a third fails the run just as a missing callback does. Without a recast verdict there is
// no wall to judge; with one, both of its flags must hold.
TEST(NamedCaptureRules, VerdictNeedsEverythingAndARecastThatRemovedItsWall) {
  engine::asset::test_support::TempDir dir;
  const PngsComplete all{true, true, true, true};
  NamedSpellCapture good = capture_in(dir.path());
  good.requests = good.saved_callbacks = 4;
  good.actual_casts = 2;
  EXPECT_TRUE(named_verdict(good, all, std::nullopt));
  NamedSpellCapture third = good;
  third.actual_casts = 3;
  EXPECT_FALSE(named_verdict(third, all, std::nullopt));
  NamedSpellCapture unsaved = good;
  unsaved.saved_callbacks = 3;
  EXPECT_FALSE(named_verdict(unsaved, all, std::nullopt));
  NamedSpellCapture failed_line = good;
  failed_line.write_failed = true;
  EXPECT_FALSE(named_verdict(failed_line, all, std::nullopt));
  EXPECT_FALSE(named_verdict(good, {true, true, false, true}, std::nullopt));
  EXPECT_FALSE(named_verdict(good, all, RecastVerdict{false, true}));
  EXPECT_FALSE(named_verdict(good, all, RecastVerdict{true, false}));
  EXPECT_TRUE(named_verdict(good, all, RecastVerdict{true, true}));
}

TEST(NamedCaptureRules, FinishesTwoSecondsAfterTheLastRequestOrAtTheDeadline) {
  engine::asset::test_support::TempDir dir;
  NamedSpellCapture c = capture_in(dir.path());
  // Starting at 1.0 and not at 0 shows that the deadline is counted from the start of the capture.
  // Measured from 0, the check at 1.0 + 24.9 = 25.9 s would already end the run.
  c.started_at = 1.0;
  c.last_request_at = 1.0 + 10.0;
  EXPECT_FALSE(named_finishes(c, true, 1.0 + 10.5));  // complete half a second after it: wait
  EXPECT_FALSE(named_finishes(c, true, 1.0 + 11.999));
  EXPECT_TRUE(named_finishes(c, true, 1.0 + 12.0));
  EXPECT_FALSE(named_finishes(c, false, 1.0 + 24.9));
  EXPECT_TRUE(named_finishes(c, false, 1.0 + 25.0));
  // All held from 24.0 s on, the last request at 23.5 s: the deadline ends it at 25.0 s, passed.
  c.last_request_at = 1.0 + 23.5;
  // The dwell after the last request would run to 25.5 s, so the deadline comes first. At 24.9 s
  // neither has been reached, even though everything is complete.
  EXPECT_FALSE(named_finishes(c, true, 1.0 + 24.9));
  EXPECT_TRUE(named_finishes(c, true, 1.0 + 25.0));
}

// A bare world holding what the capture reads; the renderer is absent, so screenshots never call back.
struct CaptureWorld {
  // Declared before the world, so it is destroyed after it, and the directory outlasts whatever
  // the world's resources still hold open in it.
  engine::asset::test_support::TempDir dir;
  ecs::World w;
  ecs::Entity caster;
  ecs::MessageCursor exits;

  // The camera is left out on purpose: a test calls camera() when it wants one. `authored` tells
  // the capture whether to expect an authored scene for the spell or only procedural cues.
  explicit CaptureWorld(std::string spell = "firebolt", bool authored = true) {
    w.insert_resource(asset::AssetServer(dir.path(), asset::AssetTypes{}));
    w.insert_resource(asset::Assets<render::StandardMaterial>{});
    w.insert_resource(vfx::SpellLookup{});
    w.insert_resource(SelectedSpell{});
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(app::Time<>{});
    w.register_message<sim::SpellCast>();
    w.register_message<app::AppExit>();
    caster = w.spawn(sim::Player{});
    NamedSpellCapture c = capture_in(dir.path());
    c.spell_id = std::move(spell);
    c.caster = caster;
    c.authored_scene = authored;
    w.insert_resource(std::move(c));
  }
  NamedSpellCapture& capture() { return w.resource<NamedSpellCapture>(); }
  void camera() {
    w.spawn(PlayerCamera{}, scene::GlobalTransform{}, render::AmbientLight{});
  }
  void cast() { w.write_message(sim::SpellCast{caster, Vec3(0.0f), Vec3(1.0f, 0.0f, 0.0f), 0}); }
  // One frame `seconds` long on both clocks.
  void frame(double seconds = 0.1) {
    // Whole nanoseconds add up without drift: 250 frames of 0.1 s make exactly 25 s, so a test can
    // hit the deadline on a known frame. Both clocks move together.
    const auto ns = static_cast<std::uint64_t>(seconds * 1e9);
    w.resource<app::Time<app::Real>>().advance_by(ns);
    w.resource<app::Time<>>().advance_by(ns);
    capture_named_spell(w);
  }
  std::vector<app::AppExit> exit_messages() {
    std::vector<app::AppExit> out;
    for (const auto& e : w.messages<app::AppExit>()->read(exits)) out.push_back(e);
    return out;
  }
  std::vector<core::json::Value> records() {
    std::vector<core::json::Value> out;
    std::ifstream in(dir.path() / "events.jsonl");
    // The log holds one JSON value per line. If no file has been written yet, the loop ends at
    // once and the list is empty.
    for (std::string line; std::getline(in, line);) out.push_back(*core::json::read(line).value);
    return out;
  }
  core::json::Value summary() {
    // Call this only after the run has ended with a summary. A run that ends by a failed corridor
    // check leaves no such file.
    std::ifstream in(dir.path() / "summary.json");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return *core::json::read(text).value;
  }
};

TEST(NamedCapture, WithoutACameraNothingIsRequestedAndTheDeadlineFails) {
  CaptureWorld lab;
  // 249 frames reach 24.9 s, just short of the deadline, and the next one reaches 25.0 s. Without
  // a camera no capture is ever due, so the deadline is the only way for this run to end.
  for (int i = 0; i < 249; ++i) lab.frame();
  EXPECT_FALSE(lab.capture().finished);
  lab.frame();
  ASSERT_TRUE(lab.capture().finished);
  const auto exits = lab.exit_messages();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_FALSE(exits[0].is_success());
  const auto summary = lab.summary();
  EXPECT_EQ(summary.find("requests")->as_u64(), 0u);
  EXPECT_EQ(summary.find("callbacks")->as_u64(), 0u);
  EXPECT_EQ(summary.find("saved_complete_pngs")->as_u64(), 0u);
  EXPECT_EQ(summary.find("passed")->as_bool(), false);
  // The corridor was not switched on in the environment, so its field is null and takes no part in
  // the result.
  EXPECT_TRUE(summary.find("warm_corridor")->is_null());
  lab.frame();
  EXPECT_TRUE(lab.exit_messages().empty());  // once
}

// A spell that the lookup does not know is still captured; its family is written as null instead
// of stopping the run. Two frames are needed because the baseline waits for two ready ones.
TEST(NamedCapture, TheBaselineRecordNamesItsFamilyOrNull) {
  for (const auto& [spell, family] : {std::pair<std::string, std::optional<std::string>>{"firebolt", "Energy"},
                                     {"no_such_look", std::nullopt}}) {
    CaptureWorld lab(spell);
    lab.camera();
    lab.frame();
    lab.frame();
    ASSERT_EQ(lab.capture().requests, 1u) << spell;
    const auto records = lab.records();
    ASSERT_EQ(records.size(), 1u);
    const auto& r = records[0];
    EXPECT_EQ(*r.find("event")->as_string(), "capture-request");
    if (family) EXPECT_EQ(*r.find("family")->as_string(), *family);
    else EXPECT_TRUE(r.find("family")->is_null());
    EXPECT_TRUE(r.find("materials")->as_array()->empty());
    EXPECT_EQ(r.find("camera")->find("ambient_brightness")->as_f64(), 700.0);
    EXPECT_EQ(r.find("visual_approval")->as_bool(), false);
    EXPECT_TRUE(r.find("wall_recast")->is_null());
  }
}

TEST(NamedCapture, MaterialsComeFromTheMatchingScenesDescendantsInStackOrder) {
  CaptureWorld lab;
  lab.camera();
  auto& store = lab.w.resource<asset::Assets<render::StandardMaterial>>();
  render::StandardMaterial blend;
  blend.base_color = render::Color::linear_rgba(1, 0, 0, 0.5f);
  blend.alpha_mode = render::AlphaMode::blend();
  const auto first = store.add(blend);
  const auto second = store.add(render::StandardMaterial{});
  const auto gone = store.add(render::StandardMaterial{});
  // The handle stays on entity b, but its material is no longer in the store. The record has to
  // leave that material out and still go on to b's child.
  store.remove(gone.id());
  const auto policy = [](std::string name) {
    // The family here differs from the Energy that the lookup gives for firebolt, so the WaterIce
    // in the record can only come from the scene's own policy.
    return vfx::SpellScenePolicy{std::move(name), 1, vfx::SpellFamily::WaterIce, true, true};
  };
  const ecs::Entity root = lab.w.spawn(policy("firebolt"));
  const ecs::Entity a = lab.w.spawn(render::MeshMaterial3d<>{first}, ecs::ChildOf{root});
  const ecs::Entity b = lab.w.spawn(render::MeshMaterial3d<>{gone}, ecs::ChildOf{root});
  const ecs::Entity c = lab.w.spawn(render::MeshMaterial3d<>{second}, render::NotShadowCaster{}, ecs::ChildOf{b});
  const ecs::Entity other = lab.w.spawn(policy("flame_arrow"));
  // The same material under another spell's scene. Matching on the material instead of the scene
  // would list it a second time.
  lab.w.spawn(render::MeshMaterial3d<>{first}, ecs::ChildOf{other});
  lab.w.spawn(policy("firebolt_not"));
  lab.frame();
  lab.frame();
  const auto records = lab.records();
  ASSERT_EQ(records.size(), 1u);
  // The name has to match in full: "firebolt_not" begins with the spell's name and is still not
  // counted.
  EXPECT_EQ(records[0].find("ready_scenes")->as_u64(), 1u);
  EXPECT_EQ(records[0].find("pending_scenes")->as_u64(), 0u);
  const auto& materials = *records[0].find("materials")->as_array();
  // Two of the three entities under the root remain: a, and c, which is reached through b. The
  // walk must go below direct children to find c.
  ASSERT_EQ(materials.size(), 2u);
  EXPECT_EQ(materials[0].find("entity")->as_u64(), a.to_bits());
  EXPECT_EQ(*materials[0].find("alpha_mode")->as_string(), "Blend");
  EXPECT_EQ(materials[0].find("alpha")->as_f64(), 0.5);
  EXPECT_EQ(*materials[0].find("family")->as_string(), "WaterIce");
  EXPECT_EQ(materials[0].find("not_shadow_caster")->as_bool(), false);
  EXPECT_EQ(materials[1].find("entity")->as_u64(), c.to_bits());
  EXPECT_EQ(materials[1].find("not_shadow_caster")->as_bool(), true);
}

TEST(NamedCapture, AFailedCorridorCheckEndsTheRunByTheFailureExit) {
  CaptureWorld lab;
  // Switches the corridor check on through the environment resource, so the process's own
  // environment is left untouched.
  lab.w.insert_resource(Env(std::map<std::string, std::string, std::less<>>{{"BRINDLEMAR_LAB_WARM_CORRIDOR", "1"}}));
  lab.camera();
  lab.frame();
  lab.frame();  // the baseline request takes the corridor's snapshot, and there is no corridor
  EXPECT_TRUE(lab.capture().finished);
  // The baseline was due in this frame, but the check comes before the request is counted. The run
  // ends with no capture asked for and a failing exit.
  EXPECT_EQ(lab.capture().requests, 0u);
  const auto exits = lab.exit_messages();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_FALSE(exits[0].is_success());
  EXPECT_FALSE(std::filesystem::exists(lab.dir.path() / "summary.json"));
}

TEST(NamedCapture, OnlyProceduralCuesSettleOnlyWithoutAnAuthoredScene) {
  for (const bool authored : {true, false}) {
    CaptureWorld lab("firebolt", authored);
    lab.camera();
    lab.frame();
    lab.frame();
    // No renderer runs here to save the picture, so the test writes the baseline file itself.
    // Without it the cast gate would stay shut.
    write_png(lab.capture().capture_file(0));
    lab.w.spawn(vfx::SpellCue{"firebolt"});
    lab.cast();
    // Five frames are more than the two settled ones that the bright capture needs. If it is still
    // not requested, the cause is the rule and not a lack of time: with an authored scene
    // expected, a cue alone does not count as settled.
    for (int i = 0; i < 5; ++i) lab.frame();
    EXPECT_EQ(lab.capture().actual_casts, 1u);
    EXPECT_EQ(lab.capture().requests, authored ? 1u : 2u) << authored;
  }
}

TEST(NamedCapture, TheDarkCaptureIsLitAt16) {
  // Walks through the whole sequence with cues only: each PNG written by the test allows the next
  // step, and each cast is sent only when the gate should be open.
  CaptureWorld lab("firebolt", false);
  lab.camera();
  lab.w.spawn(vfx::SpellCue{"firebolt"});
  lab.frame();
  lab.frame();
  write_png(lab.capture().capture_file(0));
  lab.cast();
  for (int i = 0; i < 3; ++i) lab.frame();
  ASSERT_EQ(lab.capture().requests, 2u);
  EXPECT_FALSE(lab.capture().cast_gate);  // until the bright PNG is on disk
  write_png(lab.capture().capture_file(1));
  lab.frame();
  EXPECT_TRUE(lab.capture().cast_gate);
  lab.cast();
  for (int i = 0; i < 3; ++i) lab.frame();
  ASSERT_EQ(lab.capture().requests, 3u);
  write_png(lab.capture().capture_file(2));
  // Six more frames, on top of those already passed since the second cast, are well over the half
  // second that the after-cast picture waits.
  for (int i = 0; i < 6; ++i) lab.frame();
  ASSERT_EQ(lab.capture().requests, 4u);
  std::vector<double> ambients;
  // The log can hold other events as well, so only the capture requests are compared. Their order
  // is baseline, bright, dark and after-cast, and only the third is taken at 16; the light is back
  // at 700 for the last.
  for (const auto& r : lab.records())
    if (*r.find("event")->as_string() == "capture-request")
      ambients.push_back(*r.find("camera")->find("ambient_brightness")->as_f64());
  EXPECT_EQ(ambients, (std::vector<double>{700.0, 700.0, 16.0, 700.0}));
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
