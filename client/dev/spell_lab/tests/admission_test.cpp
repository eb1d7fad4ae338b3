// Focused review admission: each refusal with its text and kind, in the order the checks run, and
// the support matrix environment test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>

#include "client/dev/spell_lab/admission.hpp"
#include "client/dev/spell_lab/support_context.hpp"
#include "client/dev/spell_lab/temple_room.hpp"
#include "client/dev/spell_lab/tests/lab_world.hpp"

namespace brindlemar::client::spell_lab {
namespace {

using Vars = std::map<std::string, std::string, std::less<>>;

// Sets only the class and the protection flag, so the other lab modes keep their defaults and a
// refusal must come from the environment or the facts.
SpellLabConfig healer(bool protection = false) {
  SpellLabConfig c;
  c.class_kind = sim::ClassKind::Healer;
  c.protection = protection;
  return c;
}

// Level 25 and 40 health clear the level and health rules of the bleeding review, so a case built
// on these facts has to spoil one field to be refused.
AdmissionFacts demo(float health = 40.0f) {
  AdmissionFacts f;
  f.map = sim::MapId::DemoArena;
  f.caster_level = 25;
  f.caster_health = health;
  return f;
}

// Differs from the demo facts in the map and its grid alone, which are the two facts the Healer
// sight checks look at.
AdmissionFacts temple() {
  AdmissionFacts f = demo();
  f.map = sim::MapId::VadarovoTemple;
  f.map_has_grid = true;
  return f;
}

TEST(LabAdmission, RefusalsCarryTheirTextAndKind) {
  const auto bleeding = Vars{{"BRINDLEMAR_LAB_LOCAL_BLEEDING", "1"}};
  const auto sight = Vars{{"BRINDLEMAR_HEALER_SIGHT_REVIEW", "1"}};
  // Each row names one refusal in full: the inputs to `admit`, then the expected kind and the
  // exact text. A changed message therefore fails here even if the decision stays the same.
  struct Case {
    const char* name;
    SpellLabConfig config;
    Vars env;
    AdmissionFacts facts;
    RefusalKind kind;
    std::string message;
  };
  SpellLabConfig wizard;
  SpellLabConfig wizard_protection = wizard;
  wizard_protection.protection = true;
  AdmissionFacts auto_exit = demo();
  auto_exit.auto_exit = true;
  AdmissionFacts low = demo();
  low.caster_level = 1;
  // Health stays at 40, so only the bleeding flag can refuse this actor. The row for exactly 25
  // health expects the same message, because both conditions share one refusal.
  AdmissionFacts bleeding_already = demo();
  bleeding_already.caster_bleeding = true;
  // The keep is given a grid so that the sight check refuses it for the map; the temple without a
  // grid below isolates the other condition.
  AdmissionFacts keep = demo();
  keep.map = sim::MapId::VezuviroKeep;
  keep.map_has_grid = true;
  AdmissionFacts temple_without_grid = temple();
  temple_without_grid.map_has_grid = false;
  // An empty map is a different case from a wrong one: sight answers "requires the current map"
  // here but "authored only for Temple" for the keep.
  AdmissionFacts no_map = demo();
  no_map.map.reset();
  // Several rows break more than one rule, and the text they expect fixes which check comes first.
  // Sight with bleeding, for example, must stop with the request for separate runs, although sight
  // alone would be admitted with the same config and facts.
  const Case cases[] = {
      {"profile without the exact matrix", healer(true),
       {{"BRINDLEMAR_HEALER_MATRIX_SHOT_DIR", "/tmp/x"}, {"BRINDLEMAR_LAB_SOFT_FADE", "0"}}, temple(), RefusalKind::Stop,
       "Support matrix profiles require the exact isolated Healer matrix and profile/G1 pair"},
      {"translucency dir without mode", healer(), {{"BRINDLEMAR_LAB_TRANSLUCENCY_SHOT_DIR", "/tmp/x"}}, demo(),
       RefusalKind::Abort, "translucency-next: shot directory without mode"},
      {"sight with bleeding", healer(true), {{"BRINDLEMAR_HEALER_SIGHT_REVIEW", "1"}, {"BRINDLEMAR_LAB_LOCAL_BLEEDING", "1"}},
       temple(), RefusalKind::Stop, "local Bleeding and Healer sight need separate lab runs"},
      {"sight as wizard", wizard_protection, sight, temple(), RefusalKind::Abort,
       "healer-sight-review: Healer sight requires only the Healer protection lab; fixture aborted"},
      {"sight without protection", healer(), sight, temple(), RefusalKind::Abort,
       "healer-sight-review: Healer sight requires only the Healer protection lab; fixture aborted"},
      {"sight without map", healer(true), sight, no_map, RefusalKind::Abort,
       "healer-sight-review: Healer sight requires the current map; fixture aborted"},
      {"sight on keep", healer(true), sight, keep, RefusalKind::Abort,
       "healer-sight-review: Healer sight fixture is authored only for Temple; fixture aborted"},
      {"sight without grid", healer(true), sight, temple_without_grid, RefusalKind::Abort,
       "healer-sight-review: Healer sight requires verified grid support; fixture aborted"},
      {"matrix without sight", healer(true), {{"BRINDLEMAR_HEALER_SIGHT_MATRIX", "1"}}, temple(), RefusalKind::Stop,
       "Healer matrix requires the supported Temple Healer sight/protection fixture"},
      {"bleeding below level 2", healer(), bleeding, low, RefusalKind::Stop,
       "local Bleeding review requires an unlocked --spell-lab healer"},
      {"bleeding as wizard", wizard, bleeding, demo(), RefusalKind::Stop,
       "local Bleeding review requires an unlocked --spell-lab healer"},
      {"bleeding with protection", healer(true), bleeding, demo(), RefusalKind::Stop,
       "local Bleeding review requires a separate lab run"},
      {"bleeding on keep", healer(), bleeding, keep, RefusalKind::Stop,
       "local Bleeding review uses the validated ordinary Demo lab range only"},
      {"bleeding with auto exit", healer(), bleeding, auto_exit, RefusalKind::Stop,
       "local Bleeding review owns strict exit; do not combine --auto-exit"},
      {"bleeding with vision", healer(), {{"BRINDLEMAR_LAB_LOCAL_BLEEDING", "1"}, {"BRINDLEMAR_LAB_VISION", "2"}}, demo(),
       RefusalKind::Stop, "local Bleeding review cannot inject a vision effect"},
      {"bleeding at 25.0", healer(), bleeding, demo(25.0f), RefusalKind::Stop,
       "local Bleeding review needs a living, initially non-Bleeding actor with more than25HP"},
      {"bleeding already bleeding", healer(), bleeding, bleeding_already, RefusalKind::Stop,
       "local Bleeding review needs a living, initially non-Bleeding actor with more than25HP"},
      {"named capture with the wall", [] { SpellLabConfig c; c.wall = true; return c; }(),
       {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", "/tmp/x"}}, demo(), RefusalKind::Stop,
       "Named material capture uses a separate ordinary lab run (optional projectile tracking only)"},
      {"named capture with auto exit", wizard, {{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", "/tmp/x"}}, auto_exit,
       RefusalKind::Stop, "Named capture owns its bounded exit; omit --auto-exit"},
  };
  for (const Case& c : cases) {
    const auto got = admit(c.config, Env(c.env), c.facts);
    // `get_if` yields null when the run was admitted, so the assertion below must come before the
    // dereferences. It also ends the whole table at that row, whereas a wrong kind or text lets
    // the later rows run.
    const auto* refusal = std::get_if<Refusal>(&got);
    ASSERT_TRUE(refusal) << c.name;
    EXPECT_EQ(refusal->kind, c.kind) << c.name;
    EXPECT_EQ(refusal->message, c.message) << c.name;
  }
}

// Comparing whole `Admitted` values proves that the expected flags are set and that no other flag
// came along. The accepted health of 25.5 pairs with the refused 25.0 in the table above, so the
// limit is strictly more than 25.
TEST(LabAdmission, AdmitsBleedingJustAbove25AndTheTempleSight) {
  const auto bleeding = admit(healer(), Env(Vars{{"BRINDLEMAR_LAB_LOCAL_BLEEDING", "1"}}), demo(25.5f));
  EXPECT_EQ(std::get<Admitted>(bleeding), (Admitted{.local_bleeding = true}));
  const auto sight = admit(healer(true), Env(Vars{{"BRINDLEMAR_HEALER_SIGHT_REVIEW", "1"}}), temple());
  EXPECT_EQ(std::get<Admitted>(sight), (Admitted{.healer_sight = true}));
  // The switch must be exactly "1": with "true" the run is still admitted, but as a plain lab
  // without the bleeding review.
  EXPECT_EQ(std::get<Admitted>(admit(SpellLabConfig{}, Env(Vars{{"BRINDLEMAR_LAB_LOCAL_BLEEDING", "true"}}), demo())),
            Admitted{});

  // The matrix needs the sight review switched on beside it; the table above refuses the matrix
  // switch when it stands alone. Without the soft fade and fidelity variables this run is a matrix
  // but not a support profile.
  Vars matrix{{"BRINDLEMAR_HEALER_SIGHT_REVIEW", "1"}, {"BRINDLEMAR_HEALER_SIGHT_MATRIX", "1"},
              {"BRINDLEMAR_LAB_PROTECTION", "1"}, {"BRINDLEMAR_HEALER_MATRIX_SHOT_DIR", "/tmp/m"}};
  EXPECT_EQ(std::get<Admitted>(admit(healer(true), Env(matrix), temple())), (Admitted{.healer_sight = true, .healer_matrix = true}));
  // The same map is extended in place, so the second admission differs from the first by these two
  // variables only, and `support_profile` is the one flag they add.
  matrix.emplace("BRINDLEMAR_LAB_SOFT_FADE", "1");
  matrix.emplace("BRINDLEMAR_LAB_SUPPORT_FIDELITY", "soft");
  EXPECT_EQ(std::get<Admitted>(admit(healer(true), Env(matrix), temple())), (Admitted{.healer_sight = true, .healer_matrix = true, .support_profile = true}));
}

// Counterpart to the refused wall capture in the table: projectile tracking is the focused mode
// that may be combined with a named capture.
TEST(LabAdmission, NamedCaptureAdmitsProjectileTrackingOnly) {
  SpellLabConfig tracking;
  tracking.track_projectile = true;
  const auto got = admit(tracking, Env(Vars{{"BRINDLEMAR_LAB_NAMED_SHOT_DIR", ""}}), demo());
  ASSERT_TRUE(std::holds_alternative<Admitted>(got));
  EXPECT_TRUE(std::get<Admitted>(got).named_capture);
}

// Each spell is a copy of `bolt` with one field changed, so each refusal has a single cause. The
// caster level passed in is 25, which makes the unlock level of 26 the nearest one that is still
// locked.
TEST(LabAdmission, NamedCaptureSpellChecks) {
  data::SpellDef bolt;
  bolt.id = "firebolt";
  bolt.kind = data::SpellKind::Projectile;
  data::SpellDef high = bolt;
  high.unlock_level = 26;
  data::SpellDef pending = bolt;
  pending.availability.kind = data::SpellAvailability::Kind::PendingVisualReview;
  data::SpellDef other = bolt;
  other.id = "flame_arrow";
  struct Case {
    // `named` is the selected spell and `again` the one it is compared with. The locked and
    // pending rows pass the same pointer twice, so the identity check cannot be what refuses them.
    const data::SpellDef* named;
    const data::SpellDef* again;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {nullptr, nullptr, "named capture requires an unlocked BRINDLEMAR_LAB_SPELL"},
      {&high, &high, "named capture requires an unlocked selected spell"},
      {&pending, &pending, "named capture requires an available authored spell"},
      {&bolt, &other, "named capture requires stable authored slot identity"},
      {&bolt, &bolt, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(named_capture_refusal(c.named, 25, c.again), c.refusal);
}

// The last argument says whether Dismiss Wall is unlocked. It matters to the wall review alone:
// tracking passes with false, while the wall review is refused with false and admitted with true.
TEST(LabAdmission, NamedSpellReviews) {
  SpellLabConfig tracking;
  tracking.track_projectile = true;
  SpellLabConfig wall;
  wall.wall = true;
  const auto bolt = test_support::spell("bolt", data::SpellKind::Projectile);
  const auto stone = test_support::spell("stone", data::SpellKind::Wall);
  EXPECT_EQ(named_review_refusal(tracking, nullptr, true), "focused review requires an unlocked named spell");
  EXPECT_EQ(named_review_refusal(tracking, &stone, true), "projectile review requires a projectile spell");
  EXPECT_EQ(named_review_refusal(tracking, &bolt, false), std::nullopt);
  EXPECT_EQ(named_review_refusal(wall, &bolt, true), "wall review requires a wall spell");
  EXPECT_EQ(named_review_refusal(wall, &stone, false), "wall review requires unlocked Dismiss Wall");
  EXPECT_EQ(named_review_refusal(wall, &stone, true), std::nullopt);
  // With no focused mode set there is nothing to check, so even a null spell gives no refusal.
  EXPECT_EQ(named_review_refusal(SpellLabConfig{}, nullptr, false), std::nullopt);
}

TEST(SupportMatrixContext, OnlyTheExactIsolatedRun) {
  // `HOME` is there to show that unrelated variables do not spoil the isolation, while an extra
  // `BRINDLEMAR_SHOTS` further down does.
  const Vars exact{{"BRINDLEMAR_HEALER_SIGHT_MATRIX", "1"},     {"BRINDLEMAR_HEALER_SIGHT_REVIEW", "1"},
                   {"BRINDLEMAR_LAB_PROTECTION", "1"},          {"BRINDLEMAR_LAB_SOFT_FADE", "1"},
                   {"BRINDLEMAR_LAB_SUPPORT_FIDELITY", "soft"}, {"BRINDLEMAR_HEALER_MATRIX_SHOT_DIR", "/tmp/m"},
                   {"HOME", "/root"}};
  // Each call starts from a fresh copy of the exact environment and changes a single variable; an
  // empty optional removes it. The probes are therefore independent, and their order does not
  // matter.
  const auto with = [&](const char* name, std::optional<std::string> value) {
    Vars v = exact;
    if (value) v[name] = *value;
    else v.erase(name);
    return support_matrix_review_context(healer(true), Env(v));
  };
  EXPECT_TRUE(support_matrix_review_context(healer(true), Env(exact)));
  for (const char* profile : {"soft", "dimmer", "current"}) EXPECT_TRUE(with("BRINDLEMAR_LAB_SUPPORT_FIDELITY", profile));
  EXPECT_FALSE(with("BRINDLEMAR_LAB_SUPPORT_FIDELITY", "Soft"));
  EXPECT_FALSE(with("BRINDLEMAR_SHOTS", "1"));
  // The shot directory has to be an absolute path; `/tmp/m` in the exact environment passes.
  EXPECT_FALSE(with("BRINDLEMAR_HEALER_MATRIX_SHOT_DIR", "relative/m"));
  EXPECT_FALSE(with("BRINDLEMAR_MAP", "keep"));
  // The map variable is optional, but when present it must name the temple. The next probe removes
  // a variable that the exact set never had, so it repeats the accepted base case.
  EXPECT_TRUE(with("BRINDLEMAR_MAP", "temple"));
  EXPECT_TRUE(with("BRINDLEMAR_MAP", std::nullopt));
  EXPECT_FALSE(with("BRINDLEMAR_LAB_SOFT_FADE", std::nullopt));
  // The environment still says protection is on, so this shows that the config has to agree with
  // it.
  EXPECT_FALSE(support_matrix_review_context(healer(false), Env(exact)));
}

}  // namespace
}  // namespace brindlemar::client::spell_lab

namespace brindlemar::client::spell_lab {
namespace {

// A room floor at 0 with a ceiling `top` above, `raised` at one corridor sample, and footprints only
// where `solid` says.
RoomGround room(float top, float raised = 0.0f, bool caster_footprint = true, bool walkable = true) {
  // Both lambdas capture by value because the returned `RoomGround` outlives this call's
  // parameters. The expectations inside the first one check every probe the room code makes, for
  // its radius and for its height of 0.
  return RoomGround{[=](engine::Vec3 p, float radius) -> std::optional<sim::Surface> {
                      EXPECT_EQ(radius, 0.45f);
                      EXPECT_EQ(p.y, 0.0f);
                      // The exact float comparison works only while the room code probes with the
                      // constant itself; a computed x could miss it and leave the footprint in
                      // place.
                      if (!caster_footprint && p.x == kRoomCasterX) return std::nullopt;
                      // The tolerance absorbs rounding in the sampled z. The ceiling below is
                      // measured from this floor, so a raised sample keeps its headroom and only
                      // the unevenness can cause a refusal.
                      const float floor = std::abs(p.z - 86.65f) < 1e-4f ? raised : 0.0f;
                      return sim::Surface{floor, floor + top};
                    },
                    [=](engine::Vec3, engine::Vec3) { return walkable; }};
}

TEST(TempleRoom, FootprintsHeadroomAndCorridor) {
  const auto refusal = [](const std::variant<TempleRoom, std::string>& r) {
    return std::holds_alternative<std::string>(r) ? std::get<std::string>(r) : std::string("admitted");
  };
  // Headroom of exactly 2.0 is enough and 1.99 is not. For the corridor, a rise of 0.0005 passes
  // and 0.002 is refused, so the flatness tolerance lies between them.
  EXPECT_EQ(refusal(temple_room(room(2.0f))), "admitted");
  EXPECT_EQ(refusal(temple_room(room(1.99f))), "Healer sight actor lacks full headroom");
  EXPECT_EQ(refusal(temple_room(room(2.0f, 0.0f, false))), "Healer sight actor lacks a supported footprint");
  EXPECT_EQ(refusal(temple_room(room(3.0f, 0.002f))), "Healer sight target motion corridor is unsupported");
  EXPECT_EQ(refusal(temple_room(room(3.0f, 0.0005f))), "admitted");
  // The floor is perfectly flat here, so the refusal comes from the walk callback alone, although
  // it shares its text with the raised sample.
  EXPECT_EQ(refusal(temple_room(room(3.0f, 0.0f, true, false))), "Healer sight target motion corridor is unsupported");
  const auto r = std::get<TempleRoom>(temple_room(room(2.0f)));
  // Both positions sit 1.0 above the floor at the same z, with 4.8 between them along x.
  EXPECT_EQ(r.caster, engine::Vec3(3.0f, 1.0f, 86.0f));
  EXPECT_EQ(r.target, engine::Vec3(7.8f, 1.0f, 86.0f));
}

}  // namespace
}  // namespace brindlemar::client::spell_lab
