// Which files a model path names, and what the review pins at start-up.
#include <gtest/gtest.h>

#include "client/dev/effects/spell_motion_review/model_sha.hpp"
#include "client/dev/effects/spell_motion_review/provenance.hpp"
#include "client/dev/effects/spell_motion_review/tests/fixture.hpp"
#include "core/hash.hpp"

namespace brindlemar::client::spell_motion_review {
namespace {

using namespace test_support;

// Feeds model paths and pinned source lists through the real file system and compares the answers
// with digests of bytes the tests wrote themselves. A WorkingDir comes first in both tests,
// because the paths handed over are relative and resolve against the process's current directory.
// The first test maps scene paths to a digest or to nothing. The second writes a small source
// tree, asks for its pinned inputs under two variants, then digests two of those paths.
TEST(ModelSha, OnlyPlainSpellScenesAndRegisteredCandidatesAreHashed) {
  WorkingDir cwd;
  // Written beside the temporary directory, not inside it, and named after it so that runs with
  // different temporary directories do not collide.
  write_file(cwd.path().parent_path() / (cwd.path().filename().string() + "-outside.glb"), "outside");
  // A relative link target resolves from the link's own folder: four steps up from
  // assets/models/spells pass models, assets and the temporary directory and land in its parent,
  // where the outside file lies.
  std::filesystem::create_symlink("../../../../" + cwd.path().filename().string() + "-outside.glb",
                                  cwd.path() / "assets/models/spells/escaping.glb");
  // Expected digests are computed from the fixture's scene text, so a match proves the file's
  // bytes were hashed and not its path.
  const struct {
    const char* path;
    std::optional<std::string> sha;
  } cases[] = {
      {"models/spells/firebolt.glb#Scene0", core::sha256_hex(std::string_view("firebolt scene"))},
      {"dev://spell-candidates/firestreak-fidelity-01/firebolt.glb#Scene0",
       core::sha256_hex(std::string_view("candidate scene"))},
      {"models/spells/Firebolt.glb#Scene0", std::nullopt},
      {"models/spells/firebolt.glb", std::nullopt},
      {"models/spells/escaping.glb#Scene0", std::nullopt},
      {"models/spells/../spells/firebolt.glb#Scene0", std::nullopt},
      {"models/spells/missing.glb#Scene0", std::nullopt},
      {"dev://spell-candidates/firestreak-fidelity-03/firebolt.glb#Scene0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(model_sha(c.path), c.sha) << c.path;
  // The outside file is not under the temporary directory, so it is removed by hand. The EXPECT
  // checks above do not return early, so a mismatch still reaches this line.
  std::filesystem::remove(cwd.path().parent_path() / (cwd.path().filename().string() + "-outside.glb"));
}

TEST(Provenance, ModulesArePinnedFileByFileInPathOrder) {
  WorkingDir cwd;
  // b.cpp is created before a.hpp, so creation order cannot pass for path order.
  for (const char* file : {"client/dev/effects/spell_motion_review/b.cpp", "client/dev/effects/spell_motion_review/a.hpp",
                           "client/dev/effects/spell_motion_review/tests/a_test.cpp", "client/dev/effects/spell_motion_review/README.md",
                           "client/effects/vfx_cue_fade/fade.cpp", "client/dev/effects/spell_motion_review_terminal/observe.cpp"})
    write_file(cwd.path() / file, "x");
  const auto legacy = pinned_inputs(TerminalVariant::None);
  // Stops the test here if the list is too short for the indexed reads below.
  ASSERT_GE(legacy.size(), 3u);
  EXPECT_EQ(legacy[0], "deps.lock");
  EXPECT_EQ(legacy[1], "assets/data/content.ron");
  const auto at = std::find(legacy.begin(), legacy.end(), "client/dev/effects/spell_motion_review/a.hpp");
  ASSERT_NE(at, legacy.end());
  EXPECT_EQ(*(at + 1), "client/dev/effects/spell_motion_review/b.cpp");
  for (const auto& p : legacy) {
    EXPECT_EQ(p.find("/tests/"), std::string::npos) << p;
    EXPECT_NE(p, "client/effects/vfx_cue_fade/fade.cpp");
  }
  const auto soft = pinned_inputs(TerminalVariant::SoftFade);
  // The soft fade adds two modules at the tail, the terminal one before the fade one, which is why
  // the check counts from the end.
  EXPECT_EQ(soft[soft.size() - 2], "client/dev/effects/spell_motion_review_terminal/observe.cpp");
  EXPECT_EQ(soft.back(), "client/effects/vfx_cue_fade/fade.cpp");

  // An input that cannot be read is listed as null and stops nothing.
  const auto digests = source_digests({"client/effects/vfx_cue_fade/fade.cpp", "deps.lock"});
  // The fade file holds the single byte written above, while deps.lock was not created in this
  // directory and so exercises the unreadable case.
  EXPECT_EQ(*digests.find("client/effects/vfx_cue_fade/fade.cpp")->as_string(), core::sha256_hex(std::string_view("x")));
  EXPECT_TRUE(digests.find("deps.lock")->is_null());
}

}  // namespace
}  // namespace brindlemar::client::spell_motion_review
