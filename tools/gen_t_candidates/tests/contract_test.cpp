// The candidate tree is deterministic, and the client's pin header holds its digests.
#include <gtest/gtest.h>

#include "core/file.hpp"
#include "tools/gen_t_candidates/tree.hpp"

namespace brindlemar::gen_t_candidates {
namespace {

TEST(CandidateTree, RegeneratesByteForByteAndMatchesThePinHeader) {
  const Tree first = generate(BRINDLEMAR_SOURCE_DIR);
  const Tree second = generate(BRINDLEMAR_SOURCE_DIR);
  // Equal sizes plus the containment check for each path of the first tree prove that both trees
  // hold exactly the same paths.
  ASSERT_EQ(first.files.size(), second.files.size());
  for (const auto& [path, bytes] : first.files) {
    ASSERT_TRUE(second.files.contains(path)) << path;
    // Comparing inside EXPECT_TRUE makes a mismatch print the path, not the raw bytes.
    EXPECT_TRUE(bytes == second.files.at(path)) << path;
  }
  EXPECT_EQ(first.pins_header, second.pins_header);
  std::string error;
  const auto checked_in =
      core::read_file(std::filesystem::path(BRINDLEMAR_SOURCE_DIR) / "client/dev/terrain/t_map_review/candidate_pins.hpp", error);
  // This must be an ASSERT, because the next check dereferences the result.
  ASSERT_TRUE(checked_in) << error;
  EXPECT_EQ(*checked_in, first.pins_header)
      << "regenerate with: cmake --build build/default --target gen-t-candidates";
}

}  // namespace
}  // namespace brindlemar::gen_t_candidates
