// The healer sight matrix on a bare world: the driver's cast order, health inputs, stage views and
// exit moments; the observer's judgement of casts, buffs and Transfer I; the capture's view, state
// and off-screen checks and its catch-up after a late readiness; the saved-evidence test; the
// support sidecar's scene filter and window.
#include <gtest/gtest.h>

#include <fstream>
#include <numbers>

#include "client/dev/spell_lab/healer_matrix.hpp"
#include "client/dev/spell_lab/matrix_capture.hpp"
#include "client/dev/spell_lab/support_matrix.hpp"
#include "client/dev/spell_lab/tests/lab_world.hpp"
#include "client/effects/vfx/assets.hpp"
#include "client/effects/vfx/scene_materials.hpp"
#include "engine/app/app.hpp"
#include "engine/asset/assets.hpp"
#include "engine/asset/server.hpp"
#include "engine/asset/tests/test_dir.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "engine/ecs/system.hpp"
#include "engine/render_records/material.hpp"
#include "sim/combat_messages.hpp"

namespace brindlemar::client::spell_lab {
namespace {

using namespace engine;
using data::SpellKind;
using test_support::LabWorld;
using test_support::spell;

// Twelve bytes of the IEND chunk after the signature and some body: what complete_png accepts.
void write_png(const std::filesystem::path& path) {
  // Binary mode keeps the signature's \r and \n bytes as they are. In text mode a platform that
  // translates line ends, such as Windows, would change them on the way out.
  std::ofstream out(path, std::ios::binary);
  const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.write(reinterpret_cast<const char*>(signature), sizeof signature);
  // The forty filler bytes bring the file to 8 + 40 + 12 = 60 bytes. They hold no real chunks, so
  // the file suits a check of its two ends but cannot be decoded as an image.
  out << std::string(40, 'x');
  const unsigned char iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  out.write(reinterpret_cast<const char*>(iend), sizeof iend);
}

// Writes the files of the first `count` stages, under the names capture_path gives them. A count
// of 9 therefore leaves just stage 9 without its file, which is how the tests make one capture
// missing. The count must not exceed the length of kMatrixStageTable, because the index is not
// checked here.
void write_stage_pngs(const std::filesystem::path& dir, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    write_png(review::capture_path(dir, static_cast<unsigned>(i), kMatrixStageTable[i].name));
}

// The list follows the order of kMatrixSpellNames, so a spell's place in the lab's list is also
// its index in the matrix arrays. Only kTransfer heals; the other entries are ally buffs.
// Reordering this list would break the tests that use one number for spell, slot and family.
std::vector<data::SpellDef> matrix_spells() {
  std::vector<data::SpellDef> out;
  for (std::size_t i = 0; i < kMatrixSpells; ++i)
    out.push_back(spell(std::string(kMatrixSpellNames[i]), i == kTransfer ? SpellKind::Transfer : SpellKind::AllyBuff));
  return out;
}

SpellLabConfig healer_protection() {
  SpellLabConfig c;
  c.class_kind = sim::ClassKind::Healer;
  c.protection = true;
  return c;
}

// Maps a buff family index to the effect it leaves on the target: 0 to 2 give resistances numbered
// 1 to 3, 3 adds 5 to the health maximum, and 4 or more gives power capacity. Family 3 matters
// most to the numbers below: it lifts the target's maximum from 19 to 24, so a health of 0.4 of
// the maximum goes from 7.6 to 9.6.
sim::StatusEffect family_effect(std::size_t f) {
  if (f <= 2) return sim::StatusEffect::Resistance{static_cast<std::uint8_t>(f + 1), 25.0f};
  if (f == 3) return sim::StatusEffect::HealthCapacity{5.0f};
  return sim::StatusEffect::PowerCapacity{5.0f};
}

// Adds to LabWorld what the driver, observer and capture look up: the messages, both actors'
// components, a window, a camera, a sun and the HealerMatrix resource. The tests call those
// systems directly, one at a time, so no state moves unless a test drives it.
struct MatrixWorld : LabWorld {
  asset::test_support::TempDir dir;
  ecs::MessageCursor exit_cursor;
  ecs::Entity window, camera, sun;

  MatrixWorld() : LabWorld(matrix_spells(), healer_protection()) {
    w.register_message<app::AppExit>();
    w.register_message<sim::SpellCast>();
    w.register_message<sim::BuffApplied>();
    w.register_message<sim::HealingApplied>();
    w.insert_resource(app::Time<app::Real>{});
    w.insert_resource(engine::ui::UiScale{});
    w.insert(dummy, sim::Team::Red);
    w.insert(dummy, sim::Power{27.04f, 27.04f});
    w.insert(dummy, sim::MoveIntent{});
    w.insert(dummy, sim::ClassKind::Wizard);
    w.insert(caster, sim::Power{100.0f, 100.0f});
    w.insert(caster, sim::StatusEffects{});
    window::Window win;
    win.resolution = window::WindowResolution(1280, 720);
    // With the scale factor fixed at 1, logical and physical sizes are equal, and the expected
    // pixel counts do not depend on the display of the machine running the test.
    win.resolution.scale_factor_override = 1.0f;
    window = w.spawn(win, window::PrimaryWindow{});
    camera = w.spawn(PlayerCamera{}, render::AmbientLight{}, scene::GlobalTransform{});
    sun = w.spawn(render::DirectionalLight{});
    HealerMatrix m;
    // The matrix writes its evidence into the same temporary directory that write_stage_pngs
    // fills, so a test can decide which captures count as saved.
    m.dir = dir.path();
    m.caster = caster;
    m.target = dummy;
    m.team = sim::Team::Red;
    // Each spell sits in the slot of its own index. That is why the tests can compare the fired
    // slot with the selected spell, and can send slot 0 to mean family 0.
    m.slots = {0, 1, 2, 3, 4, 5};
    // The local matrix is moved from here on. Tests must change the world's copy through matrix().
    w.insert_resource(std::move(m));
  }
  HealerMatrix& matrix() { return w.resource<HealerMatrix>(); }
  sim::Health& target_health() { return *w.get_mut<sim::Health>(dummy); }
  sim::StatusEffects& target_effects() { return *w.get_mut<sim::StatusEffects>(dummy); }
  // Jumps straight to a moment of the schedule. It skips the two readiness frames, and with them
  // the partial health they set, so a test that needs a certain health has to set it itself.
  void ready_at(float t) {
    matrix().ready = true;
    clock().elapsed = t;
  }
  // One driver frame of `dt` seconds of game and real time.
  void drive(float dt = 0.0f) {
    // The driver sees the clock after the step: ready_at(20.99) and drive(0.02) are judged at
    // 21.01, while drive() with no argument is judged at exactly the time that was set. The real
    // clock moves by the same amount, counted in whole nanoseconds.
    frame_time(dt);
    w.resource<app::Time<app::Real>>().advance_by(static_cast<std::uint64_t>(static_cast<double>(dt) * 1e9));
    drive_healer_matrix(w);
    w.flush();
  }
  // The exit codes written since the last call.
  std::vector<int> exits() {
    std::vector<int> out;
    for (const auto& e : w.messages<app::AppExit>()->read(exit_cursor)) out.push_back(e.code);
    return out;
  }
  // An hour of duration keeps the effects live however far a test moves the clock.
  void all_five() {
    for (std::size_t f = 0; f < kMatrixBuffs; ++f) target_effects().apply(family_effect(f), 3600.0f);
  }
  // Records six observed casts, five admitted buffs and the full healing as if the earlier stages
  // had run. The flags for the partial reset, the persistence, the lethal input and the cleared
  // death stay off, so a test for a passing verdict must set those four as well.
  void proven() {
    matrix().casts = {1, 1, 1, 1, 1, 1};
    matrix().cast_requested = {true, true, true, true, true, true};
    matrix().buff_admissions = {true, true, true, true, true};
    matrix().transfer_healed_full = true;
  }
};

// The first ready frame changes nothing yet; the second sets the target to 0.4 x 19 = 7.6 health
// and puts the clock back from about 7.03 s to 0. All later moments of the schedule are counted
// from that restart.
TEST(HealerMatrixDriver, TwoReadyFramesSetThePartialHealthAndRestartTheClock) {
  MatrixWorld m;
  m.clock().elapsed = 7.0f;
  m.drive(0.016f);
  EXPECT_FALSE(m.matrix().ready);
  m.drive(0.016f);
  EXPECT_TRUE(m.matrix().ready);
  EXPECT_FLOAT_EQ(m.target_health().current, 0.4f * 19.0f);
  EXPECT_EQ(m.clock().elapsed, 0.0f);
  EXPECT_EQ(m.w.get<sim::LastCombat>(m.dummy)->value, 0.0f);
}

// Any effect already on the target, or a maximum that is not a normal positive number, stops the
// run before it starts. The value 1e-40 is above zero and finite, but lies under the smallest
// normal float (about 1.2e-38), so tests for "positive" and "finite" alone would let it through.
TEST(HealerMatrixDriver, AnInitialEffectOrBrokenMaximumIsRefused) {
  struct Case {
    const char* name;
    float max;
    bool effect;
  };
  for (const Case& c : {Case{"effect", 19.0f, true}, Case{"zero maximum", 0.0f, false},
                        Case{"subnormal maximum", 1e-40f, false}, Case{"infinite maximum", INFINITY, false}}) {
    SCOPED_TRACE(c.name);
    MatrixWorld m;
    // The maximum and the effect are changed before the first frame, because the check belongs to
    // the readiness step and the second frame would otherwise declare the matrix ready.
    m.target_health().max = c.max;
    if (c.effect) m.target_effects().apply(family_effect(0), 10.0f);
    m.drive(0.016f);
    m.drive(0.016f);
    EXPECT_FALSE(m.matrix().ready);
    EXPECT_EQ(m.matrix().failure, "invalid initial target health/status");
  }
}

// `requested` records that the driver pulled the trigger, `casts` that the observer saw a cast.
// The driver moves on only when the second has caught up with the first. At 6.4 s with spell 0
// requested but unseen it stays on spell 0 and does not fire again; with the cast seen it selects
// and fires spell 1.
TEST(HealerMatrixDriver, TheNextFamilyWaitsForTheCastBeforeIt) {
  struct Case {
    const char* name;
    float t;
    std::array<std::uint8_t, kMatrixSpells> casts;
    std::array<bool, kMatrixSpells> requested;
    std::size_t selected;
    bool fires;
  };
  // Spell 0 has been fired once. Paired with empty casts this is a refused cast; paired with a
  // count of 1 it is a finished one.
  const std::array<bool, kMatrixSpells> first{true, false, false, false, false, false};
  for (const Case& c : {
           Case{"before the first moment", 2.0f, {}, {}, 0, false},
           Case{"the first moment", 2.3f, {}, {}, 0, true},
           Case{"the first cast was refused", 6.4f, {}, first, 0, false},
           Case{"still refused much later", 18.4f, {}, first, 0, false},
           Case{"the first cast was seen", 6.4f, {1, 0, 0, 0, 0, 0}, first, 1, true},
           Case{"Transfer I after bless_i", 22.4f, {1, 1, 1, 1, 1, 0}, {true, true, true, true, true, false}, 5, true},
       }) {
    SCOPED_TRACE(c.name);
    MatrixWorld m;
    m.ready_at(c.t);
    m.matrix().casts = c.casts;
    m.matrix().cast_requested = c.requested;
    // No time passes in this frame, so the case is judged at exactly c.t. Firing at 2.3 s shows
    // that the first moment itself is included.
    m.drive();
    EXPECT_EQ(m.w.resource<SelectedSpell>().value, c.selected);
    EXPECT_EQ(m.intent().fire, c.fires);
    // When nothing fires, the intent keeps slot 0, whichever spell is selected.
    EXPECT_EQ(m.intent().slot, c.fires ? c.selected : 0);
    EXPECT_FALSE(m.matrix().failure);
  }
}

// The step from 2.29 to 2.31 s crosses the first cast moment at 2.3 s, where a run without a
// failure would fire. The clock has to keep going so that a failed run still reaches its end and
// writes its result.
TEST(HealerMatrixDriver, AFailureStopsTheCastsButNotTheClock) {
  MatrixWorld m;
  m.ready_at(2.29f);
  m.matrix().failure = "unexpected/duplicate real matrix cast";
  m.drive(0.02f);
  EXPECT_FALSE(m.intent().fire);
  EXPECT_FLOAT_EQ(m.clock().elapsed, 2.31f);
}

TEST(HealerMatrixDriver, ExplicitHealthInputsAt21And31Seconds) {
  MatrixWorld m;
  m.ready_at(20.99f);
  // With the casts and the healing on record the driver has nothing left to fire or to wait for,
  // so only the health inputs act in this test.
  m.proven();
  m.target_effects().apply(family_effect(3), 3600.0f);
  m.drive(0.02f);
  EXPECT_TRUE(m.matrix().partial_reset);
  EXPECT_FLOAT_EQ(m.target_health().current, 9.6f);
  EXPECT_FLOAT_EQ(m.matrix().partial_health, 9.6f);
  m.target_health().current = 24.0f;
  m.clock().elapsed = 30.99f;
  m.drive(0.02f);
  EXPECT_TRUE(m.matrix().lethal);
  EXPECT_EQ(m.target_health().current, 0.0f);
}

// Each row starts from a new world at one moment, so the driver has to work out the whole view
// from the clock and not from the stage before it. Between neighbouring rows the window, the
// light, the interface scale or the yaw changes, and the rest must hold its value.
TEST(HealerMatrixDriver, StageViewsOfWindowScaleLightAndYaw) {
  struct Case {
    float t;
    std::uint32_t width, height;
    float ui, ambient, lux, yaw;
  };
  const float pi = std::numbers::pi_v<float>;
  for (const Case& c : {Case{24.0f, 1280, 720, 1.0f, 700, 20000, 0.0f}, Case{25.0f, 800, 600, 1.0f, 16, 400, 0.35f},
                        Case{27.0f, 800, 600, 2.0f, 700, 20000, 0.35f}, Case{28.0f, 800, 600, 2.0f, 700, 20000, pi},
                        Case{29.0f, 800, 600, 2.0f, 700, 20000, 0.35f}}) {
    SCOPED_TRACE(c.t);
    MatrixWorld m;
    m.proven();
    m.ready_at(c.t);
    // A known starting yaw of 0 lets the expected 0.35 and pi be compared as plain angles.
    m.w.resource<LookState>().yaw = 0.0f;
    m.drive();
    const auto& res = m.w.get<window::Window>(m.window)->resolution;
    EXPECT_EQ(res.physical_width, c.width);
    EXPECT_EQ(res.physical_height, c.height);
    EXPECT_EQ(m.w.resource<engine::ui::UiScale>().value, c.ui);
    EXPECT_EQ(m.w.get<render::AmbientLight>(m.camera)->brightness, c.ambient);
    EXPECT_EQ(m.w.get<render::DirectionalLight>(m.sun)->illuminance, c.lux);
    EXPECT_FLOAT_EQ(m.w.resource<LookState>().yaw, c.yaw);
    EXPECT_FALSE(m.matrix().failure);
  }
}

// The size is compared in logical pixels with one pixel of slack: 801 x 599 is one off on each
// axis from 800 x 600 and stays as it is. Without the slack, a window system that rounds sizes
// could be asked to resize on every frame.
TEST(HealerMatrixDriver, AWindowWithinOnePixelIsNotResizedAndAScaledOneKeepsItsScale) {
  MatrixWorld m;
  m.proven();
  m.ready_at(25.0f);
  m.w.get_mut<window::Window>(m.window)->resolution.set_physical_resolution(801, 599);
  m.drive();
  EXPECT_EQ(m.w.get<window::Window>(m.window)->resolution.physical_size(), UVec2(801, 599));

  // At scale 2 the same 801 x 599 physical pixels are only about 400 x 300 logical ones, well
  // outside the slack. The driver then asks for 800 x 600 logical, which is 1600 x 1200 physical,
  // and leaves the scale factor alone.
  m.w.get_mut<window::Window>(m.window)->resolution.scale_factor_override = 2.0f;
  m.drive();
  EXPECT_EQ(m.w.get<window::Window>(m.window)->resolution.physical_size(), UVec2(1600, 1200));
}

TEST(HealerMatrixDriver, TheViewStagesNeedEveryCastAndTheHealing) {
  MatrixWorld m;
  m.proven();
  // Only the healing is taken back, so the six recorded casts alone are shown not to be enough for
  // a view stage.
  m.matrix().transfer_healed_full = false;
  m.ready_at(24.6f);
  m.drive();
  EXPECT_EQ(m.matrix().failure, "view stage reached before real casts/healing completed");
}

// From 34 s the run ends as soon as the captures are complete; at 35 s it ends anyway, so a
// missing file cannot keep it open. Ending means three things at once: the finished flag, the
// result file and one exit message.
TEST(HealerMatrixDriver, EndsAt34WhenEverythingIsSavedElseAt35) {
  struct Case {
    const char* name;
    float t;
    std::size_t files;
    bool finished;
  };
  for (const Case& c : {Case{"all saved at 34.0", 34.0f, 10, true}, Case{"one missing at 34.0", 34.0f, 9, false},
                        Case{"one missing at 35.0", 35.0f, 9, true}, Case{"all saved at 33.9", 33.9f, 10, false}}) {
    SCOPED_TRACE(c.name);
    MatrixWorld m;
    m.ready_at(c.t);
    // All ten captures count as requested in each row, which leaves the number of files on disk
    // and the clock to decide.
    m.matrix().requested = 10;
    write_stage_pngs(m.dir.path(), c.files);
    m.matrix().failure = "kept out of the view stages";  // the verdict is not under test here
    m.drive();
    EXPECT_EQ(m.matrix().finished, c.finished);
    EXPECT_EQ(std::filesystem::exists(m.dir.path() / "review-result.json"), c.finished);
    const auto exits = m.exits();
    ASSERT_EQ(exits.size(), c.finished ? 1u : 0u);
    if (c.finished) {
      // The code is 1 even in the row with all ten files, because the failure set above makes the
      // verdict fail. Completeness decides when the run ends, not whether it passes.
      EXPECT_EQ(exits[0], 1);
    }
  }
}

TEST(HealerMatrixDriver, TheResultWithoutSidecarAndAPassingVerdict) {
  MatrixWorld m;
  m.ready_at(34.0f);
  m.proven();
  // These are the four flags that proven() leaves off. Together with the ten requests and files
  // they complete what the passing verdict asks for.
  m.matrix().partial_reset = m.matrix().lethal = m.matrix().five_persisted = m.matrix().death_cleared = true;
  m.matrix().requested = 10;
  m.w.resource<LookState>().yaw = 0.0f;
  write_stage_pngs(m.dir.path(), 10);
  m.drive();
  ASSERT_TRUE(m.matrix().finished);
  std::ifstream in(m.dir.path() / "review-result.json");
  // The extra parentheses around the first iterator are needed: without them C++ would read this
  // line as the declaration of a function.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto doc = core::json::read(text);
  ASSERT_TRUE(doc.value);
  EXPECT_EQ(*doc.value->find("schema")->as_string(), "brindlemar.healer-sight-matrix.v1");
  // A run without a sidecar writes an explicit null, so a reader can tell "not asked for" from a
  // sidecar that failed.
  EXPECT_TRUE(doc.value->find("support_review")->is_null());
  EXPECT_EQ(doc.value->find("passed")->as_bool(), true);
  EXPECT_EQ(doc.value->find("saved_captures")->as_bool(), true);
  // The layout is checked on the raw text, since parsing drops it: two spaces of indentation, and
  // the array opened on the key's own line.
  EXPECT_NE(text.find("\n  \"buff_admissions\": ["), std::string::npos);
  EXPECT_EQ(m.exits(), std::vector<int>{0});
}

// The observer, one fixed step after the messages of a cast.
struct Observed : MatrixWorld {
  // Puts the matrix past readiness with spell 0 requested, so a cast from slot 0 is expected.
  // Messages have to be written before step(), which runs the observer once and never the driver.
  Observed() {
    matrix().ready = true;
    matrix().cast_requested[0] = true;
  }
  void step() { observe_healer_matrix(w); }
};

// A cast counts as proof only if it was requested and seen exactly once; a buff needs such a cast
// and its matching effect live on the target. When a duplicate cast and a buff arrive in the same
// step, the buff's failure is the one left in the matrix, not the duplicate's.
TEST(HealerMatrixObserver, CastsAndBuffs) {
  struct Case {
    const char* name;
    bool requested;
    int casts;
    bool live;
    bool buff;
    std::optional<std::string> failure;
    bool admitted;
  };
  const std::string duplicate = "unexpected/duplicate real matrix cast";
  const std::string unproven = "buff outcome lacks requested cast/live matching effect";
  for (const Case& c : {Case{"one requested cast, live", true, 1, true, true, std::nullopt, true},
                        Case{"a cast never requested", false, 1, true, false, duplicate, false},
                        Case{"a duplicate", true, 2, true, false, duplicate, false},
                        Case{"a buff after a duplicate", true, 2, true, true, unproven, false},
                        Case{"no live effect", true, 1, false, true, unproven, false}}) {
    SCOPED_TRACE(c.name);
    Observed m;
    m.matrix().cast_requested[0] = c.requested;
    if (c.live) m.target_effects().apply(family_effect(0), 3600.0f);
    // All casts are written before the single step, so a duplicate is found even when both
    // messages arrive together.
    for (int i = 0; i < c.casts; ++i) m.w.write_message(sim::SpellCast{m.caster, {}, {}, 0});
    if (c.buff) m.w.write_message(sim::BuffApplied{m.caster, m.dummy, 0});
    m.step();
    // Unrequested and repeated casts are still counted, here 1 and 2. The count records what
    // happened, and the failure tells that it was wrong.
    EXPECT_EQ(m.matrix().casts[0], c.casts);
    EXPECT_EQ(m.matrix().buff_admissions[0], c.admitted);
    EXPECT_EQ(m.matrix().failure, c.failure);
  }
}

// The healing must equal what was missing, 24 - 9.6 = 14.4, and must leave the target at its
// maximum. An amount of 14.41 is already too far off, and so is a health of 23.99. A NaN amount
// fails too; as NaN makes ordered comparisons false, the check has to accept what is close and not
// merely reject what is far.
TEST(HealerMatrixObserver, TransferMustHealTheMissingAmountToFull) {
  struct Case {
    float amount;
    float health;
    bool full;
  };
  for (const Case& c : {Case{14.4f, 24.0f, true}, Case{14.41f, 24.0f, false}, Case{14.4f, 23.99f, false},
                        Case{NAN, 24.0f, false}}) {
    SCOPED_TRACE(c.amount);
    Observed m;
    m.target_effects().apply(family_effect(3), 3600.0f);
    m.matrix().partial_reset = true;
    m.matrix().partial_health = 9.6f;
    m.matrix().cast_requested[kTransfer] = true;
    // The cast is entered as already seen instead of being sent as a message, so the step judges
    // nothing but the healing.
    m.matrix().casts[kTransfer] = 1;
    m.target_health().current = c.health;
    m.w.write_message(sim::HealingApplied{m.caster, m.dummy, c.amount, 5});
    m.step();
    EXPECT_EQ(m.matrix().transfer_healed_full, c.full);
    EXPECT_EQ(m.matrix().failure.has_value(), !c.full);
  }
}

TEST(HealerMatrixObserver, PersistenceDeathAndIdentity) {
  {
    Observed m;
    m.all_five();
    m.matrix().buff_admissions = {true, true, true, true, true};
    // 20.5 s lies before the health reset at 21 s. Persistence needs both the five admissions and
    // the five effects still live at that time.
    m.clock().elapsed = 20.5f;
    m.step();
    EXPECT_TRUE(m.matrix().five_persisted);
  }
  {
    Observed m;
    m.matrix().lethal = true;
    m.target_health().current = 0.0f;
    // The target is respawning at health 0 and carries no effects, which together with the lethal
    // flag is what the observer takes as a death that cleared the buffs.
    m.w.insert(m.dummy, sim::Respawning{3.0f});
    m.step();
    EXPECT_TRUE(m.matrix().death_cleared);
  }
  {
    Observed m;
    // The matrix was set up for a target on the red team. A change of team means that the run no
    // longer watches the situation it started with, so it fails even though both actors still
    // exist.
    m.w.insert(m.dummy, sim::Team::Blue);
    m.step();
    EXPECT_EQ(m.matrix().failure, "matrix identity/team/finite state changed");
  }
  {
    Observed m;
    // A target that has gone is reported as a failure, and the step has to get there without
    // reading the components of the removed entity.
    m.w.despawn(m.dummy);
    m.step();
    EXPECT_EQ(m.matrix().failure, "matrix actors missing after cleanup");
  }
}

// A view that meets the bright stage in full. The tests change one property at a time from here,
// so a refusal can be traced to that change.
MatrixView bright_view() {
  MatrixView v;
  v.logical = Vec2(1280.0f, 720.0f);
  v.physical = UVec2(1280, 720);
  v.ui_scale = 1.0f;
  v.ambient = 700.0f;
  v.illuminance = {20000.0f};
  v.camera_position = Vec3(3.0f, 2.0f, 86.0f);
  return v;  // identity rotation: the camera looks along -Z, as yaw 0 and pitch 0 do
}

TEST(HealerMatrixCapture, TheViewCheck) {
  struct Case {
    const char* name;
    std::size_t stage;
    void (*change)(MatrixView&);
    bool settled;
  };
  // Each light has to match, not just the first: 20000 beside 19999 is refused. An empty list is
  // refused too, although "every light matches" would hold for it. The size is judged in logical
  // pixels, so a window of 800 x 600 physical pixels at scale 2 counts as 400 x 300 and fails. The
  // stored yaw must also agree with the camera's rotation.
  for (const Case& c : {
           Case{"bright stage", 0, [](MatrixView&) {}, true},
           Case{"lights 20000 and 19999", 0, [](MatrixView& v) { v.illuminance = {20000.0f, 19999.0f}; }, false},
           Case{"no directional light", 0, [](MatrixView& v) { v.illuminance.clear(); }, false},
           Case{"within one logical pixel", 0, [](MatrixView& v) { v.logical = Vec2(1281.0f, 719.0f); }, true},
           Case{"800 x 600 at scale 2 is 400 x 300", 5,
                [](MatrixView& v) {
                  v.logical = Vec2(400.0f, 300.0f);
                  v.ambient = 16.0f;
                  v.illuminance = {400.0f};
                },
                false},
           Case{"interface scale 1 at narrow-scale2", 6, [](MatrixView& v) { v.logical = Vec2(800.0f, 600.0f); }, false},
           Case{"the camera turned from the look", 0, [](MatrixView& v) { v.yaw = 0.1f; }, false},
           Case{"a camera at NaN", 0, [](MatrixView& v) { v.camera_position.x = NAN; }, false},
       }) {
    SCOPED_TRACE(c.name);
    MatrixView v = bright_view();
    c.change(v);
    EXPECT_EQ(view_settled(v, kMatrixStageTable[c.stage]), c.settled);
  }
}

// The point judged lies 0.6 above the given position. In the pitched case it is at (3, 2.1, 86.2),
// which is (0, 0.1, 0.2) from the camera; against the view direction (0, -0.87, -0.5) that gives
// about -0.19, so it is behind. A point level with the camera gives 0 and does not count as
// behind.
TEST(HealerMatrixCapture, OffscreenJudgesThePointAboveTheFeet) {
  struct Case {
    const char* name;
    Vec3 target;
    float pitch;
    bool behind;
  };
  // The camera at (3, 2, 86) looks along -Z, or 60 degrees down from it; its back is the opposite.
  const float down = -std::numbers::pi_v<float> / 3.0f;
  for (const Case& c : {Case{"in front", Vec3(3.0f, 1.0f, 80.0f), 0.0f, false},
                        Case{"behind", Vec3(3.0f, 1.0f, 90.0f), 0.0f, true},
                        Case{"feet in front, raised point behind", Vec3(3.0f, 1.5f, 86.2f), down, true},
                        Case{"raised point at the camera", Vec3(3.0f, 1.4f, 86.0f), 0.0f, false}}) {
    SCOPED_TRACE(c.name);
    MatrixView v = bright_view();
    // A negative turn about +X tips the view from -Z towards the ground, as the negative pitch of
    // the look does.
    v.camera_rotation = glm::angleAxis(c.pitch, Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(target_behind(v, c.target), c.behind);
    // The feet alone would say otherwise for the pitched case.
    if (c.pitch != 0.0f) EXPECT_FALSE(target_behind(v, c.target - Vec3(0.0f, 0.6f, 0.0f)));
  }
}

// A stage needs the right health, the right effects and the flag of the step that leads to it. For
// five-partial the health is 9.6 with a small slack: 9.605 passes and 9.62 does not, and even an
// exact 9.6 fails while the reset is not on record. The baseline wants 0.4 x 19 = 7.6, so full
// health is refused.
TEST(HealerMatrixCapture, TheTargetStateOfEachStage) {
  struct Case {
    const char* name;
    std::size_t stage;
    float health;
    bool five;
    bool flags;
    bool met;
  };
  for (const Case& c : {Case{"five-partial at 9.605", 3, 9.605f, true, true, true},
                        Case{"five-partial at 9.62", 3, 9.62f, true, true, false},
                        Case{"five-partial without the reset", 3, 9.6f, true, false, false},
                        Case{"transfer-full at 24", 4, 24.0f, true, true, true},
                        Case{"restored missing a family", 8, 24.0f, false, true, false},
                        Case{"baseline at full health", 0, 19.0f, false, false, false},
                        Case{"baseline partial", 0, 7.6f, false, false, true}}) {
    SCOPED_TRACE(c.name);
    HealerMatrix matrix;
    matrix.partial_reset = matrix.transfer_healed_full = c.flags;
    sim::StatusEffects effects;
    if (c.five)
      for (std::size_t f = 0; f < (c.stage == 8 ? 4u : 5u); ++f) effects.apply(family_effect(f), 3600.0f);
    // The maximum goes with the effects: 24 when the capacity buff is on the target, 19 otherwise.
    // The target holds a pointer into `effects`, which therefore has to live through the call.
    EXPECT_EQ(stage_state_met(c.stage, matrix, MatrixTarget{c.health, c.five ? 24.0f : 19.0f, false, &effects.active}),
              c.met);
  }
}

// The capture system run on a world with every part of its bundle.
struct Captured : MatrixWorld {
  std::unique_ptr<ecs::System> capture = ecs::make_system(capture_healer_matrix);
  Captured() {
    w.insert_resource(asset::AssetServer(dir.path(), asset::AssetTypes{}));
    w.insert_resource(asset::Assets<render::StandardMaterial>{});
    w.insert_resource(vfx::SpellMaterialCache{});
    w.insert(dummy, scene::GlobalTransform::from(scene::Transform::from_xyz(7.8f, 1.0f, 86.0f)));
    // The driver does not run in these tests, so the light of the bright stage is set here by
    // hand.
    w.insert(camera, render::AmbientLight{.brightness = 700.0f});
    w.get_mut<render::DirectionalLight>(sun)->illuminance = 20000.0f;
  }
  // Runs the capture once without moving a clock. Several frames in a row therefore see the same
  // moment.
  void frame() { ecs::run_system_once(w, *capture); }
};

// At 21.4 s four stages are due at once, but each frame requests one, giving 1, 2, 3, 4 and then 4
// again because the fifth is not due. One per frame keeps each screenshot tied to its own record.
TEST(HealerMatrixCapture, ALateReadinessCatchesUpOneStagePerFrame) {
  Captured m;
  m.ready_at(21.4f);
  for (std::size_t frame = 1; frame <= 5; ++frame) {
    m.frame();
    EXPECT_EQ(m.matrix().requested, std::min<std::size_t>(frame, 4));
  }
  ASSERT_EQ(m.matrix().captures.size(), 4u);
  EXPECT_EQ(*m.matrix().captures[3].find("stage")->as_string(), "five-partial");
  EXPECT_TRUE(m.matrix().captures[0].find("vfx")->is_null());
  // The states were wrong for most stages: recorded, and the captures went on.
  EXPECT_TRUE(m.matrix().failure.has_value());
}

// The missing target is noted as a failure, but the stage is not counted as requested. Counting it
// would shift later captures to the wrong stage.
TEST(HealerMatrixCapture, WithoutATargetTheStageWaits) {
  Captured m;
  m.ready_at(1.0f);
  m.w.despawn(m.dummy);
  m.frame();
  EXPECT_EQ(m.matrix().requested, 0u);
  EXPECT_EQ(m.matrix().failure, "matrix capture lacks actual window/camera/target");
}

// The stage captures need both the ten requests and the ten files. A sidecar adds its own two
// files to that, and either one alone is not enough. saved_count looks only at the directory, so
// it reports 1 for a half-finished sidecar whichever of the two files is there.
TEST(HealerMatrixSaved, CapturesAndSidecarFiles) {
  struct Case {
    const char* name;
    std::size_t requested;
    std::size_t files;
    bool sidecar;
    std::vector<std::size_t> support_files;
    bool saved;
    std::size_t count;
  };
  for (const Case& c : {Case{"ten of ten", 10, 10, false, {}, true, 0},
                        Case{"nine requested, ten files", 9, 10, false, {}, false, 0},
                        Case{"a stage file missing", 10, 9, false, {}, false, 0},
                        Case{"sidecar with only the prayer file", 10, 10, true, {0}, false, 1},
                        Case{"sidecar with only the bless file", 10, 10, true, {1}, false, 1},
                        Case{"sidecar complete", 10, 10, true, {0, 1}, true, 2}}) {
    SCOPED_TRACE(c.name);
    asset::test_support::TempDir dir;
    HealerMatrix matrix;
    matrix.dir = dir.path();
    matrix.requested = c.requested;
    write_stage_pngs(dir.path(), c.files);
    if (c.sidecar) {
      // Requests, observations and callbacks are all complete, so the files on disk are the one
      // thing that differs between the sidecar rows.
      MatrixSupportReview s;
      s.requested = 2;
      s.observations = {core::json::Object{}, core::json::Object{}};
      s.saved_callbacks = {true, true};
      matrix.support_review = s;
    }
    for (std::size_t n : c.support_files) write_png(dir.path() / kSupportCaptures[n].file);
    EXPECT_EQ(matrix.saved(), c.saved);
    EXPECT_EQ(MatrixSupportReview::saved_count(dir.path()), c.count);
  }
}

// A support record that passes the filter for prayer_i (matrix index 3, slot 3).
struct SupportCase {
  HealerMatrix matrix;
  sim::StatusEffects effects;
  data::SpellDef spell = test_support::spell("prayer_i", SpellKind::AllyBuff);
  vfx::VfxSceneObservation scene;

  SupportCase() {
    // The ids are made by hand with no world behind them. This works because the filter gets its
    // scene, matrix, effects and spell as arguments and is given no world to look things up in.
    matrix.caster = engine::ecs::Entity(1, 0);
    matrix.target = engine::ecs::Entity(2, 0);
    matrix.slots = {0, 1, 2, 3, 4, 5};
    matrix.cast_requested[3] = true;
    matrix.casts[3] = 1;
    matrix.buff_admissions[3] = true;
    matrix.cast_at[3] = 14.3f;
    effects.apply(family_effect(3), 3600.0f);
    spell.model = "models/spells/prayer_i.glb#Scene0";
    spell.lifetime = 3.0f;
    scene.id = "prayer_i";
    scene.role = "support";
    scene.family = vfx::SpellFamily::HealingSupport;
    scene.class_kind = sim::ClassKind::Healer;
    scene.caster = matrix.caster;
    // A support scene hangs on the ally it was cast on, so target and parent are the same entity,
    // and the spawn offset is relative to it: a parent at height 1.0 and an offset of -0.96 give
    // the world height 0.04.
    scene.target = scene.parent_entity = matrix.target;
    scene.spawn_position_space = "parent_local";
    scene.spawn_position = Vec3(0.0f, -0.96f, 0.0f);
    scene.world_position = Vec3(7.8f, 0.04f, 86.0f);
    scene.slot = 3;
    scene.model_path = spell.model;
    scene.ready = scene.scene_ready = scene.material_bindings_complete = true;
    scene.mesh_count = 2;
    scene.declared_lifetime = 3.0f;
    // 2.2 s left of 3.0 s puts the record 0.8 s into the scene's life, while it is still showing.
    scene.lifetime_remaining = 2.2f;
    vfx::VfxMaterialObservation m;
    m.available = true;
    m.alpha_mode = "Blend";
    m.alpha = 0.6f;
    m.base_color_rgba = Vec4(1.0f);
    m.emissive_rgba = Vec4(0.5f);
    m.unlit = true;
    m.not_shadow_caster = true;
    scene.materials = {m};
  }
  bool admitted() const { return support_scene_filter(scene, 3, matrix, effects.active, spell); }
};

// The changes cover the scene, its materials, the matrix and the live effects. An empty material
// list has to be refused by itself, since a check over each material would pass with none to look
// at. The lifetime is compared closely: 3.0002 against 3.0 is already a mismatch.
TEST(SupportMatrixFilter, OneFieldOffRejectsTheRecord) {
  struct Case {
    const char* name;
    void (*change)(SupportCase&);
  };
  for (const Case& c : {
           Case{"another spell's look", [](SupportCase& s) { s.scene.id = "bless_i"; }},
           Case{"a bounce record", [](SupportCase& s) { s.scene.role = "bounce"; }},
           Case{"another family", [](SupportCase& s) { s.scene.family = vfx::SpellFamily::Energy; }},
           Case{"another caster", [](SupportCase& s) { s.scene.caster = engine::ecs::Entity(9, 0); }},
           Case{"parented elsewhere", [](SupportCase& s) { s.scene.parent_entity.reset(); }},
           Case{"a world-space spawn", [](SupportCase& s) { s.scene.spawn_position_space = "world"; }},
           Case{"another slot", [](SupportCase& s) { s.scene.slot = 4; }},
           Case{"another model", [](SupportCase& s) { s.scene.model_path = "models/spells/bless_i.glb#Scene0"; }},
           Case{"life off by 0.0002", [](SupportCase& s) { s.scene.declared_lifetime = 3.0002f; }},
           Case{"no life left", [](SupportCase& s) { s.scene.lifetime_remaining = 0.0f; }},
           Case{"materials cut", [](SupportCase& s) { s.scene.materials_truncated = true; }},
           Case{"an additive material", [](SupportCase& s) { s.scene.materials[0].alpha_mode = "Add"; }},
           Case{"alpha above 1", [](SupportCase& s) { s.scene.materials[0].alpha = 1.01f; }},
           Case{"a shadow caster", [](SupportCase& s) { s.scene.materials[0].not_shadow_caster = false; }},
           Case{"no materials", [](SupportCase& s) { s.scene.materials.clear(); }},
           Case{"the cast counted twice", [](SupportCase& s) { s.matrix.casts[3] = 2; }},
           Case{"the buff no longer live", [](SupportCase& s) { s.effects.active.clear(); }},
           Case{"no cast time", [](SupportCase& s) { s.matrix.cast_at[3].reset(); }},
       }) {
    SCOPED_TRACE(c.name);
    SupportCase s;
    // The unchanged record must pass first. Otherwise a filter that refused everything would pass
    // this whole test.
    ASSERT_TRUE(s.admitted());
    c.change(s);
    EXPECT_FALSE(s.admitted());
  }
}

// The sidecar capture on the bundle's world: its window, its wait for one matching scene.
struct SupportCaptured : Captured {
  // Sets up prayer_i as cast at 14.3 s and admitted, with the assets' soft fidelity matching the
  // profile "soft". No spell scene is spawned. Its frame() hides the one in Captured, so these
  // tests run the sidecar capture and not the stage capture.
  std::unique_ptr<ecs::System> support = ecs::make_system(capture_matrix_support);
  SupportCaptured() {
    matrix().support_review = MatrixSupportReview{.profile = "soft"};
    matrix().cast_requested[3] = true;
    matrix().casts[3] = 1;
    matrix().buff_admissions[3] = true;
    matrix().cast_at[3] = 14.3f;
    w.insert(caster, scene::GlobalTransform::from(scene::Transform::from_xyz(3.0f, 1.0f, 86.0f)));
    vfx::VfxAssets assets;
    assets.support_fidelity = vfx::SupportFidelity::Soft;
    assets.soft_glow_image = vfx::ImageHandle{};
    w.insert_resource(std::move(assets));
  }
  void frame() { ecs::run_system_once(w, *support); }
};

// With the cast at 14.3 s the rows fall 0.8, 1.65 and 1.75 s after it. In the first two the
// capture may still wait for a scene; in the last the window has closed, and the failure names the
// file that will be missing.
TEST(SupportMatrixCapture, TheWindowOfThePrayerCapture) {
  struct Case {
    float t;
    std::optional<std::string> failure;
  };
  for (const Case& c : {Case{15.1f, std::nullopt}, Case{15.95f, std::nullopt},
                        Case{16.05f, "missed live Support matrix capture window support-00-prayer-body.png"}}) {
    SCOPED_TRACE(c.t);
    SupportCaptured m;
    m.ready_at(c.t);
    m.frame();
    // Nothing matches on this world: inside the window the capture only waits.
    EXPECT_EQ(m.matrix().support_review->requested, 0u);
    EXPECT_EQ(m.matrix().failure, c.failure);
  }
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
