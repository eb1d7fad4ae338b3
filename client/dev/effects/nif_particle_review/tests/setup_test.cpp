/*
 * Pins how a review run is prepared, from the environment variables to the provenance record. The
 * refusal test starts from variables that are accepted, applies one case's changes and compares
 * the exact text, so it holds both the conditions and the order in which they are tested. The
 * other tests fix the capture ages and class of a spell, the facts read from an effect's JSON, and
 * the exact JSON of the provenance. The inputs are maps, literals and small structs, so no world
 * or renderer is involved.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "client/dev/effects/nif_particle_review/review.hpp"
#include "client/dev/effects/nif_particle_review/setup.hpp"
#include "core/json.hpp"

namespace brindlemar::client::nif_particle_review {
namespace {

namespace json = core::json;

using Vars = std::map<std::string, std::string, std::less<>>;

// The accepted baseline: together with tracking() it gives no refusal. It is returned by value, so
// a case can edit its own copy without touching the next one.
Vars firebolt_run() {
  return {{"BRINDLEMAR_NIF_PARTICLE_SHOT_DIR", "/tmp/x"},
          {"BRINDLEMAR_NIF_PARTICLE_REVIEW", "1"},
          {"BRINDLEMAR_LAB_SPELL", "firebolt"}};
}

// Only the two named fields are set and the rest keep their defaults, so no other lab focus is on.
// The default class fits firebolt; smite needs the Healer.
SpellLabConfig tracking(sim::ClassKind kind = sim::ClassKind::Wizard) {
  return SpellLabConfig{.track_projectile = true, .class_kind = kind};
}

// Cases with two conflicts fix which text wins. LAB_LIFECYCLE sorts before NIF_MORPH_SHOT_DIR in
// the map, yet the morph variable is the one reported, so precedence does not follow the map's
// order. A relative folder likewise wins over a bad capture step.
TEST(NifParticleSetup, RefusesEachConflictWithItsText) {
  struct Case {
    const char* name;
    Vars changes;
    // Removal needs its own list because an empty value still counts as set, as the empty
    // BRINDLEMAR_SHOTS case shows.
    std::vector<std::string> unset;
    SpellLabConfig lab;
    bool timed_exit;
    // nullopt means the run is accepted.
    std::optional<std::string> refusal;
  };
  const SpellLabConfig healer = tracking(sim::ClassKind::Healer);
  // Tracking stays on here, so the refusal can come only from the extra focus.
  SpellLabConfig with_lifecycle = tracking();
  with_lifecycle.lifecycle = true;
  const std::vector<Case> cases = {
      {"a firebolt run", {}, {}, tracking(), false, std::nullopt},
      {"switch as a word", {{"BRINDLEMAR_NIF_PARTICLE_REVIEW", "true"}}, {}, tracking(), false,
       "nif particle review needs BRINDLEMAR_NIF_PARTICLE_REVIEW=1"},
      {"switch as 01", {{"BRINDLEMAR_NIF_PARTICLE_REVIEW", "01"}}, {}, tracking(), false,
       "nif particle review needs BRINDLEMAR_NIF_PARTICLE_REVIEW=1"},
      {"empty BRINDLEMAR_SHOTS counts", {{"BRINDLEMAR_SHOTS", ""}}, {}, tracking(), false,
       "incompatible review BRINDLEMAR_SHOTS"},
      {"first incompatible variable wins",
       {{"BRINDLEMAR_LAB_LIFECYCLE", "1"}, {"BRINDLEMAR_NIF_MORPH_SHOT_DIR", "/tmp/m"}}, {}, tracking(), false,
       "incompatible review BRINDLEMAR_NIF_MORPH_SHOT_DIR"},
      {"timed exit", {}, {}, tracking(), true, "nif particle review owns the exit: no timed exit"},
      {"a projectile spell outside the table", {{"BRINDLEMAR_LAB_SPELL", "fireball"}}, {}, tracking(), false,
       "reviewed NIF projectile spell"},
      {"case counts", {{"BRINDLEMAR_LAB_SPELL", "Firebolt"}}, {}, tracking(), false, "reviewed NIF projectile spell"},
      {"no spell", {}, {"BRINDLEMAR_LAB_SPELL"}, tracking(), false, "BRINDLEMAR_LAB_SPELL names the reviewed spell"},
      {"a candidate file with a flight row", {{"BRINDLEMAR_LAB_SPELL", "flame_arrow"}}, {}, tracking(), false,
       std::nullopt},
      {"firebolt from the Healer lab", {}, {}, healer, false,
       "nif particle review needs the spell's class with only BRINDLEMAR_LAB_TRACK_PROJECTILE=1"},
      {"smite from the Healer lab", {{"BRINDLEMAR_LAB_SPELL", "smite"}}, {}, healer, false, std::nullopt},
      {"tracking off", {}, {}, SpellLabConfig{}, false,
       "nif particle review needs the spell's class with only BRINDLEMAR_LAB_TRACK_PROJECTILE=1"},
      {"another lab focus", {}, {}, with_lifecycle, false,
       "nif particle review needs the spell's class with only BRINDLEMAR_LAB_TRACK_PROJECTILE=1"},
      {"a relative folder", {{"BRINDLEMAR_NIF_PARTICLE_SHOT_DIR", "shots"}}, {}, tracking(), false,
       "BRINDLEMAR_NIF_PARTICLE_SHOT_DIR is an absolute path"},
      {"the capture clock", {{"BRINDLEMAR_CAPTURE_STEP", "1/60"}}, {}, tracking(), false, std::nullopt},
      {"a capture step outside the table, last of all",
       {{"BRINDLEMAR_CAPTURE_STEP", "1/30"}, {"BRINDLEMAR_NIF_PARTICLE_SHOT_DIR", "shots"}}, {}, tracking(), false,
       "BRINDLEMAR_NIF_PARTICLE_SHOT_DIR is an absolute path"},
      {"a capture step outside the table", {{"BRINDLEMAR_CAPTURE_STEP", "1/30"}}, {}, tracking(), false,
       "BRINDLEMAR_CAPTURE_STEP must be 1/60 or 1/120"},
  };
  for (const auto& c : cases) {
    Vars vars = firebolt_run();
    // operator[] replaces a value the baseline already holds; insert would keep the old one and
    // the case would test nothing.
    for (const auto& [k, v] : c.changes) vars[k] = v;
    for (const auto& k : c.unset) vars.erase(k);
    EXPECT_EQ(refusal(Env(vars), c.timed_exit, &c.lab), c.refusal) << c.name;
  }
  // The table passes the address of a config each time, so the null config needs its own check.
  EXPECT_EQ(refusal(Env(firebolt_run()), false, nullptr),
            "nif particle review runs in the spell lab (SpellLabConfig is missing)");
}

TEST(NifParticleSetup, TargetsPerSpell) {
  using Ages = std::array<double, 3>;
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  // flame_arrow is captured 0.2 s later than the other spells listed here: 0.25 against 0.05 for
  // the first shot.
  EXPECT_EQ(targets("flame_arrow"), (Ages{0.25, 0.35, 0.45}));
  for (const char* spell : {"firebolt", "fire_orb_ii", "ice_javelin", "minor_turbulence", "smite"})
    EXPECT_EQ(targets(spell), (Ages{0.05, 0.15, 0.25})) << spell;
  // ASSERT rather than EXPECT, because the next two lines dereference the result.
  ASSERT_TRUE(spec("smite"));
  EXPECT_EQ(spec("smite")->class_kind, sim::ClassKind::Healer);
  EXPECT_EQ(spec("smite")->effect, "assets/effects/wound1.json");
}

// The parse result is dereferenced unchecked, so the literals passed in must be valid JSON.
json::Value doc(std::string_view text) { return *json::read(text).value; }

// The source must be a string holding a bare file name, which is then placed under the local NIF
// folder; a directory part, a leading slash or ".." is refused. The systems must be an array,
// while the meshes are optional.
TEST(NifParticleSetup, EffectFactsFromTheSourceSystemsAndMeshes) {
  struct Case {
    const char* text;
    std::optional<std::string> source_nif;  // none: refused
    // One entry per system, in order, with null where no block can be read: {"nif_block":7}, {}
    // and 3 give [7,null,null].
    std::string blocks;
    // The length of the meshes array; a missing field or an object in its place counts as 0.
    std::uint64_t meshes;
  };
  const std::vector<Case> cases = {
      {R"({"source":"firebolt.nif","systems":[{"nif_block":7},{},3]})", "temp-dependencies/local/spell70-nifs/firebolt.nif",
       "[7,null,null]", 0},
      {R"({"source":"a.nif","systems":[],"meshes":[{},{}]})", "temp-dependencies/local/spell70-nifs/a.nif", "[]", 2},
      {R"({"source":"a.nif","systems":[],"meshes":{}})", "temp-dependencies/local/spell70-nifs/a.nif", "[]", 0},
      {R"({"source":"dir/a.nif","systems":[]})", std::nullopt, "", 0},
      {R"({"source":"/a.nif","systems":[]})", std::nullopt, "", 0},
      {R"({"source":"..","systems":[]})", std::nullopt, "", 0},
      {R"({"source":7,"systems":[]})", std::nullopt, "", 0},
      {R"({"systems":[]})", std::nullopt, "", 0},
      {R"({"source":"a.nif"})", std::nullopt, "", 0},
      {R"({"source":"a.nif","systems":{}})", std::nullopt, "", 0},
  };
  for (const auto& c : cases) {
    const auto facts = effect_facts(doc(c.text));
    if (!c.source_nif) {
      // A refusal is the string alternative of the variant. Its wording is not compared here.
      EXPECT_TRUE(std::holds_alternative<std::string>(facts)) << c.text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<EffectFacts>(facts)) << c.text;
    const auto& f = std::get<EffectFacts>(facts);
    EXPECT_EQ(f.source_nif, *c.source_nif) << c.text;
    EXPECT_EQ(json::write(f.source_blocks), c.blocks) << c.text;
    EXPECT_EQ(f.expected_morph_shapes, c.meshes) << c.text;
  }
}

TEST(NifParticleSetup, ProvenanceNamesTwelveInputsAndItsTargets) {
  const auto inputs = pinned_inputs("assets/effects/firebolt.json", "temp-dependencies/local/spell70-nifs/firebolt.nif");
  // ASSERT guards the fixed positions read below; a shorter list would be indexed past its end.
  ASSERT_EQ(inputs.size(), 12u);
  EXPECT_EQ(inputs.front(), "assets/effects/firebolt.json");
  EXPECT_EQ(inputs[1], "temp-dependencies/local/spell70-nifs/firebolt.nif");
  EXPECT_EQ(inputs[9], "deps.lock");
  // The fields left at their defaults show up in the expected text as an empty source_blocks and 0
  // morph shapes.
  const EffectFacts facts{.source_nif = "temp-dependencies/local/spell70-nifs/x.nif"};
  const auto p = provenance("ab", json::Object{{"k", "cd"}}, "assets/effects/candidates/flame_arrow_fspear.json", facts,
                            "flame_arrow");
  // The whole text is compared, so a renamed key, a changed key order or a flag turned to true
  // fails here. The targets are those of the spell passed last, not derived from the asset path.
  EXPECT_EQ(json::write(p),
            R"({"asset":"assets/effects/candidates/flame_arrow_fspear.json","binary_sha256":"ab",)"
            R"("effect_injection":false,"expected_morph_shapes":0,"physics_changes":false,"pins":{"k":"cd"},)"
            R"("scope":"one real local named cast; messages contain no unique projectile/cast identifier",)"
            R"("source_blocks":[],"source_match":false,"source_nif":"temp-dependencies/local/spell70-nifs/x.nif",)"
            R"("targets":[0.25,0.35,0.45],"visual_acceptance":false})");
}

}  // namespace
}  // namespace brindlemar::client::nif_particle_review
