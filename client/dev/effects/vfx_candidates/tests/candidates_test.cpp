/*
 * Follows a candidate run from its environment variables to a projectile in flight. The ids are
 * looked up, candidate_contexts judges variables and lab together, and an accepted candidate
 * becomes a resource that takes over the model and look of its spell's slot and marks the scenes
 * launched from it. The judging tests call the functions directly; the later ones build a headless
 * world through candidate_world, where a refusal ends the process and so needs death tests. Most
 * runs are one of two accepted variable sets with a small change, so that a refusal can be traced
 * to that change.
 */
#include "client/dev/effects/vfx_candidates/candidates.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/dev/effects/vfx_candidates/candidate_context.hpp"
#include "client/dev/effects/vfx_candidates/tests/candidate_world.hpp"
#include "engine/asset/assets.hpp"
#include "engine/ecs/hierarchy.hpp"
#include "sim/combat_messages.hpp"
#include "sim/components.hpp"

namespace brindlemar::client::vfx {
namespace {

using engine::ecs::Entity;

using Vars = std::map<std::string, std::string, std::less<>>;

// A complete, accepted run. HOME is there on purpose: variables without the game's prefix must not
// count as stray flags.
const Vars kSunfiresRun = {{"BRINDLEMAR_LAB_SUNFIRES_CANDIDATE", "sunfires-fidelity-01"},
                           {"BRINDLEMAR_LAB_MOTION_SHOT_DIR", "/tmp/shots"},
                           {"BRINDLEMAR_LAB_TRACK_PROJECTILE", "1"},
                           {"BRINDLEMAR_LAB_MOTION", "current"},
                           {"BRINDLEMAR_LAB_SPELL", "sunfires"},
                           {"BRINDLEMAR_SPELL_LAB", "psionic"},
                           {"HOME", "/home/dev"}};
// The spell is called firebolt although the candidate's id says firestreak. This set leaves out
// BRINDLEMAR_SPELL_LAB and is still accepted, so here that variable may be absent.
const Vars kFirestreakRun = {{"BRINDLEMAR_LAB_FIRESTREAK_CANDIDATE", "firestreak-fidelity-02"},
                             {"BRINDLEMAR_LAB_MOTION_SHOT_DIR", "/tmp/shots"},
                             {"BRINDLEMAR_LAB_TRACK_PROJECTILE", "1"},
                             {"BRINDLEMAR_LAB_MOTION", "current"},
                             {"BRINDLEMAR_LAB_SPELL", "firebolt"},
                             {"BRINDLEMAR_MAP", "demo"}};

// Sets only the class and tracking; the rest keeps its defaults, which the accepted cases show to
// be fit for a candidate run.
SpellLabConfig tracking(sim::ClassKind kind) {
  SpellLabConfig lab;
  lab.class_kind = kind;
  lab.track_projectile = true;
  return lab;
}

// Takes the base by value, so the shared run constants stay as they are. Removal comes last: a
// name in both set and unset ends up absent.
Vars with(Vars base, const Vars& set, const std::vector<std::string>& unset = {}) {
  for (const auto& [k, v] : set) base[k] = v;
  for (const std::string& k : unset) base.erase(k);
  return base;
}

TEST(CandidateSpecs, MatchTheWholeIdExactly) {
  ASSERT_TRUE(sunfires_candidate_spec("sunfires-fidelity-02"));
  EXPECT_EQ(sunfires_candidate_spec("sunfires-fidelity-02")->billboards[2], "FX_Billboard_Sunfires_Flare_Small_02");
  EXPECT_EQ(sunfires_candidate_spec("sunfires-fidelity-01")->scene,
            "dev://spell-candidates/sunfires-fidelity-01/sunfires.glb#Scene0");
  ASSERT_TRUE(firestreak_candidate_spec("firestreak-fidelity-01"));
  EXPECT_EQ(firestreak_candidate_spec("firestreak-fidelity-01")->card, "FX_Firestreak_Card_01");
  // The near misses differ by case, by a trailing space, by a missing number, by being empty, and
  // by being the other candidate's id, so neither trimming, case folding nor prefix matching can
  // slip in.
  for (const char* near_miss : {"Sunfires-fidelity-01", "sunfires-fidelity-01 ", "sunfires-fidelity", "",
                                "firestreak-fidelity-01"})
    EXPECT_FALSE(sunfires_candidate_spec(near_miss)) << near_miss;
  for (const char* near_miss : {"firestreak-fidelity-03", "FIRESTREAK-FIDELITY-02", "sunfires-fidelity-01"})
    EXPECT_FALSE(firestreak_candidate_spec(near_miss)) << near_miss;
}

TEST(CandidateContexts, AcceptOnlyAnIsolatedCaptureOfTheCandidatesSpell) {
  const auto psionic = tracking(sim::ClassKind::Psionic);
  const auto wizard = tracking(sim::ClassKind::Wizard);
  // Two kinds of refusal are told apart: mixed stands for a variable that may not be there or a
  // value that is not text, isolated for permitted variables or a lab whose values do not fit the
  // capture.
  const std::string sun_mixed = "valid Sunfires fidelity candidate context: Sunfires candidate forbids mixed or "
                                "unknown review flags";
  const std::string sun_isolated = "valid Sunfires fidelity candidate context: Sunfires candidate requires isolated "
                                   "Psionic Sunfires current-motion capture";
  const std::string fire_mixed = "valid Firestreak fidelity candidate context: Firestreak candidate forbids mixed or "
                                 "unknown review flags";
  const std::string fire_isolated = "valid Firestreak fidelity candidate context: Firestreak candidate requires "
                                    "isolated Wizard firebolt current-motion capture";
  // Each of these two labs differs from the accepted one in a single field, so the refusal can
  // only come from that field.
  SpellLabConfig walled = psionic;
  walled.wall = true;
  SpellLabConfig untracked = psionic;
  untracked.track_projectile = false;

  struct Case {
    const char* name;
    Vars vars;
    std::optional<SpellLabConfig> lab;
    std::string error;  // empty: accepted
  };
  // The seed is fine without a candidate and refused with one. BRINDLEMARX is refused as well, so
  // the prefix counts even without an underscore after it. Bytes that are not valid UTF-8 are
  // accepted in the shot folder, which is a path, but not in the spell. With both candidates set,
  // the Sunfires message comes out. A gain is judged even when no candidate is named, and 02 is
  // refused although it would read as the number 2.
  const std::vector<Case> cases = {
      {"no candidate", {{"BRINDLEMAR_SEED", "7"}}, std::nullopt, ""},
      {"sunfires run", kSunfiresRun, psionic, ""},
      {"sunfires on the demo map", with(kSunfiresRun, {{"BRINDLEMAR_MAP", "demo"}}), psionic, ""},
      {"a shot folder that is not text", with(kSunfiresRun, {{"BRINDLEMAR_LAB_MOTION_SHOT_DIR", "/tmp/\xff"}}),
       psionic, ""},
      {"the runner's pipeline warm-up and capture clock",
       with(kSunfiresRun, {{"BRINDLEMAR_PIPELINE_WARMUP", "1"}, {"BRINDLEMAR_CAPTURE_STEP", "1/120"}}), psionic, ""},
      {"stray seed", with(kSunfiresRun, {{"BRINDLEMAR_SEED", "7"}}), psionic, sun_mixed},
      {"window size", with(kSunfiresRun, {{"BRINDLEMAR_WINDOW_SIZE", "800x600"}}), psionic, sun_mixed},
      {"any name with the prefix", with(kSunfiresRun, {{"BRINDLEMARX", "1"}}), psionic, sun_mixed},
      {"a value that is not text", with(kSunfiresRun, {{"BRINDLEMAR_LAB_SPELL", "sun\xfe"}}), psionic, sun_mixed},
      {"both candidates", with(kSunfiresRun, {{"BRINDLEMAR_LAB_FIRESTREAK_CANDIDATE", "firestreak-fidelity-01"}}),
       psionic, sun_mixed},
      {"no spell lab", kSunfiresRun, std::nullopt, sun_isolated},
      {"wizard lab", kSunfiresRun, wizard, sun_isolated},
      {"wall review on", kSunfiresRun, walled, sun_isolated},
      {"not tracking", kSunfiresRun, untracked, sun_isolated},
      {"unknown id", with(kSunfiresRun, {{"BRINDLEMAR_LAB_SUNFIRES_CANDIDATE", "sunfires-fidelity-03"}}), psionic,
       sun_isolated},
      {"proposed motion", with(kSunfiresRun, {{"BRINDLEMAR_LAB_MOTION", "proposed"}}), psionic, sun_isolated},
      {"relative shot folder", with(kSunfiresRun, {{"BRINDLEMAR_LAB_MOTION_SHOT_DIR", "shots"}}), psionic,
       sun_isolated},
      {"empty shot folder", with(kSunfiresRun, {{"BRINDLEMAR_LAB_MOTION_SHOT_DIR", ""}}), psionic, sun_isolated},
      {"keep map", with(kSunfiresRun, {{"BRINDLEMAR_MAP", "keep"}}), psionic, sun_isolated},
      {"lab class spelled differently", with(kSunfiresRun, {{"BRINDLEMAR_SPELL_LAB", "Psionic"}}), psionic,
       sun_isolated},
      {"no tracking switch", with(kSunfiresRun, {}, {"BRINDLEMAR_LAB_TRACK_PROJECTILE"}), psionic, sun_isolated},
      {"firestreak run", kFirestreakRun, wizard, ""},
      {"firestreak gain 2", with(kFirestreakRun, {{"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "2"}}), wizard, ""},
      {"gain 2 with the first card",
       with(kFirestreakRun, {{"BRINDLEMAR_LAB_FIRESTREAK_CANDIDATE", "firestreak-fidelity-01"},
                             {"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "2"}}),
       wizard,
       "valid Firestreak fidelity candidate context: Firestreak gain requires active firestreak-fidelity-02"},
      {"gain without a candidate", {{"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "1"}}, wizard,
       "valid Firestreak fidelity candidate context: Firestreak gain requires active firestreak-fidelity-02"},
      {"gain 3", with(kFirestreakRun, {{"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "3"}}), wizard,
       "valid Firestreak fidelity candidate context: Firestreak gain must be exactly 1 or 2"},
      {"gain 02", with(kFirestreakRun, {{"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "02"}}), wizard,
       "valid Firestreak fidelity candidate context: Firestreak gain must be exactly 1 or 2"},
      {"firestreak with the runner's flags",
       with(kFirestreakRun, {{"BRINDLEMAR_PIPELINE_WARMUP", "1"}, {"BRINDLEMAR_CAPTURE_STEP", "1/120"}}), wizard, ""},
      {"firestreak with a stray seed", with(kFirestreakRun, {{"BRINDLEMAR_SEED", "1"}}), wizard, fire_mixed},
      {"firestreak with the sunfires spell", with(kFirestreakRun, {{"BRINDLEMAR_LAB_SPELL", "sunfires"}}), wizard,
       fire_isolated},
      {"firestreak in a psionic lab", kFirestreakRun, psionic, fire_isolated},
  };
  for (const Case& c : cases) {
    // The lab is passed as a pointer, and null stands for a run outside the spell lab. That alone
    // is no error: the first case is accepted with it, and only a candidate makes it one.
    const auto got = candidate_contexts(Env(c.vars), c.lab ? &*c.lab : nullptr);
    if (!c.error.empty()) {
      // This has to stop the test on failure, because the next line reads an error that an
      // accepted result does not hold.
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().text, c.error) << c.name;
    } else {
      // The error is streamed only when the assertion fails, so it is not read from an accepted
      // result.
      ASSERT_TRUE(got) << c.name << ": " << got.error().text;
    }
  }

  // The table only tells accepted from refused; these runs look at what an accepted result
  // contains.
  const auto sun = candidate_contexts(Env(kSunfiresRun), &psionic);
  ASSERT_TRUE(sun && sun->sunfires);
  EXPECT_EQ(sun->sunfires->id, "sunfires-fidelity-01");
  EXPECT_FALSE(sun->firestreak);
  const auto plain = candidate_contexts(Env(kFirestreakRun), &wizard);
  ASSERT_TRUE(plain && plain->firestreak);
  // Without the variable the context keeps gain 0 and a false flag. The 0 means not given and is
  // not a brightness; the flight test below shows such a run being drawn with gain 1.
  EXPECT_FALSE(plain->firestreak->gain_explicit);
  EXPECT_EQ(plain->firestreak->gain, 0);
  const auto gained = candidate_contexts(Env(with(kFirestreakRun, {{"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "2"}})), &wizard);
  ASSERT_TRUE(gained && gained->firestreak);
  EXPECT_TRUE(gained->firestreak->gain_explicit);
  EXPECT_EQ(gained->firestreak->gain, 2);
}

TEST(SunfiresCandidateLook, ChangesOnlyTheWarmColoursOfTheSunfiresRow) {
  // The row is a reference into the look table, while the candidate look is a separate value, so
  // the two can be compared field by field below.
  const SpellLook& row = spell_look(*look_index_of("sunfires"));
  const SpellLook look = sunfires_candidate_look(row);
  using engine::render::Color;
  struct Case {
    const char* field;
    Color got, want;
  };
  const std::vector<Case> cases = {
      {"core_emissive", look.core_emissive, Color::linear_rgba(2, 1.5f, 0.55f, 1)},
      {"glow_colour", look.glow_colour, Color::linear_rgba(1.5f, 0.8f, 0.15f, 0.45f)},
      {"cast_colour", look.cast_colour, Color::linear_rgba(2, 1.6f, 0.65f, 0.75f)},
      {"impact_colour", look.impact_colour, Color::linear_rgba(2.2f, 1.7f, 0.6f, 0.8f)},
      {"burst_colour", look.burst_colour, Color::linear_rgba(1.2f, 0.55f, 0.1f, 0.45f)},
      {"fizzle_colour", look.fizzle_colour, Color::linear_rgba(1, 0.6f, 0.12f, 0.5f)},
      {"dark_colour", look.dark_colour, Color::linear_rgba(1, 1, 1, 1)},
      {"bolt_light_colour", look.bolt_light_colour, Color::srgba(1, 0.83f, 0.36f, 1)},
      {"light_colour", look.light_colour, Color::srgba(1, 0.88f, 0.5f, 1)},
  };
  // Expectations that do not stop the test let one run name each field that is off.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.field;
  // The particle row is part of the change too: it has to be 0, whatever the table's row says.
  EXPECT_EQ(look.particle_row, 0u);
  // The rest is the row's own.
  EXPECT_EQ(look.trail_style, row.trail_style);
  EXPECT_EQ(look.bolt_core_length, row.bolt_core_length);
  EXPECT_EQ(look.bolt_light_intensity, row.bolt_light_intensity);
  EXPECT_EQ(look.beam_core_colour, row.beam_core_colour);
  EXPECT_EQ(look.family, row.family);
  EXPECT_EQ(look.name, "sunfires");
}

// The small content has no Psionic class, which a death test below depends on. Sunfires is third
// in the list and therefore in slot 2, and the class is added last, so tests can reach it through
// classes.back().
data::GameContent candidate_content() {
  data::GameContent content = testing::small_content();
  content.classes.push_back(testing::class_of(
      sim::ClassKind::Psionic, {testing::spell("mind_lance"), testing::spell("lesser_sunfires"), testing::spell("sunfires")}));
  return content;
}

TEST(CandidateLoading, TheSunfiresCandidateTakesTheModelOfItsSlot) {
  testing::VfxWorld world = candidate_world(candidate_content(), Env(kSunfiresRun), tracking(sim::ClassKind::Psionic));
  const auto* c = world.w().resource_ptr<SunfiresCandidate>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->id, "sunfires-fidelity-01");
  EXPECT_EQ(c->scene_path, "dev://spell-candidates/sunfires-fidelity-01/sunfires.glb#Scene0");
  EXPECT_EQ(c->billboards[1], "FX_Billboard_Sunfires_Glow_A");
  // The slot is found in the content, not configured: mind_lance is 0, lesser_sunfires 1, sunfires
  // 2.
  EXPECT_EQ(c->slot, 2);
  // Two things can be absent here, the slot itself and a scene in it, hence the pointer to an
  // optional and the double dereference below.
  const auto* scene = at_slot(world.lookup().model_scenes, sim::ClassKind::Psionic, 2);
  ASSERT_TRUE(scene && *scene);
  EXPECT_EQ(**scene, c->scene);
  EXPECT_FALSE(world.w().contains_resource<FirestreakCandidate>());
  // The look materials of the row draw in the candidate's colours.
  const auto& materials = world.w().resource<engine::asset::Assets<engine::render::StandardMaterial>>();
  // The look materials are built from the candidate's look, so the core's emissive must be the 2,
  // 1.5, 0.55 of the look test and not the colour of the table's row.
  const auto& core = *materials.get(world.assets().looks[*look_index_of("sunfires")].core);
  EXPECT_EQ(core.emissive, engine::render::Color::linear_rgba(2, 1.5f, 0.55f, 1));
}

TEST(CandidateLoading, TheFirestreakCandidateKeepsItsGain) {
  testing::VfxWorld world = candidate_world(candidate_content(), Env(with(kFirestreakRun, {{"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "2"}})),
                          tracking(sim::ClassKind::Wizard));
  const auto* c = world.w().resource_ptr<FirestreakCandidate>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->card, "FX_Firestreak_Card_02");
  EXPECT_TRUE(c->gain_explicit);
  // The text "2" has become a number by now, and it is stored beside the flag that says it was
  // given.
  EXPECT_EQ(c->material_gain, 2);
  EXPECT_EQ(c->slot, 0);
  EXPECT_FALSE(world.w().contains_resource<SunfiresCandidate>());
}

// The seed would be refused beside a candidate. Here the run starts, so installing the hooks puts
// no limits on ordinary runs.
TEST(CandidateLoading, AnOrdinaryRunHasNoCandidate) {
  testing::VfxWorld world = candidate_world(candidate_content(), Env(Vars{{"BRINDLEMAR_SEED", "3"}}), std::nullopt);
  EXPECT_FALSE(world.w().contains_resource<SunfiresCandidate>());
  EXPECT_FALSE(world.w().contains_resource<FirestreakCandidate>());
}

// The parts a test looks at after a launch. Either stays a placeholder when the projectile has no
// such part, so check that it exists before reading from it.
struct Launched {
  Entity part;   // the model scene part
  Entity light;  // the light part
};

// Spawns a caster of the given class and its projectile, then steps once so the effects can attach
// their parts as children. Both are needed: the owner's class together with the slot decides which
// spell is shown.
Launched launch(testing::VfxWorld& world, sim::ClassKind kind, std::uint8_t slot) {
  const Entity caster = world.w().spawn(kind, sim::Team::Blue);
  sim::Projectile p;
  p.owner = caster;
  p.spell = slot;
  const Entity projectile = world.w().spawn(p, sim::Velocity{engine::Vec3(0, 0, -12)}, engine::scene::Transform{});
  world.step(0.016);
  Launched out{Entity::PLACEHOLDER, Entity::PLACEHOLDER};
  // Expects the projectile to have children after one step, and each of them to be a bolt part.
  for (Entity c : world.get<engine::ecs::Children>(projectile)) {
    const BoltPart& part = world.get<BoltPart>(c);
    if (part.role == BoltPart::Model) out.part = c;
    if (part.role == BoltPart::Light) out.light = c;
  }
  return out;
}

TEST(CandidateInFlight, TheCandidatesSlotFliesTheCandidateSceneInItsLook) {
  testing::VfxWorld world = candidate_world(candidate_content(), Env(kSunfiresRun), tracking(sim::ClassKind::Psionic));
  const Launched sun = launch(world, sim::ClassKind::Psionic, 2);
  ASSERT_TRUE(world.w().exists(sun.part));
  const auto* marker = world.w().get<SunfiresCandidateScene>(sun.part);
  ASSERT_NE(marker, nullptr);
  // The marker carries the candidate itself, equal to the resource, so the material pass can read
  // the authored names from the scene it dresses.
  EXPECT_EQ(marker->candidate, world.w().resource<SunfiresCandidate>());
  // This is the bolt_light_colour of the candidate look, which shows that the look reaches the
  // lights and not only the materials.
  EXPECT_EQ(world.get<VfxLight>(sun.light).colour, engine::render::Color::srgba(1, 0.83f, 0.36f, 1));
  // Another class's projectile in the same slot shows no candidate.
  const Launched other = launch(world, sim::ClassKind::Wizard, 2);
  // Passes when there is no model part at all or when the part has no marker. The existence check
  // comes first so that a placeholder is not asked for components.
  EXPECT_FALSE(world.w().exists(other.part) && world.w().has<SunfiresCandidateScene>(other.part));
}

TEST(CandidateInFlight, TheFirestreakCardKnowsItsProjectileAndGain) {
  // A null pointer leaves the gain variable out, and the scene must then be drawn with 1; with "2"
  // it must be drawn with 2.
  for (const auto& [gain, drawn] : std::vector<std::pair<const char*, int>>{{nullptr, 1}, {"2", 2}}) {
    Vars vars = kFirestreakRun;
    if (gain) vars["BRINDLEMAR_LAB_FIRESTREAK_GAIN"] = gain;
    testing::VfxWorld world = candidate_world(candidate_content(), Env(vars), tracking(sim::ClassKind::Wizard));
    const Launched fire = launch(world, sim::ClassKind::Wizard, 0);
    ASSERT_TRUE(world.w().exists(fire.part));
    const auto* marker = world.w().get<FirestreakCandidateScene>(fire.part);
    ASSERT_NE(marker, nullptr);
    // launch() found the part among the projectile's children, so its parent is the projectile,
    // and the marker must name that same entity.
    EXPECT_EQ(marker->projectile, world.get<engine::ecs::ChildOf>(fire.part).parent);
    EXPECT_EQ(marker->gain, drawn);
  }
}

TEST(CandidateLoadingDeathTest, ARefusedRunStopsStartUpWithItsMessage) {
  const auto psionic = tracking(sim::ClassKind::Psionic);
  // The same refusals as in the context table, but now through the whole start-up: the world's
  // construction must not return, and the message must reach the error output.
  EXPECT_DEATH(candidate_world(candidate_content(), Env(with(kSunfiresRun, {{"BRINDLEMAR_SEED", "7"}})), psionic),
               "valid Sunfires fidelity candidate context: Sunfires candidate forbids mixed or unknown review flags");
  EXPECT_DEATH(candidate_world(candidate_content(),
                                 Env(with(kFirestreakRun, {{"BRINDLEMAR_LAB_FIRESTREAK_CANDIDATE", "firestreak-fidelity-01"},
                                                           {"BRINDLEMAR_LAB_FIRESTREAK_GAIN", "2"}})),
                                 tracking(sim::ClassKind::Wizard)),
               "Firestreak gain requires active firestreak-fidelity-02");
  // The variables and the lab are in order here, so the check of the context passes and the
  // refusal comes from the content, which lacks the class.
  EXPECT_DEATH(candidate_world(testing::small_content(), Env(kSunfiresRun), psionic), "Psionic content");
  data::GameContent unavailable = candidate_content();
  // Slot 2 is Sunfires. The spell is present but not available, which must be told apart from a
  // spell that is missing.
  unavailable.classes.back().spells[2].availability.kind = data::SpellAvailability::Kind::PendingVisualReview;
  EXPECT_DEATH(candidate_world(unavailable, Env(kSunfiresRun), psionic), "candidate requires available Sunfires");
  data::GameContent without = candidate_content();
  // Removes Sunfires, the last spell, but leaves the class, so the refusal moves on from the
  // missing class to the missing spell.
  without.classes.back().spells.pop_back();
  EXPECT_DEATH(candidate_world(without, Env(kSunfiresRun), psionic), "Sunfires content");
}

}  // namespace
}  // namespace brindlemar::client::vfx
