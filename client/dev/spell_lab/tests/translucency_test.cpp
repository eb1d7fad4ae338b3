// The translucency-next review: its admission on the shipped content, what counts as a live child or
// support scene, the frame windows, and the verdict with its result file.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "client/camera/camera.hpp"
#include "client/base/content.hpp"
#include "client/camera/intents.hpp"
#include "client/dev/spell_lab/translucency/admission.hpp"
#include "client/dev/spell_lab/translucency/checks.hpp"
#include "client/dev/spell_lab/translucency/evidence.hpp"
#include "client/dev/spell_lab/translucency/systems.hpp"
#include "sim/combat_messages.hpp"
#include "engine/render/screenshot.hpp"

namespace brindlemar::client::spell_lab::translucency {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using engine::Vec3;
using engine::ecs::Entity;
using Vars = std::map<std::string, std::string, std::less<>>;

// Loaded once on first use and kept until the process ends, so the admission tests can pass the
// reference on freely.
const data::GameContent& shipped() {
  static const LoadedContent content = load_content(BRINDLEMAR_SOURCE_DIR "/assets/data/content.ron");
  return content.content;
}

// Returns a path that does not exist yet: leftovers are deleted and nothing is created, so a test
// that needs the directory makes it itself. The process id keeps test processes running at the
// same time out of each other's files.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("brindlemar-translucency-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  return dir;
}

// ---- admission ----

struct AdmitCase {
  const char* name;
  sim::ClassKind class_kind;
  Vars vars;
  // The caster's level as found in the world, given to admit through the facts. It is separate
  // from arg_level, which stands for --level on the launch line and may be absent.
  std::uint8_t level = 25;
  std::optional<std::uint8_t> arg_level;
  // False passes a null Args pointer, which is refused. Args without a level is a different case
  // and is admitted.
  bool args = true;
  const char* refusal;  // empty: admitted
};

// Each refused row departs from an admitted launch in one respect, so the expected text belongs to
// that one change. Texts are compared whole, which makes the wording part of the contract.
TEST(TranslucencyAdmission, RefusalsInOrder) {
  const fs::path absent = fresh_dir("absent");
  const fs::path present = fresh_dir("present");
  // Only this directory is created. The admitted rows share the absent path one after another, so
  // the table also relies on admit leaving it uncreated; otherwise the second admitted row would
  // be refused.
  fs::create_directories(present);
  const std::string dir = absent.string();
  const Vars crowd = {{"BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "crowd"}, {"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", dir},
                      {"BRINDLEMAR_LAB_SOFT_FADE", "1"}, {"BRINDLEMAR_LAB_SUPPORT_FIDELITY", "current"}};
  const Vars children = {{"BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "children"},
                         {"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", dir}};
  // Takes the variables by value, so a row edits its own copy and the crowd and children sets stay
  // intact for later rows.
  const auto with = [](Vars v, const std::string& k, const std::string& value) {
    v[k] = value;
    return v;
  };
  // Removing a variable is not the same as setting it to an empty text: a missing shot directory
  // gets the "required" refusal, an empty one gets "must be absolute and absent".
  const auto without = [](Vars v, const std::string& k) {
    v.erase(k);
    return v;
  };
  const char* isolated =
      "requires isolated level25 Demo Healer/Wizard lab; crowd variants require SOFT_FADE=1 and "
      "SUPPORT_FIDELITY=current|soft|dimmer together; no other review flags";
  const sim::ClassKind H = sim::ClassKind::Healer, W = sim::ClassKind::Wizard;
  const AdmitCase cases[] = {
      {"crowd", H, crowd, 25, {}, true, ""},
      {"children", W, children, 25, {}, true, ""},
      {"mode text", H, with(crowd, "BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "Crowd"), 25, {}, true,
       "mode must be crowd|children"},
      {"exit timer is another flag", H, with(crowd, "BRINDLEMAR_EXIT_AFTER", "5"), 25, {}, true, isolated},
      {"map is not", H, with(crowd, "BRINDLEMAR_MAP", "demo"), 25, {}, true, ""},
      {"crowd fade without fidelity", H, without(crowd, "BRINDLEMAR_LAB_SUPPORT_FIDELITY"), 25, {}, true, isolated},
      {"crowd fade not 1", H, with(crowd, "BRINDLEMAR_LAB_SOFT_FADE", "01"), 25, {}, true, isolated},
      {"children with fade", W, with(children, "BRINDLEMAR_LAB_SOFT_FADE", "1"), 25, {}, true, isolated},
      {"crowd as wizard", W, crowd, 25, {}, true, isolated},
      {"level 24", H, crowd, 24, {}, true, isolated},
      {"no directory", W, without(children, "BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR"), 25, {}, true,
       "fresh absolute shot directory required"},
      {"relative directory", W, with(children, "BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", "shots"), 25, {}, true,
       "shot directory must be absolute and absent"},
      {"empty directory", W, with(children, "BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", ""), 25, {}, true,
       "shot directory must be absolute and absent"},
      {"existing directory", W, with(children, "BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", present.string()), 25, {},
       true, "shot directory must be absolute and absent"},
      {"--level 20", W, children, 25, 20, true, "review refuses incompatible or absent launch Args before fixture spawns"},
      {"--level 25", W, children, 25, 25, true, ""},
      {"no Args", W, children, 25, {}, false, "review refuses incompatible or absent launch Args before fixture spawns"},
  };
  for (const AdmitCase& c : cases) {
    SpellLabConfig config;
    config.class_kind = c.class_kind;
    AdmissionFacts facts;
    facts.map = sim::MapId::DemoArena;
    facts.caster_level = c.level;
    Args args;
    args.level = c.arg_level;
    const auto got = admit(config, Env(c.vars), facts, shipped(), c.args ? &args : nullptr);
    if (*c.refusal) {
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.name;
      EXPECT_EQ(std::get<std::string>(got), c.refusal) << c.name;
    } else {
      // The refusal is fetched for the message only when the check fails, when the variant does
      // hold the text.
      EXPECT_TRUE(std::holds_alternative<Request>(got)) << c.name << ": " << std::get<std::string>(got);
    }
  }
  fs::remove_all(present);
}

TEST(TranslucencyAdmission, ChildrenTakeTheProjectilesDeclaredChildren) {
  SpellLabConfig config;
  config.class_kind = sim::ClassKind::Wizard;
  AdmissionFacts facts;
  facts.map = sim::MapId::DemoArena;
  facts.caster_level = 25;
  const Args args;
  const Vars vars = {{"BRINDLEMAR_LAB_TRANSLUCENCY_REVIEW", "children"},
                     {"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", fresh_dir("children").string()}};
  const auto got = admit(config, Env(vars), facts, shipped(), &args);
  ASSERT_TRUE(std::holds_alternative<Request>(got));
  const Request& r = std::get<Request>(got);
  // The count is fatal because the lines below index the list. The order matters too: ice comes
  // first and fire second, the same order in which child_live reads its step number.
  ASSERT_EQ(r.child_specs.size(), 2u);
  EXPECT_EQ(r.child_specs[0].id, "reflective_ice_i");
  EXPECT_EQ(r.child_specs[0].bounce_model, "models/spells/photon_hit.glb#Scene0");
  EXPECT_EQ(r.child_specs[1].id, "fire_orb_i");
  EXPECT_EQ(r.child_specs[1].death_lifetime, 0.9f);
}

// ---- scene checks ----

vfx::VfxMaterialObservation material(const char* mode, std::optional<float> alpha = 0.4f) {
  // A material that passes the checks: alpha within 0 to 1, zero reflectance and no shadow. Tests
  // start from it and spoil one value, so a new requirement in the checks has to be met here as
  // well.
  vfx::VfxMaterialObservation m;
  m.available = true;
  m.alpha_mode = mode;
  m.alpha = alpha;
  m.reflectance = 0.0f;
  m.not_shadow_caster = true;
  return m;
}

vfx::VfxSceneObservation dressed(vfx::SpellFamily family, const char* mode) {
  vfx::VfxSceneObservation s;
  s.ready = s.scene_ready = s.material_bindings_complete = true;
  // Two meshes with a material each let a test spoil one material and leave the other good, which
  // shows that a single bad one is enough to refuse the scene.
  s.mesh_count = 2;
  s.family = family;
  s.materials = {material(mode), material(mode)};
  return s;
}

// The checks compare entity ids without looking anything up in a world, so ids made from raw bits
// are enough here.
const Entity kCaster = Entity::from_bits(0x0000'0001'FFFF'FFFEull);
// Both lifetimes are 0.5, so the "death model" row differs from the declared bounce in its path
// alone and cannot fail on its lifetime.
const ChildSpec kIce{"reflective_ice_i", "models/ice-bounce.glb#Scene0", "models/ice-death.glb#Scene0", 0.5f, 0.5f};
const Vec3 kAt(-4.5f, 0.0f, 0.0f);

// An observation that child_live accepts for slot 9, position kAt and step 0. The cases below
// change one thing at a time, so any field set here may be the one under test.
vfx::VfxSceneObservation ice_bounce() {
  auto s = dressed(vfx::SpellFamily::WaterIce, "Blend");
  s.role = "bounce";
  s.caster = kCaster;
  s.slot = 9;
  s.spawn_position_space = "world";
  s.spawn_position = kAt;
  s.id = kIce.id;
  s.model_path = kIce.bounce_model;
  s.declared_lifetime = 0.5f;
  // Part of the declared 0.5 has run out but some is left, as for a child seen in mid-life; the
  // "life over" row sets it to zero.
  s.lifetime_remaining = 0.3f;
  return s;
}

TEST(TranslucencyChecks, ChildLive) {
  struct Case {
    const char* name;
    void (*change)(vfx::VfxSceneObservation&);
    // The step decides which alpha mode is wanted. The ice scene uses Blend, which suits step 0;
    // the same unchanged scene fails at step 1, where Add is expected.
    std::uint64_t step;
    bool live;
  };
  // The pairs of near misses fence in the tolerances. A declared lifetime may be off by 0.00005
  // but not by 0.0002, and a spawn point by 0.001 but not by 0.003. A NaN position has to be
  // refused too, although comparisons with NaN are false.
  const Case cases[] = {
      {"as declared", [](auto&) {}, 0, true},
      {"life off by 0.00005", [](auto& s) { s.declared_lifetime = 0.50005f; }, 0, true},
      {"life off by 0.0002", [](auto& s) { s.declared_lifetime = 0.5002f; }, 0, false},
      {"spawned 0.001 away", [](auto& s) { s.spawn_position = kAt + Vec3(0.001f, 0, 0); }, 0, true},
      {"spawned 0.003 away", [](auto& s) { s.spawn_position = kAt + Vec3(0.003f, 0, 0); }, 0, false},
      {"not finite spawn", [](auto& s) { s.spawn_position = Vec3(NAN, 0, 0); }, 0, false},
      {"parent space", [](auto& s) { s.spawn_position_space = "parent_local"; }, 0, false},
      {"death model", [](auto& s) { s.model_path = kIce.death_model; }, 0, false},
      {"other slot", [](auto& s) { s.slot = 6; }, 0, false},
      {"life over", [](auto& s) { s.lifetime_remaining = 0.0f; }, 0, false},
      {"fire step wants Add", [](auto&) {}, 1, false},
      {"one material unavailable", [](auto& s) { s.materials[1].available = false; }, 0, false},
      {"descendants cut", [](auto& s) { s.descendants_truncated = true; }, 0, false},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so one change does not leak into the next.
    auto s = ice_bounce();
    c.change(s);
    EXPECT_EQ(child_live(s, kCaster, 9, "bounce", kAt, kIce, c.step), c.live) << c.name;
  }
}

TEST(TranslucencyChecks, PolicyAlpha) {
  // The accepted range is 0 to 1 with both ends included. A missing alpha and NaN are refused, not
  // treated as some default.
  const std::pair<std::optional<float>, bool> cases[] = {
      {std::nullopt, false}, {-0.01f, false}, {1.01f, false}, {0.0f, true}, {1.0f, true}, {NAN, false}};
  for (const auto& [alpha, ready] : cases) {
    auto s = dressed(vfx::SpellFamily::Energy, "Add");
    // Only the first material changes; the second keeps its alpha of 0.4, so a refusal shows that
    // one bad material spoils the scene.
    s.materials[0].alpha = alpha;
    EXPECT_EQ(policy_ready(s, "Energy", "Add"), ready) << (alpha ? *alpha : -1.0f);
  }
  EXPECT_FALSE(policy_ready(dressed(vfx::SpellFamily::Energy, "Add"), "WaterIce", "Add"));
  auto bare = dressed(vfx::SpellFamily::Energy, "Add");
  // With no materials a loop over them would find no fault, so an empty list needs its own
  // refusal.
  bare.materials.clear();
  EXPECT_FALSE(policy_ready(bare, "Energy", "Add"));
}

Review crowd_review() {
  Review r;
  r.mode = Mode::Crowd;
  r.caster = kCaster;
  r.friends = {Entity::from_bits(0x0000'0001'FFFF'FF00ull), Entity::from_bits(0x0000'0001'FFFF'FF01ull)};
  // Slots and support models pair by index: 7 is heat, 8 is cold and 9 is light. supported()
  // builds its scenes from the same pairing.
  r.slots = {7, 8, 9};
  r.support_models = {"models/spells/resist_heat.glb#Scene0", "models/spells/resist_cold.glb#Scene0",
                      "models/spells/resist_light.glb#Scene0"};
  return r;
}

vfx::VfxSnapshot supported(const Review& r) {
  vfx::VfxSnapshot snap;
  const char* ids[] = {"resist_heat", "resist_cold", "resist_light"};
  // Friends are the outer loop, so a scene's index is friend * 3 + buff: 0 to 2 belong to A and 3
  // to 5 to B. The cases rely on this: scenes[4] is B's cold, and pop_back removes B's light.
  for (Entity f : r.friends)
    for (std::uint8_t i = 0; i < 3; ++i) {
      auto s = dressed(vfx::SpellFamily::HealingSupport, "Blend");
      s.role = "support";
      s.target = f;
      s.caster = r.caster;
      s.slot = r.slots[i];
      s.id = ids[i];
      s.model_path = r.support_models[i];
      s.support_remaining = 3500.0f;
      // Elements are numbered from 1, so heat is 1, cold 2 and light 3. The "wrong element" case
      // puts 3 on scenes[1], where 2 is expected.
      s.support_effect = sim::StatusEffect::Resistance{static_cast<std::uint8_t>(i + 1), 25.0f};
      snap.scenes.push_back(s);
    }
  return snap;
}

TEST(TranslucencyChecks, SupportReady) {
  struct Case {
    const char* name;
    void (*change)(vfx::VfxSnapshot&);
    bool ready;
  };
  // Six good looks are the baseline, and the other rows spoil one fact each. "list cut" leaves the
  // six scenes in place and must still fail, because a truncated snapshot is not full evidence.
  const Case cases[] = {
      {"six looks", [](auto&) {}, true},
      {"reflectance 0.01", [](auto& s) { s.scenes[4].materials[0].reflectance = 0.01f; }, false},
      {"reflectance absent", [](auto& s) { s.scenes[2].materials[1].reflectance.reset(); }, false},
      {"casts a shadow", [](auto& s) { s.scenes[0].materials[0].not_shadow_caster = false; }, false},
      {"descendants cut", [](auto& s) { s.scenes[3].descendants_truncated = true; }, false},
      {"list cut", [](auto& s) { s.scenes_truncated = true; }, false},
      {"B lacks light", [](auto& s) { s.scenes.pop_back(); }, false},
      {"wrong element", [](auto& s) { s.scenes[1].support_effect = sim::StatusEffect::Resistance{3, 25.0f}; }, false},
      {"support ended", [](auto& s) { s.scenes[5].support_remaining = 0.0f; }, false},
      {"other model", [](auto& s) { s.scenes[0].model_path = "models/spells/heat_shield.glb#Scene0"; }, false},
  };
  const Review r = crowd_review();
  for (const Case& c : cases) {
    auto snap = supported(r);
    c.change(snap);
    EXPECT_EQ(support_ready(r, snap), c.ready) << c.name;
  }
}

TEST(TranslucencyChecks, ResistancesOnAFriend) {
  sim::StatusEffects all;
  for (std::uint8_t e = 1; e <= 3; ++e) all.apply(sim::StatusEffect::Resistance{e, 25.0f}, 3600.0f);
  // Two of the three elements, to show that a partial set does not count.
  sim::StatusEffects two;
  for (std::uint8_t e = 1; e <= 2; ++e) two.apply(sim::StatusEffect::Resistance{e, 25.0f}, 3600.0f);
  EXPECT_TRUE(carries_resistances(19.0f, all));
  // Zero as the first argument outweighs a full set of resistances.
  EXPECT_FALSE(carries_resistances(0.0f, all));
  EXPECT_FALSE(carries_resistances(19.0f, two));
}

// ---- windows and samples ----

Interval spanning(std::size_t n, double span) {
  Interval w;
  for (std::size_t i = 0; i < n; ++i) {
    // Spreads n samples evenly from 10.0 with both ends included: n = 3 and span 2.0 give 10, 11
    // and 12. n must be at least 2, since n = 1 divides zero by zero and yields NaN.
    const double t = 10.0 + span * static_cast<double>(i) / static_cast<double>(n - 1);
    // The start is set by the first sample alone, while the end moves with each one.
    if (!w.start) w.start = t;
    w.end = t;
    w.sample_times.push_back(t);
    w.frame_interval_ms.push_back(16.0);
    // Six support scenes make the window count as having something alive; the pass rule test
    // overwrites this to take that away.
    w.sample_contexts.push_back(json::Object{{"particles", 0u}, {"support_scenes", 6u}, {"live_children", 0u}});
  }
  return w;
}

TEST(TranslucencyWindows, Complete) {
  // A window needs both length and samples: 1.99 s is too short, exactly 2.0 s is enough, and two
  // samples fail even over 5 s. The empty interval has no start or end and must come out as
  // incomplete.
  EXPECT_FALSE(complete(spanning(3, 1.99)));
  EXPECT_TRUE(complete(spanning(3, 2.0)));
  EXPECT_FALSE(complete(spanning(2, 5.0)));
  EXPECT_FALSE(complete(Interval{}));
}

TEST(TranslucencyWindows, SamplesStayClearOfCaptures) {
  engine::diagnostics::DiagnosticsStore store;
  store.add(engine::diagnostics::Diagnostic("frame_time"));
  store.add_measurement("frame_time", 16.5);
  struct Case {
    const char* name;
    void (*set)(Review&);
    double now;
    bool sampled;
  };
  // Each row after the first breaks one condition and leaves the rest met. The callback at 19.6 is
  // 0.4 s before now, which is too recent even though 255 frames are on the counter.
  const Case cases[] = {
      {"quiet", [](Review&) {}, 20.0, true},
      {"capture pending", [](Review& r) { r.pending = true; }, 20.0, false},
      {"two frames after a callback", [](Review& r) { r.frames_since_callback = 2; }, 20.0, false},
      {"0.4 s after a callback", [](Review& r) { r.last_callback = 19.6; }, 20.0, false},
      {"latest capture unsaved", [](Review& r) { r.captures_requested = 1; }, 20.0, false},
      {"same instant again", [](Review& r) { r.last_sample = 20.0; }, 20.0, false},
  };
  for (const Case& c : cases) {
    Review r = crowd_review();
    // Nothing is saved yet, so the row with one requested capture finds its latest entry,
    // saved[0], still false.
    r.saved.assign(9, false);
    r.frames_since_callback = 255;
    r.casts.assign(12, 0);
    // Applied after the defaults; the other way round the 255 above would overwrite the row's
    // count of two frames.
    c.set(r);
    // The true flag directs the sample to the active window, which is why the idle one has to stay
    // empty in each case.
    frame_sample(r, &store, true, vfx::VfxSnapshot{}, c.now);
    EXPECT_EQ(r.active.sample_times.size(), c.sampled ? 1u : 0u) << c.name;
    EXPECT_TRUE(r.idle.sample_times.empty()) << c.name;
  }
  Review r = crowd_review();
  r.frames_since_callback = 255;
  r.casts.assign(12, 0);
  // The review is quiet here and the flag points at the idle window, so the null store is what
  // keeps the sample out.
  frame_sample(r, nullptr, false, vfx::VfxSnapshot{}, 20.0);
  EXPECT_TRUE(r.idle.sample_times.empty());
}

// ---- verdict ----

void write_png(const fs::path& path) {
  const std::vector<std::uint8_t> rgba(4 * 4 * 4, 200);
  // A fatal assertion in a helper leaves the helper only. The calling test is marked failed but
  // carries on without the image.
  ASSERT_TRUE(engine::render::write_png_rgb8(path, 4, 4, rgba));
}

// A children review holding everything the verdict asks for: six captures requested and saved, an
// image for each stage, and two windows longer than 2 s. Tests take one piece away to see the
// verdict turn.
Review finished_children(const fs::path& dir) {
  Review r;
  r.mode = Mode::Children;
  r.dir = dir;
  r.captures_requested = 6;
  r.saved.assign(6, true);
  r.idle = spanning(3, 2.5);
  r.active = spanning(4, 2.5);
  // The directory has to exist before the images are written into it.
  fs::create_directories(dir);
  for (std::size_t i = 0; i < 6; ++i) write_png(dir / stage_file(Mode::Children, i));
  return r;
}

std::string read(const fs::path& p) {
  // Binary mode keeps the bytes as they are on disk, which the checks on layout and last character
  // depend on. A file that cannot be opened reads as an empty string.
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(TranslucencyVerdict, PassRule) {
  struct Case {
    const char* name;
    void (*change)(Review&);
    bool passed;
  };
  // Each row after the first removes one piece of evidence. Cutting an image to 20 bytes leaves
  // the PNG signature and only part of its header chunk, so a file that merely exists is not
  // enough.
  const Case cases[] = {
      {"all evidence", [](Review&) {}, true},
      {"failure recorded", [](Review& r) { r.failure = "camera missing"; }, false},
      {"five requested", [](Review& r) { r.captures_requested = 5; }, false},
      {"a callback missing", [](Review& r) { r.saved[3] = false; }, false},
      {"a file cut short", [](Review& r) { fs::resize_file(r.dir / stage_file(Mode::Children, 4), 20); }, false},
      {"idle window 1.99 s", [](Review& r) { r.idle = spanning(3, 1.99); }, false},
      {"nothing alive in the active window",
       [](Review& r) {
         // The samples and their times stay as they were, so the window is still long enough; what
         // is lost is any sign that an effect was on screen.
         for (auto& c : r.active.sample_contexts) c = json::Object{{"particles", 0u}, {"support_scenes", 0u}, {"live_children", 0u}};
       },
       false},
  };
  for (const Case& c : cases) {
    const fs::path dir = fresh_dir("verdict");
    Review r = finished_children(dir);
    c.change(r);
    EXPECT_EQ(passed(r), c.passed) << c.name;
    fs::remove_all(dir);
  }
}

TEST(TranslucencyVerdict, DeadlineWithEightOfNine) {
  const fs::path dir = fresh_dir("deadline");
  fs::create_directories(dir);
  Review r = crowd_review();
  r.dir = dir;
  r.saved.assign(9, false);
  // Stages 0 to 7 are written and marked saved; the ninth is neither requested nor saved, as when
  // time runs out before the last capture.
  for (std::size_t i = 0; i < 8; ++i) {
    write_png(dir / stage_file(Mode::Crowd, i));
    r.saved[i] = true;
  }
  r.captures_requested = 8;
  // Both windows are complete, which leaves the recorded failure and the missing capture as the
  // reasons not to pass.
  r.idle = spanning(3, 2.5);
  r.active = spanning(3, 2.5);
  r.fail("finite90s review deadline; incomplete events/captures are failure");
  const auto exit = finish(r);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 1);
  const auto result = json::read(read(dir / "result.json"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result.value->find("passed")->as_bool(), false);
  EXPECT_EQ(*result.value->find("failure")->as_string(), "finite90s review deadline; incomplete events/captures are failure");
  // A failed run still writes its result and lists the eight images that it did get.
  EXPECT_EQ(result.value->find("images")->as_array()->size(), 8u);
  fs::remove_all(dir);
}

TEST(TranslucencyVerdict, WrittenOnceWithSortedKeys) {
  const fs::path dir = fresh_dir("once");
  Review r = finished_children(dir);
  const auto exit = finish(r);
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->is_success());
  const std::string text = read(dir / "result.json");
  // rfind with position 0 can match only at the very start, so this is a prefix test. It fixes the
  // two-space indent and puts captures_requested first in the sorted keys.
  EXPECT_EQ(text.rfind("{\n  \"captures_requested\": 6,", 0), 0u);
  // visual_approval is the last key and stays false even in a run that passes: the verdict covers
  // the evidence, not the look.
  EXPECT_NE(text.find("\"visual_approval\": false\n}"), std::string::npos);
  EXPECT_NE(text.back(), '\n');
  const auto parsed = json::read(text);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed.value->find("schema")->as_string(), "brindlemar.translucency-next-review.v1");
  EXPECT_EQ(parsed.value->find("images")->as_array()->size(), 6u);

  // With the file deleted, a second write would be visible. The review has to remember that it
  // finished: the second call returns nothing and does not bring the file back.
  fs::remove(dir / "result.json");
  EXPECT_FALSE(finish(r));
  EXPECT_FALSE(fs::exists(dir / "result.json"));
  fs::remove_all(dir);
}

TEST(TranslucencyVerdict, UnwritableResultIsAnError) {
  const fs::path dir = fresh_dir("unwritable");
  // The review would pass on its evidence, so exit code 1 can come only from the failed write.
  Review r = finished_children(dir);
  fs::create_directory(dir / "result.json");  // a directory where the file should go
  const auto exit = finish(r);
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->code, 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brindlemar::client::spell_lab::translucency

namespace brindlemar::client::spell_lab::translucency {
namespace {

// A bare world with the Review, the caster and the two friends; the systems are called by hand.
struct ReviewWorld {
  engine::ecs::World w;
  Entity caster, a, b;

  ReviewWorld() {
    w.insert_resource(engine::app::Time<engine::app::Real>{});
    w.insert_resource(LookState{});
    w.insert_resource(SelectedSpell{});
    // The three bodies stand at the same height, so the caster looks level at either friend. The
    // steps test works out its expected yaw from these positions.
    caster = w.spawn(sim::Player{}, sim::CastIntent{}, engine::scene::Transform::from_xyz(-7.0f, 1.0f, 0.0f));
    a = w.spawn(sim::Player{}, sim::MoveIntent{}, engine::scene::Transform::from_xyz(-2.2f, 1.0f, -1.0f));
    b = w.spawn(sim::Player{}, sim::MoveIntent{}, engine::scene::Transform::from_xyz(-1.6f, 1.0f, 1.0f));
    Review r;
    r.mode = Mode::Crowd;
    r.caster = caster;
    r.friends = {a, b};
    r.slots = {7, 8, 9};
    // Twelve counters cover two passes of six steps, a step being one buff on one friend.
    r.casts.assign(12, 0);
    r.saved.assign(9, false);
    // The review goes in last because it stores the ids of the bodies spawned above. It is moved,
    // so from here on it has to be reached through review().
    w.insert_resource(std::move(r));
  }
  Review& review() { return w.resource<Review>(); }
  void at(double seconds) {
    auto& t = w.resource<engine::app::Time<engine::app::Real>>();
    // Sets the clock to an absolute time instead of advancing it: at(10.0) stores 10000000000 ns
    // whatever was there before.
    t.elapsed_ns = static_cast<std::uint64_t>(seconds * 1e9);
  }
  std::size_t events_of(std::string_view kind) {
    std::size_t n = 0;
    // The comparison binds tighter than +=, so a matching event adds one. An event without a text
    // under "kind" would be a null dereference, so each recorded event must carry one.
    for (const auto& e : review().events) n += *e.find("kind")->as_string() == kind;
    return n;
  }
};

TEST(TranslucencySystems, EachStepCastsOnceAfterItsWaitAtItsBody) {
  ReviewWorld rw;
  rw.review().phase = 2;
  // Steps alternate between the friends and change buff every two: step / 2 picks the slot and
  // step % 2 the friend. Step 1 is therefore slots[0], which is 7, on friend B.
  rw.review().step = 1;  // B, resist_heat
  rw.at(10.0);
  drive(rw.w);
  // Counted from the first call at 10.0, 2.3 s is still too early to cast and 2.35 s is enough.
  rw.at(12.3);
  drive(rw.w);
  EXPECT_FALSE(rw.w.get<sim::CastIntent>(rw.caster)->fire);
  rw.at(12.35);
  drive(rw.w);
  EXPECT_TRUE(rw.w.get<sim::CastIntent>(rw.caster)->fire);
  EXPECT_EQ(rw.w.resource<SelectedSpell>().value, 7u);
  // Looking from (-7, 1, 0) at B at (-1.6, 1, 1): yaw atan2(-dx, -dz), level.
  EXPECT_NEAR(rw.w.resource<LookState>().yaw, std::atan2(-5.4f, -1.0f), 1e-5f);
  EXPECT_NEAR(rw.w.resource<LookState>().pitch, 0.0f, 1e-6f);
  // Cleared by hand, since no system here consumes the intent. If the step cast again at 20.0, the
  // flag would be raised once more.
  rw.w.get_mut<sim::CastIntent>(rw.caster)->fire = false;
  rw.at(20.0);
  drive(rw.w);
  EXPECT_FALSE(rw.w.get<sim::CastIntent>(rw.caster)->fire);
  EXPECT_EQ(rw.events_of("normal-cast-request"), 1u);
}

TEST(TranslucencySystems, ABodyGoneAtTheCastFailsTheRun) {
  ReviewWorld rw;
  rw.review().phase = 9;
  // The review still holds the id of the despawned friend. The step must notice this and record a
  // failure, not aim at a body that is gone.
  rw.w.despawn(rw.a);
  drive(rw.w);
  EXPECT_EQ(rw.review().failure, "cast actor disappeared");
}

TEST(TranslucencySystems, TheSecondPassCountsOnFromStepSix) {
  struct Case {
    std::uint8_t phase;
    // The index in the twelve counters. The first pass, phase 2, counts at the step itself; the
    // second, phase 9, adds six, so step 2 lands on 8.
    std::size_t counted_at;
  };
  for (const Case c : {Case{2, 2}, Case{9, 8}}) {
    ReviewWorld rw;
    rw.review().phase = c.phase;
    rw.review().step = 2;  // A, resist_cold
    // Without this the messages below would be ignored, as the last test shows.
    rw.review().requested = true;
    // Step 2 expects slot 8 on friend A, so this cast and the last BuffApplied match; the two
    // messages between them differ in slot or friend.
    rw.w.write_message(sim::SpellCast{rw.caster, Vec3(0), Vec3(1, 0, 0), 8});
    rw.w.write_message(sim::SpellCast{rw.caster, Vec3(0), Vec3(1, 0, 0), 7});  // another slot
    rw.w.write_message(sim::BuffApplied{rw.caster, rw.b, 8});                   // the other friend
    rw.w.write_message(sim::BuffApplied{rw.caster, rw.a, 8});
    events(rw.w);
    // All twelve entries are checked, so a count that lands in the other pass is caught as well as
    // one that is missing.
    for (std::size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(rw.review().casts[i], i == c.counted_at ? 1u : 0u) << int{c.phase} << " step " << i;
      EXPECT_EQ(rw.review().step_flags[i], i == c.counted_at) << int{c.phase} << " step " << i;
    }
    // One event of each kind: the messages that do not match are left out of the log as well as
    // the counters.
    EXPECT_EQ(rw.events_of("actual-cast"), 1u);
    EXPECT_EQ(rw.events_of("actual-buff"), 1u);
  }
}

TEST(TranslucencySystems, MessagesBeforeTheRequestAreNotCounted) {
  ReviewWorld rw;
  rw.review().phase = 2;
  rw.w.write_message(sim::SpellCast{rw.caster, Vec3(0), Vec3(1, 0, 0), 7});
  // This call has to consume the cast although nothing was requested. If the message stayed
  // unread, the call after the request would credit an old cast to the step.
  events(rw.w);
  rw.review().requested = true;
  events(rw.w);
  EXPECT_EQ(rw.review().casts[0], 0u);
}

}  // namespace
}  // namespace brindlemar::client::spell_lab::translucency
