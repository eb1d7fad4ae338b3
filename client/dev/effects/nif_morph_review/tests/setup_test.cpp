/*
 * Covers the path from environment variables to a ready Review. choose accepts or refuses the
 * settings, spec and source_ages look up the spell, texture_inputs and provenance describe the
 * source files, and setup joins these steps against the real checkout. The tables call the steps
 * directly with small inputs and compare exact refusal texts. Only the last test depends on
 * process-wide state, namely the working directory, the environment and the stop handler.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "client/dev/effects/nif_morph_review/setup.hpp"
#include "client/dev/effects/nif_morph_review/tests/fixture.hpp"
#include "client/dev/evidence/evidence.hpp"
#include "client/dev/spell_lab/stop.hpp"

namespace brindlemar::client::nif_morph_review {
namespace {

namespace json = core::json;
using Vars = std::map<std::string, std::string, std::less<>>;

// The smallest set of variables that choose accepts together with a wizard lab; the cases below
// are described as differences from it.
Vars whirlwind_run() {
  return {{"BRINDLEMAR_NIF_MORPH_SHOT_DIR", "/tmp/m"},
          {"BRINDLEMAR_NIF_MORPH_REVIEW", "1"},
          {"BRINDLEMAR_LAB_SPELL", "whirlwind_i"}};
}

// Projectile tracking is on and everything else but the class keeps its default, which is the lab
// that choose requires.
SpellLabConfig tracking(sim::ClassKind kind = sim::ClassKind::Wizard) {
  return SpellLabConfig{.track_projectile = true, .class_kind = kind};
}

// Flattens both outcomes to one string, so accepted and refused cases can share a table.
std::string refusal_of(const std::variant<Choice, std::string>& v) {
  return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string("accepted");
}

TEST(NifMorphSetup, RefusalsInCheckOrder) {
  struct Case {
    const char* name;
    // Changes are applied before the unset names are erased, so a name in both would end up unset.
    Vars changes;
    std::vector<std::string> unset;
    SpellLabConfig lab;
    bool timed_exit;
    std::string refusal;
  };
  // Tracking stays on, so this lab is refused for the wall focus alone.
  SpellLabConfig with_wall = tracking();
  with_wall.wall = true;
  // Several cases break more than one rule to fix which check speaks first. With the switch set to
  // "true", a conflicting review and a timed exit present, the switch is reported. With two
  // conflicting reviews, BRINDLEMAR_LAB_NAMED_SHOT_DIR is reported before
  // BRINDLEMAR_LAB_LIFECYCLE, and it counts as set although its value is empty.
  const std::vector<Case> cases = {
      {"the whirlwind run", {}, {}, tracking(), false, "accepted"},
      {"switch unset", {}, {"BRINDLEMAR_NIF_MORPH_REVIEW"}, tracking(), false,
       "equality assertion failed: BRINDLEMAR_NIF_MORPH_REVIEW is unset, expected \"1\""},
      {"switch as a word, before every other check",
       {{"BRINDLEMAR_NIF_MORPH_REVIEW", "true"}, {"BRINDLEMAR_LAB_LIFECYCLE", "1"}}, {}, tracking(), true,
       "equality assertion failed: BRINDLEMAR_NIF_MORPH_REVIEW is \"true\", expected \"1\""},
      {"the first conflicting lab review in order",
       {{"BRINDLEMAR_LAB_LIFECYCLE", "1"}, {"BRINDLEMAR_LAB_NAMED_SHOT_DIR", ""}}, {}, tracking(), false,
       "incompatible review: BRINDLEMAR_LAB_NAMED_SHOT_DIR"},
      {"timed exit", {}, {}, tracking(), true, "morph review owns bounded exit"},
      {"no spell", {}, {"BRINDLEMAR_LAB_SPELL"}, tracking(), false, "named morph spell: BRINDLEMAR_LAB_SPELL is not set"},
      {"a spell outside the table", {{"BRINDLEMAR_LAB_SPELL", "firebolt"}}, {}, tracking(), false,
       "representative morph spell"},
      {"lesser_bleeding in a wizard lab", {{"BRINDLEMAR_LAB_SPELL", "lesser_bleeding"}}, {}, tracking(), false,
       "ordinary focused projectile lab required"},
      {"lesser_bleeding in a healer lab", {{"BRINDLEMAR_LAB_SPELL", "lesser_bleeding"}}, {},
       tracking(sim::ClassKind::Healer), false, "accepted"},
      {"tracking off", {}, {}, SpellLabConfig{}, false, "ordinary focused projectile lab required"},
      {"the wall focus as well", {}, {}, with_wall, false, "ordinary focused projectile lab required"},
      {"a wrong stop", {{"BRINDLEMAR_NIF_MORPH_STOP", "expired"}}, {}, tracking(), false,
       "morph stop must be expiry or interrupted"},
      {"an empty view", {{"BRINDLEMAR_NIF_MORPH_VIEW", ""}}, {}, tracking(), false,
       "morph view must be chase or oblique"},
      {"a wrong target", {{"BRINDLEMAR_NIF_MORPH_TARGET", "Hidden"}}, {}, tracking(), false,
       "morph target must be shown or hidden"},
      {"a relative folder", {{"BRINDLEMAR_NIF_MORPH_SHOT_DIR", "shots"}}, {}, tracking(), false,
       "assertion failed: directory.is_absolute()"},
      {"an empty folder", {{"BRINDLEMAR_NIF_MORPH_SHOT_DIR", ""}}, {}, tracking(), false,
       "assertion failed: directory.is_absolute()"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so no change leaks into the next one.
    Vars vars = whirlwind_run();
    for (const auto& [k, v] : c.changes) vars[k] = v;
    for (const auto& k : c.unset) vars.erase(k);
    EXPECT_EQ(refusal_of(choose(Env(vars), c.timed_exit, &c.lab)), c.refusal) << c.name;
  }
  // A missing lab configuration is passed as a null pointer and gets a longer text than a lab with
  // the wrong settings.
  EXPECT_EQ(refusal_of(choose(Env(whirlwind_run()), false, nullptr)),
            "ordinary focused projectile lab required: the spell lab configuration is missing");
}

TEST(NifMorphSetup, ModesAndDefaults) {
  const SpellLabConfig lab = tracking();
  // std::get throws if choose refused, so an unexpected refusal fails the test here instead of
  // giving default values.
  const auto defaults = std::get<Choice>(choose(Env(whirlwind_run()), false, &lab));
  EXPECT_EQ(defaults.view, "chase");
  EXPECT_FALSE(defaults.interrupt);
  EXPECT_FALSE(defaults.target_hidden);
  Vars vars = whirlwind_run();
  vars["BRINDLEMAR_NIF_MORPH_STOP"] = "interrupted";
  vars["BRINDLEMAR_NIF_MORPH_VIEW"] = "oblique";
  vars["BRINDLEMAR_NIF_MORPH_TARGET"] = "hidden";
  const auto chosen = std::get<Choice>(choose(Env(vars), false, &lab));
  EXPECT_EQ(chosen.view, "oblique");
  EXPECT_TRUE(chosen.interrupt);
  EXPECT_TRUE(chosen.target_hidden);
  EXPECT_EQ(chosen.shot_dir, std::filesystem::path("/tmp/m"));
}

TEST(NifMorphSetup, EffectTableAndSchedules) {
  struct Case {
    const char* spell;
    std::optional<std::string_view> effect;
    std::array<double, 4> ages;
  };
  // The ages are compared as exact doubles, so a schedule that is merely close does not pass.
  const std::array<double, 4> bleeding{0.0, 0.2, 0.5, 1.0}, other{0.0, 0.1, 0.2, 0.4};
  // Lookup is case-sensitive: "Bleeding" has no row in the effect table. source_ages still returns
  // the general schedule for it, so getting a schedule does not prove that a spell is supported;
  // spec has to be asked for that.
  const std::vector<Case> cases = {
      {"whirlwind_i", "candidates/wndring.json", {0.0, 0.4666666666666667, 0.9666666666666667, 1.6666666666666667}},
      {"bleeding", "bleed3h.json", bleeding},
      {"major_bleeding", "bleed3h.json", bleeding},
      {"lesser_bleeding", "bleed1h.json", bleeding},
      {"turbulence", "candidates/fx082_wndspls2.json", other},
      {"smite", "candidates/fx080_wound1h.json", other},
      {"Bleeding", std::nullopt, other},
  };
  for (const auto& c : cases) {
    const auto row = spec(c.spell);
    // An absent row becomes an empty optional, so known and unknown spells go through the same
    // comparison.
    EXPECT_EQ(row ? std::optional(row->effect) : std::nullopt, c.effect) << c.spell;
    EXPECT_EQ(source_ages(c.spell), c.ages) << c.spell;
  }
}

TEST(NifMorphSetup, TexturePins) {
  struct Case {
    const char* name;
    const char* effect;
    // Holds the resolved paths on success, or the refusal text.
    std::variant<std::vector<std::string>, std::string> inputs;
  };
  using Inputs = std::vector<std::string>;
  const std::vector<Case> cases = {
      {"two meshes, one texture", R"({"meshes":[{"texture":"w.png"},{"texture":"w.png"}]})",
       Inputs{"assets/effects/candidates/w.png", "assets/effects/candidates/w.png"}},
      {"no meshes", R"({"meshes":{}})", std::string("source meshes")},
      {"a mesh without a texture", R"({"meshes":[{"texture":"w.png"},{"shape":1}]})", std::string("source texture")},
      {"a texture in a folder", R"({"meshes":[{"texture":"a/w.png"}]})",
       std::string("equality assertion failed: texture \"a/w.png\" has 2 path components, expected 1")},
      {"an empty texture", R"({"meshes":[{"texture":""}]})",
       std::string("equality assertion failed: texture \"\" has 0 path components, expected 1")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(texture_inputs(*json::read(c.effect).value, "assets/effects/candidates/x.json"), c.inputs) << c.name;
}

TEST(NifMorphSetup, ProvenanceCopiesWhatTheFileHas) {
  struct Case {
    const char* name;
    const char* effect;
    const char* source;
    const char* duration;
    const char* shapes;
  };
  // Absent values are written as null and not left out. For shapes this keeps the list in step
  // with the meshes: the second mesh of the second case has no shape and still takes a place in
  // [7,null].
  const std::vector<Case> cases = {
      {"all present", R"({"source":"wndring.nif","duration":2.0,"meshes":[{"shape":1},{"shape":2}]})",
       R"("wndring.nif")", "2.0", "[1,2]"},
      {"no source, duration or shape", R"({"meshes":[{"shape":7},{"texture":"t.png"}]})", "null", "null", "[7,null]"},
  };
  for (const auto& c : cases) {
    json::Object pins;
    // Setting the same key twice keeps one entry with the later value, so a file that is pinned
    // repeatedly appears once.
    pins.set("a", "1");
    pins.set("a", "2");
    const json::Value p =
        provenance(*json::read(c.effect).value, "assets/effects/x.json", "/bin/b", "00", pins, "oblique", true);
    EXPECT_EQ(review::json_line(*p.find("candidate_source")), c.source) << c.name;
    EXPECT_EQ(review::json_line(*p.find("duration")), c.duration) << c.name;
    EXPECT_EQ(review::json_line(*p.find("source_shape_ids")), c.shapes) << c.name;
    EXPECT_EQ(review::json_line(*p.find("pins")), R"({"a":"2"})") << c.name;
    EXPECT_EQ(*p.find("target_visual")->as_string(), "hidden_review_only");
    // The count is the same for both cases, so a missing source or duration must not drop its key.
    EXPECT_EQ(p.as_object()->size(), 18u);
  }
}

TEST(NifMorphSetup, UnwritableEventsLogIsRetried) {
  testing::ReviewWorld world;
  Review& r = world.review();
  r.record(json::Object{{"event", "first"}});
  // Deleting the folder takes the first record with it and leaves the log nowhere to be written.
  std::filesystem::remove_all(world.dir);
  r.record(json::Object{{"event", "lost"}});
  EXPECT_EQ(r.failure, "cannot append native evidence");
  // Once the folder is back, the next record must create the log anew. The lost line is not kept
  // for later, so only "after" is found.
  std::filesystem::create_directory(world.dir);
  r.record(json::Object{{"event", "after"}});
  EXPECT_EQ(world.lines(), std::vector<std::string>{R"({"event":"after"})"});
}

// The start-up system on the real checkout: the folder is made once and holds nothing after set-up;
// the same folder again is refused.
TEST(NifMorphSetup, StartUpMakesOneFreshFolder) {
  // The pinned files have relative paths such as deps.lock, so the working directory must be the
  // checkout.
  ASSERT_EQ(::chdir(BRINDLEMAR_SOURCE_DIR), 0);
  // Turns a stop into an exception, which lets the test catch the refusal of the second run.
  spell_lab::set_stop_handler([](std::string_view m) { throw std::runtime_error(std::string(m)); });
  const auto dir = testing::fresh_dir();
  // fresh_dir creates the folder, but setup insists on creating it itself; only the unused name is
  // wanted here.
  std::filesystem::remove(dir);
  ::setenv("BRINDLEMAR_NIF_MORPH_SHOT_DIR", dir.c_str(), 1);
  ::setenv("BRINDLEMAR_NIF_MORPH_REVIEW", "1", 1);
  ::setenv("BRINDLEMAR_LAB_SPELL", "whirlwind_i", 1);
  // Every call starts with a new world, so the folder on disk is the one thing of setup's that the
  // second run can trip over.
  const auto run = [] {
    engine::ecs::World w;
    w.insert_resource(tracking());
    w.insert_resource(engine::app::Time<engine::app::Real>{});
    setup(w);
    return w.remove_resource<Review>();
  };
  const auto review = run();
  ASSERT_TRUE(review);
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  const auto* pins = review->provenance.find("pins")->as_object();
  EXPECT_TRUE(pins->find("deps.lock") && pins->find("assets/data/content.ron") &&
              pins->find("client/dev/effects/nif_morph_review/setup.cpp") && pins->find("assets/effects/candidates/wndring.json"));
  std::size_t textures = 0;
  // Adds 1 for each pinned path that ends in .png, since true converts to 1.
  for (const auto& [path, digest] : *pins) textures += path.ends_with(".png");
  EXPECT_EQ(textures, 1u) << "the ring's two meshes share one texture, pinned once";
  EXPECT_TRUE(pins->find("assets/effects/candidates/wind_streak.png"));
  try {
    run();
    // ADD_FAILURE records the error without leaving the test, so the clean-up below still runs.
    ADD_FAILURE() << "the same folder was accepted twice";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "fresh native evidence directory: File exists");
  }
  // Environment variables and the stop handler belong to the whole process and would otherwise
  // reach later tests.
  for (const char* name : {"BRINDLEMAR_NIF_MORPH_SHOT_DIR", "BRINDLEMAR_NIF_MORPH_REVIEW", "BRINDLEMAR_LAB_SPELL"})
    ::unsetenv(name);
  spell_lab::set_stop_handler(nullptr);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace brindlemar::client::nif_morph_review
