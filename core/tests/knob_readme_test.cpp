// The READMEs and the knob table cannot drift: every BRINDLEMAR_ name a README gives is a knob (or a
// build option of the top CMakeLists.txt, or a family of knobs written NAME_*), and the top README's
// "Playing" section names exactly the knobs the table marks for players.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/knobs.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = BRINDLEMAR_SOURCE_DIR;

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return std::move(text).str();
}

// Each BRINDLEMAR_ name in the text, with a family's trailing "_*" kept.
std::vector<std::string> names_in(const std::string& text) {
  static const std::regex name(R"(BRINDLEMAR_[A-Z0-9_]*[A-Z0-9](_\*)?)");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), name); it != std::sregex_iterator(); ++it)
    out.push_back(it->str());
  return out;
}

std::set<std::string> build_options() {
  static const std::regex option(R"(option\((BRINDLEMAR_[A-Z0-9_]+))");
  const std::string text = read(kRoot / "CMakeLists.txt");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1].str());
  return out;
}

std::vector<fs::path> readmes() {
  std::vector<fs::path> out;
  for (auto it = fs::recursive_directory_iterator(kRoot); it != fs::recursive_directory_iterator(); ++it) {
    const std::string leaf = it->path().filename().string();
    if (it->is_directory() && (leaf.starts_with('.') || leaf == "build" || fs::exists(it->path() / "CMakeCache.txt")))
      it.disable_recursion_pending();
    else if (leaf == "README.md")
      out.push_back(it->path());
  }
  return out;
}

TEST(KnobReadmes, EveryNameAReadmeGivesIsInTheTable) {
  const std::set<std::string> options = build_options();
  ASSERT_TRUE(options.contains("BRINDLEMAR_TESTS"));
  const std::vector<fs::path> files = readmes();
  ASSERT_GT(files.size(), 10u);
  for (const fs::path& file : files) {
    for (const std::string& name : names_in(read(file))) {
      SCOPED_TRACE(fs::relative(file, kRoot).string() + ": " + name);
      if (name.ends_with('*')) {
        const std::string_view family = std::string_view(name).substr(0, name.size() - 1);
        bool any = false;
        for (const core::KnobRow& row : core::knob_rows()) any = any || row.name.starts_with(family);
        EXPECT_TRUE(any) << "a family no knob belongs to";
      } else if (!options.contains(name)) {
        EXPECT_TRUE(core::find_knob(name)) << "not in core/knobs.cpp";
      }
    }
  }
}

TEST(KnobReadmes, ThePlayingSectionNamesThePlayersKnobs) {
  const std::string text = read(kRoot / "README.md");
  const auto start = text.find("\n## Playing\n");
  ASSERT_NE(start, std::string::npos);
  const auto end = text.find("\n## ", start + 1);
  std::set<std::string> named;
  for (const std::string& name : names_in(text.substr(start, end - start))) named.insert(name);
  std::set<std::string> players;
  for (const core::KnobRow& row : core::knob_rows())
    if (row.use == core::KnobUse::Player) players.insert(std::string(row.name));
  EXPECT_EQ(named, players);
}

}  // namespace
