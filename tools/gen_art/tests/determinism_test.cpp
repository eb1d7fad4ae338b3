// The generator is deterministic and the shipped files are its current output.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "tools/gen_art/catalogue.hpp"

namespace brindlemar::gen_art {
namespace {

// Two runs in one process are compared through the first one's bytes: the second run's files,
// written to disk and read back, and the shipped tree must both match them, so write_files is
// covered too.
TEST(Generator, RerunGivesIdenticalBytesAndMatchesTheShippedTree) {
  const auto first = generate_all();
  const auto second = generate_all();
  ASSERT_EQ(first.size(), second.size());
  // The process id keeps test processes running at the same time out of each other's folders.
  const auto dir = std::filesystem::temp_directory_path() / ("gen_art_test_" + std::to_string(::getpid()));
  const Roots written_roots{dir / "assets", dir / "dev-assets", dir / "source"};
  const Roots shipped_roots{BRINDLEMAR_ASSETS_DIR, BRINDLEMAR_DEV_ASSETS_DIR, BRINDLEMAR_SOURCE_DIR};
  write_files(second, written_roots);
  for (std::size_t i = 0; i < first.size(); ++i) {
    const auto& f = first[i];
    const auto& root = shipped_roots.of(f.tree);
    const auto tmp = written_roots.of(f.tree) / f.path;
    std::ifstream written(tmp, std::ios::binary), shipped(root / f.path, std::ios::binary);
    // A file that cannot be opened reads as empty, so a missing file shows up as a mismatch unless
    // its generated bytes are empty too.
    const std::vector<std::uint8_t> w{std::istreambuf_iterator<char>(written), {}};
    const std::vector<std::uint8_t> s{std::istreambuf_iterator<char>(shipped), {}};
    EXPECT_EQ(w, f.bytes) << "second run differs: " << f.path;
    EXPECT_EQ(s, f.bytes) << "shipped file is stale (run the gen-art target): " << f.path;
  }
  // The mismatches above are EXPECTs, which do not end the test, so the folder is removed after
  // them as well.
  std::filesystem::remove_all(dir);

  // Nothing in the folders the generator owns outlives a rename or a removal.
  std::set<std::string> generated;
  for (const auto& f : first)
    if (f.tree == Tree::Assets) generated.insert(f.path);
  for (const char* folder : {"models", "ui"})
    for (const auto& e : std::filesystem::recursive_directory_iterator(std::filesystem::path(BRINDLEMAR_ASSETS_DIR) / folder))
      if (e.is_regular_file()) {
        // Forward slashes on every platform, to compare with the generated paths.
        const auto rel = std::filesystem::relative(e.path(), BRINDLEMAR_ASSETS_DIR).generic_string();
        EXPECT_TRUE(generated.count(rel)) << "not generated any more: assets/" << rel;
      }
}

}  // namespace
}  // namespace brindlemar::gen_art
