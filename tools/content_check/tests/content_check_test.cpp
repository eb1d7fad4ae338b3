#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "tools/content_check/content_check.hpp"
#include "tools/content_check/references.hpp"

using namespace brindlemar;
using data::GameContent;
using data::SpellDef;
using sim::ClassKind;

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

const GameContent& shipped() {
  static const GameContent content = GameContent::from_ron(read_file(BRINDLEMAR_SHIPPED_CONTENT));
  return content;
}

SpellDef& spell(GameContent& c, ClassKind kind, std::string_view id) {
  for (auto& cls : c.classes)
    if (cls.kind == kind)
      for (auto& s : cls.spells)
        if (s.id == id) return s;
  throw std::runtime_error("no spell " + std::string(id));
}

std::vector<data::SpellDef>& spells(GameContent& c, ClassKind kind) {
  for (auto& cls : c.classes)
    if (cls.kind == kind) return cls.spells;
  throw std::runtime_error("no class");
}

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

ToolRun run_tool(std::vector<const char*> args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const int status = tools::run_content_check(args, out, err);
  auto slurp = [](std::FILE* f) {
    std::string s;
    std::rewind(f);
    for (int ch; (ch = std::fgetc(f)) != EOF;) s += static_cast<char>(ch);
    std::fclose(f);
    return s;
  };
  return {status, slurp(out), slurp(err)};
}

}  // namespace

TEST(ShippedContent, MeetsEveryReference) {
  const auto problems = tools::check_references(shipped());
  for (const auto& p : problems) ADD_FAILURE() << p.reference << ": " << p.detail;
  EXPECT_EQ(shipped().classes.size(), 4u);
}

TEST(ShippedContent, ToolPrintsTheSummary) {
  const ToolRun r = run_tool({"brindlemar-content-check", BRINDLEMAR_SHIPPED_CONTENT});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("4 classes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Eldritch  \"Eldritch\": 33 spells"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("RetiredClassAlias 1"), std::string::npos) << r.out;
}

TEST(ContentCheckTool, FailsWithTheReaderErrorOrUsage) {
  const auto path = std::filesystem::temp_directory_path() / "brindlemar_content_check_broken.ron";
  std::ofstream(path) << "(classes: [] extra)";
  const std::string p = path.string();
  const ToolRun broken = run_tool({"brindlemar-content-check", p.c_str()});
  EXPECT_EQ(broken.status, 1);
  EXPECT_NE(broken.err.find("failed to parse RON content: 1:14-1:19: expected `,` or `)`, found `extra`"),
            std::string::npos)
      << broken.err;
  std::filesystem::remove(path);

  EXPECT_EQ(run_tool({"brindlemar-content-check", p.c_str()}).status, 2);  // gone now
  EXPECT_EQ(run_tool({"brindlemar-content-check"}).status, 2);
}

// Content that reads but that the rules refuse fails the tool, with every problem named; so does an
// output it cannot write.
TEST(ContentCheckTool, FailsOnContentTheRulesRefuseAndOnOutputItCannotWrite) {
  const std::string text = read_file(BRINDLEMAR_SHIPPED_CONTENT);
  const auto first = text.find("cooldown: ");
  const auto end = text.find_first_of(",)\n", first);
  ASSERT_NE(first, std::string::npos);
  const auto damage = text.find("damage: ");
  const auto damage_end = text.find_first_of(",)\n", damage);
  struct Case {
    const char* label;
    std::string text;
    const char* detail;
  };
  const Case cases[] = {
      {"negative cooldown", text.substr(0, first) + "cooldown: -1.0" + text.substr(end), "cooldown must be finite"},
      {"infinite damage", text.substr(0, damage) + "damage: inf" + text.substr(damage_end), "damage must be finite"},
      {"NaN damage", text.substr(0, damage) + "damage: NaN" + text.substr(damage_end), "damage must be finite"},
  };
  const auto path = std::filesystem::temp_directory_path() / "brindlemar_content_check_refused.ron";
  const std::string p = path.string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
    const ToolRun r = run_tool({"brindlemar-content-check", p.c_str()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.detail), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the game would refuse this content"), std::string::npos) << r.err;
  }
  std::filesystem::remove(path);

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* err = std::tmpfile();
  const char* args[] = {"brindlemar-content-check", BRINDLEMAR_SHIPPED_CONTENT};
  EXPECT_EQ(tools::run_content_check(args, full, err), 2);
  std::fclose(full);
  std::fclose(err);
}

// Each reference check names what breaks when the content drifts.
TEST(ContentReferences, NameTheBrokenReference) {
  struct Case {
    const char* label;
    std::function<void(GameContent&)> edit;
    const char* reference;
  };
  const Case cases[] = {
      {"curse moved off slot 6", [](GameContent& c) { std::swap(spells(c, ClassKind::Eldritch)[6], spells(c, ClassKind::Eldritch)[7]); },
       "rune review: Eldritch slot 6 curse (278)"},
      {"explosion damage written as 19", [](GameContent& c) { spell(c, ClassKind::Eldritch, "explosion_rune_i").damage = 19; },
       "rune review: Eldritch slot 15 explosion_rune_i (277)"},
      {"curse sound", [](GameContent& c) { spell(c, ClassKind::Eldritch, "curse").hit_sound = "rune_curse"; },
       "rune motion review: Eldritch slot 6 curse"},
      {"rune without sound", [](GameContent& c) { spell(c, ClassKind::Eldritch, "pain_rune").hit_sound.reset(); },
       "rune spell ids"},
      {"bleeding 3.5", [](GameContent& c) { spell(c, ClassKind::Healer, "minor_bleeding").effect = sim::StatusEffect::Bleeding{3.5f}; },
       "local bleeding review: Healer spell 186"},
      {"heat shield retired",
       [](GameContent& c) { spell(c, ClassKind::Healer, "heat_shield").availability.kind = data::SpellAvailability::Kind::RetiredClassAlias; },
       "protection review"},
      {"resist cold of the wrong element",
       [](GameContent& c) { spell(c, ClassKind::Healer, "resist_cold").effect = sim::StatusEffect::Resistance{1, 25}; },
       "healer matrix: Healer resist_cold (107)"},
      {"Healer wall slot changed", [](GameContent& c) { spells(c, ClassKind::Healer)[13].kind = data::SpellKind::Projectile; },
       "wall Wizard ice_wall slot 13"},
      {"wall record dropped", [](GameContent& c) { spell(c, ClassKind::Healer, "stone_wall").wall.reset(); },
       "wall Healer stone_wall slot 22"},
      {"speed above 100", [](GameContent& c) { spell(c, ClassKind::Wizard, "haste_i").effect = sim::StatusEffect::Speed{150}; },
       "combat rules: Wizard haste_i slot 6"},
      {"unknown look", [](GameContent& c) { spell(c, ClassKind::Psionic, "flare").id = "flare_ii"; }, "spell looks"},
      {"sunfires locked", [](GameContent& c) { spell(c, ClassKind::Psionic, "sunfires").unlock_level = 26; },
       "sunfires candidate: Psionic sunfires"},
      {"no two-row volley", [](GameContent& c) { spell(c, ClassKind::Wizard, "ice_shards_ii").volley.reset(); }, "coverage"},
      {"firebolt death cue", [](GameContent& c) { spell(c, ClassKind::Wizard, "firebolt").death_lifetime = 0.6f; },
       "firebolt death cue: Wizard firebolt"},
      {"firebolt damage NaN", [](GameContent& c) { spell(c, ClassKind::Wizard, "firebolt").damage = NAN; },
       "combat rules: Wizard firebolt"},
      {"firebolt damage infinite", [](GameContent& c) { spell(c, ClassKind::Wizard, "firebolt").damage = INFINITY; },
       "combat rules: Wizard firebolt"},
      {"firebolt cooldown negative", [](GameContent& c) { spell(c, ClassKind::Wizard, "firebolt").cooldown = -1; },
       "combat rules: Wizard firebolt"},
      {"a rune named by its id", [](GameContent& c) { spell(c, ClassKind::Eldritch, "pain_rune").name = "pain_rune"; },
       "spellbook name: Eldritch pain_rune slot"},
      {"a spell without a name", [](GameContent& c) { spell(c, ClassKind::Wizard, "firebolt").name.clear(); },
       "spellbook name: Wizard firebolt slot 0"},
  };
  for (const auto& c : cases) {
    GameContent content = shipped();
    c.edit(content);
    const auto problems = tools::check_references(content);
    const bool named = std::any_of(problems.begin(), problems.end(),
                                   [&](const tools::ReferenceProblem& p) { return p.reference.starts_with(c.reference); });
    EXPECT_TRUE(named) << c.label << ": expected a problem for \"" << c.reference << "\"";
  }
}

// What a user gets wrong on the command line: asking for help, naming something that is not a file.
TEST(ContentCheckTool, ArgumentsThatAreNoContentFile) {
  const auto dir = std::filesystem::temp_directory_path() / ("brindlemar_content_check_args_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir.string();
  struct Case {
    std::vector<const char*> args;
    int status;
    const char* out;  // in the standard output
    const char* err;  // in the error output
  };
  const Case cases[] = {
      {{"brindlemar-content-check", "--help"}, 0, "usage: brindlemar-content-check FILE", ""},
      {{"brindlemar-content-check", "-h"}, 0, "usage: brindlemar-content-check FILE", ""},
      {{"brindlemar-content-check"}, 2, "", "usage: brindlemar-content-check FILE"},
      {{"brindlemar-content-check", "--help", BRINDLEMAR_SHIPPED_CONTENT}, 2, "", "usage:"},
      {{"brindlemar-content-check", "--verbose"}, 2, "", "unknown option --verbose\n\nusage: brindlemar-content-check FILE"},
      {{"brindlemar-content-check", folder.c_str()}, 2, "", "Is a directory"},
      {{"brindlemar-content-check", fifo.c_str()}, 2, "", "not a regular file"},  // and does not wait for a writer
      {{"brindlemar-content-check", BRINDLEMAR_SHIPPED_CONTENT}, 0, "4 classes", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun r = run_tool(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("found the end of the text"), std::string::npos) << r.err;
  }
  std::filesystem::remove_all(dir);
}
