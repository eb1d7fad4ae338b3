// Rune plane effects: which variants are recorded under which runes, and the warnings of the ones
// that cannot be used.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/effects/nif_effect/planes/load_placed.hpp"
#include "client/effects/nif_effect/tests/effect_tree.hpp"
#include "cmake/test_support/log_capture.hpp"

namespace brindlemar::client::nif_effect {
namespace {

using sim::Team;

// Loads the rune planes from a temporary tree of effect files and compares both the recorded
// variants and the warnings logged on the way. Each test starts from a complete tree, removes or
// overwrites some files, calls load once and then asks for the variants of a rune. Runes of one
// table row share their files, so one bad file affects them all and is reported once with the
// row's whole list.
class RunePlanes : public ::testing::Test {
 protected:
  void SetUp() override { tree.fill_tables(); }
  // Loads the planes; their warnings.
  std::vector<std::string> load() {
    // Capturing must start before the load, as the warnings are read back from this object's
    // lines.
    test_support::LogCapture log;
    (void)planes::load_placed(effects, app.server(), app.meshes(), app.materials());
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
      if (line.starts_with("|warning|")) out.push_back(line.substr(std::string_view("|warning|").size()));
    return out;
  }
  std::vector<RunePlaneEffect> of(std::uint16_t rune) const {
    std::vector<RunePlaneEffect> out;
    std::copy_if(effects.rune_planes.begin(), effects.rune_planes.end(), std::back_inserter(out),
                 [&](const RunePlaneEffect& e) { return e.rune == rune; });
    return out;
  }
  // Expected warning for an absent file, with the system's own wording for the failed open and the
  // rune list as it is printed, brackets included.
  std::string missing(std::string_view relative, std::string_view runes) const {
    return "nif_effect: " + tree.full(relative).string() + ": No such file or directory; runes " + std::string(runes) +
           " show no placed look";
  }

  // Declared before app, whose initialiser reads the tree's root; members are built in declaration
  // order. effects comes last and is therefore destroyed first.
  testing::EffectTree tree;
  testing::EffectTreeApp app{tree.root()};
  NifEffects effects;
};

TEST_F(RunePlanes, EveryVariantInTeamOrderSharedByTheRowsRunes) {
  EXPECT_EQ(load(), std::vector<std::string>{});
  const auto explosion = of(277);
  ASSERT_EQ(explosion.size(), 4u);
  EXPECT_EQ(explosion[0].team, Team::Red);
  EXPECT_EQ(explosion[1].team, Team::Yellow);
  EXPECT_EQ(explosion[2].team, Team::Blue);
  // The neutral variant follows the three team variants and has no team.
  EXPECT_FALSE(explosion[3].team);
  for (std::uint16_t rune : {239, 291, 93, 94}) {
    const auto same_row = of(rune);
    ASSERT_EQ(same_row.size(), 4u);
    // Compares handles, not contents: the runes of a row must share one loaded effect per variant.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(same_row[i].effect, explosion[i].effect) << rune;
  }
  EXPECT_NE(explosion[0].effect, explosion[1].effect);
  EXPECT_EQ(explosion[0].effect->planes.size(), 1u);
  // The list follows the table's order of rows and, within a row, of runes, so its two ends are
  // checked by rune.
  EXPECT_EQ(effects.rune_planes.front().rune, 278);
  EXPECT_EQ(effects.rune_planes.back().rune, 8);
}

TEST_F(RunePlanes, ANeutralOnlyRowWarnsForEachTeamFile) {
  for (std::string_view team : {"_red", "_yellow", "_blue"}) tree.remove(rune_plane_path("curse", team));
  // One warning per absent team file, in the order red, yellow, blue, although the neutral file
  // still gives the rune a look.
  EXPECT_EQ(load(), (std::vector<std::string>{missing("effects/curse_rune_red.json", "[278]"),
                                              missing("effects/curse_rune_yellow.json", "[278]"),
                                              missing("effects/curse_rune_blue.json", "[278]")}));
  const auto curse = of(278);
  ASSERT_EQ(curse.size(), 1u);
  EXPECT_FALSE(curse[0].team);
}

TEST_F(RunePlanes, AMissingNeutralFileIsSkippedSilently) {
  tree.remove("effects/rpara2_rune.json");
  EXPECT_EQ(load(), std::vector<std::string>{});
  ASSERT_EQ(of(280).size(), 3u);
  // The neutral variant would stand last, so Blue at the end shows that it is the one left out.
  EXPECT_EQ(of(8).back().team, Team::Blue);
}

TEST_F(RunePlanes, RefusedFilesNameTheRowsRunes) {
  // The false makes the effect not one-shot, which is refused for this kind of effect.
  tree.write("effects/rexplo1_rune_red.json", testing::plane_effect(1, false));
  // Billboard mode 0 is refused on its plane, and the warning gives the plane's index.
  tree.write("effects/rexplo1_rune_yellow.json", testing::plane_effect(0));
  const std::string ids = "runes [277, 239, 291, 93, 94] show no placed look";
  EXPECT_EQ(load(), (std::vector<std::string>{
                        "nif_effect: " + tree.full("effects/rexplo1_rune_red.json").string() +
                            ": Death effect is not one_shot; " + ids,
                        "nif_effect: " + tree.full("effects/rexplo1_rune_yellow.json").string() +
                            ": plane 0: billboard mode 0 not ported; " + ids,
                    }));
  const auto explosion = of(93);
  // Blue and neutral remain: a refused file costs the row that variant and no other.
  ASSERT_EQ(explosion.size(), 2u);
  EXPECT_EQ(explosion[0].team, Team::Blue);
}

}  // namespace
}  // namespace brindlemar::client::nif_effect
