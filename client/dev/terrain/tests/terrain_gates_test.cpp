// The terrain candidate and site-props gates with temporary developer trees and a stand-in loader.
#include <gtest/gtest.h>

#include "client/dev/terrain/terrain_gates.hpp"
#include "core/hash.hpp"
#include "client/testing/support.hpp"
#include "engine/asset/tests/test_dir.hpp"

namespace brindlemar::client {
namespace {

using test_support::Vars;
namespace fs = std::filesystem;
using engine::asset::test_support::TempDir;
using sim::MapId;

// Admits every candidate, remembering which loader was asked.
struct StandInLoader {
  // Stays empty until the returned function is called, so a test can tell a refusal before loading
  // from one that came after it.
  std::optional<TMapLoader> asked;
  TMapLoad load() {
    return [this](TMapLoader loader, const TMapCandidate& candidate, const fs::path&) -> Startup<TMapReview> {
      asked = loader;
      TMapReview review;
      // Taken from the candidate and not from the test's chosen map, so a test comparing the two
      // sees which candidate the gate really passed on.
      review.map.id = candidate.map;
      review.terrain_scene = candidate.name;
      return review;
    };
  }
};

// The rest of the arguments keep their defaults; the quickstart flag is the one the gates look at.
Args quickstart(bool on) {
  Args a;
  a.quickstart = on;
  return a;
}

TEST(TMapGate, RefusalsInTheirOrder) {
  // The tree exists but is empty. It is passed in every case, so no row can be refused for lacking
  // a developer tree and hide the reason under test.
  TempDir dev;
  struct Case {
    Vars env;
    bool quickstart;
    MapId chosen;
    std::string error;
  };
  // Several rows break more than one rule at once, and the expected text pins which is reported.
  // The Temple without quickstart on the Ruins map gets the quickstart message, not the mismatch;
  // "site-2" without a candidate gets the message about the value, not the one about the
  // candidate. The Ruins with a trace of "0" shows that the variable has no off value.
  const Case cases[] = {
      {{{"BRINDLEMAR_T_MAP_VIEW", "spawn-wall"}}, true, MapId::VadarovoTemple,
       "Named T map views require explicit Temple quickstart"},
      {{{"BRINDLEMAR_T_MAP_VIEW", "ruins-route-east"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-02"}}, true,
       MapId::RorivuzeziRuins, "Ruins route view requires explicit Ruins02/03/04 quickstart"},
      {{{"BRINDLEMAR_T_MAP_MATERIAL", "material-04"}}, true, MapId::VadarovoTemple,
       "T material review requires BRINDLEMAR_T_MAP_CANDIDATE"},
      {{{"BRINDLEMAR_T_RUINS_ROUTE_TRACE", "1"}}, true, MapId::RorivuzeziRuins,
       "Ruins route trace requires value1 and explicit Ruins02/03/04 quickstart"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "Temple"}}, true, MapId::VadarovoTemple,
       "BRINDLEMAR_T_MAP_CANDIDATE must be temple or ruins"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}}, true, MapId::RorivuzeziRuins,
       "T map candidate temple does not match the selected quickstart map"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}}, false, MapId::RorivuzeziRuins,
       "T map candidate requires explicit --quickstart and matching --map"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-07"}}, true,
       MapId::RorivuzeziRuins,
       "BRINDLEMAR_T_MAP_MATERIAL must be material-02, material-03/04/05/06 for Ruins, or material-04/05/06/07/08/09 "
       "for Temple"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-03"}}, true,
       MapId::VadarovoTemple,
       "BRINDLEMAR_T_MAP_MATERIAL must be material-02, material-03/04/05/06 for Ruins, or material-04/05/06/07/08/09 "
       "for Temple"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-4"}}, true,
       MapId::VadarovoTemple,
       "BRINDLEMAR_T_MAP_MATERIAL must be material-02, material-03/04/05/06 for Ruins, or material-04/05/06/07/08/09 "
       "for Temple"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"},
        {"BRINDLEMAR_T_MAP_VIEW", "spawn-floor73"},
        {"BRINDLEMAR_T_MAP_MATERIAL", "material-07"}},
       true, MapId::VadarovoTemple,
       "Named T map view requires spawn-wall material02/04/05/06/07/08/09, spawn-floor material04/05/06/07/08/09, or "
       "spawn-floor73 material08/09"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}, {"BRINDLEMAR_T_MAP_VIEW", "spawn-wall"}}, true,
       MapId::VadarovoTemple,
       "Named T map view requires spawn-wall material02/04/05/06/07/08/09, spawn-floor material04/05/06/07/08/09, or "
       "spawn-floor73 material08/09"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"},
        {"BRINDLEMAR_T_MAP_VIEW", "ruins-route-east"},
        {"BRINDLEMAR_T_MAP_MATERIAL", "material-05"}},
       true, MapId::RorivuzeziRuins, "Ruins route view requires explicit Ruins02/03/04 quickstart"},
      // The view is judged before the stage: material-03 is a Ruins stage only.
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}, {"BRINDLEMAR_T_MAP_VIEW", "spawn-wall"},
        {"BRINDLEMAR_T_MAP_MATERIAL", "material-03"}},
       true, MapId::VadarovoTemple,
       "Named T map view requires spawn-wall material02/04/05/06/07/08/09, spawn-floor material04/05/06/07/08/09, or "
       "spawn-floor73 material08/09"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}, {"BRINDLEMAR_T_MAP_VIEW", "ruins-route-east"},
        {"BRINDLEMAR_T_MAP_MATERIAL", "material-02"}},
       true, MapId::VadarovoTemple, "Ruins route view requires explicit Ruins02/03/04 quickstart"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"}, {"BRINDLEMAR_T_MAP_VIEW", "spawn-wall"},
        {"BRINDLEMAR_T_MAP_MATERIAL", "material-02"}},
       true, MapId::RorivuzeziRuins, "Named T map views require explicit Temple quickstart"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}, {"BRINDLEMAR_T_RUINS_ROUTE_TRACE", "1"}}, true,
       MapId::VadarovoTemple, "Ruins route trace requires value1 and explicit Ruins02/03/04 quickstart"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"}, {"BRINDLEMAR_T_RUINS_ROUTE_TRACE", "0"},
        {"BRINDLEMAR_T_MAP_MATERIAL", "material-04"}},
       true, MapId::RorivuzeziRuins, "Ruins route trace requires value1 and explicit Ruins02/03/04 quickstart"},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"}, {"BRINDLEMAR_T_RUINS_ROUTE_TRACE", "yes"},
        {"BRINDLEMAR_T_MAP_MATERIAL", "material-03"}},
       true, MapId::RorivuzeziRuins, "Ruins route trace requires value1 and explicit Ruins02/03/04 quickstart"},
      // The variables are read material, view, route trace, candidate: the first invalid one is reported.
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "te\xffmple"}, {"BRINDLEMAR_T_MAP_VIEW", "sp\xff"}}, true,
       MapId::VadarovoTemple, "environment variable was not valid unicode: BRINDLEMAR_T_MAP_VIEW"},
      {{{"BRINDLEMAR_T_SITE_PROPS", "site-02"}}, true, MapId::VadarovoTemple,
       "T site review requires a validated BRINDLEMAR_T_MAP_CANDIDATE"},
      {{{"BRINDLEMAR_T_SITE_PROPS", "site-2"}}, true, MapId::VadarovoTemple, "BRINDLEMAR_T_SITE_PROPS must be site-02"},
  };
  for (const auto& c : cases) {
    StandInLoader loader;
    const auto plan = terrain_gates(quickstart(c.quickstart), Env(c.env), c.chosen, dev.path(), loader.load(),
                                    kSitePropsPins);
    ASSERT_FALSE(plan.ok()) << c.error;
    EXPECT_EQ(plan.error().message, c.error);
    // Each of these refusals has to come before the loader is asked, so a bad combination costs no
    // reading of the candidate.
    EXPECT_FALSE(loader.asked) << c.error;
  }
}

// The counterpart of the refusals: the plan must hold exactly the parts that were asked for, with
// the empty optionals in a row standing for parts that must be absent.
TEST(TMapGate, AdmittedCandidatesUseTheLoaderOfTheirStageWithTheirViewAndTrace) {
  TempDir dev;
  struct Case {
    Vars env;
    MapId chosen;
    TMapLoader loader;
    std::optional<NamedView> view;
    std::optional<std::string> trace;
  };
  // The Ruins rows at material-05 and material-06 pin that these stages lead to the successor
  // loaders, whose names do not carry the stage number. The last row asks for the view and the
  // trace together and expects both, with the material text kept as the label of the trace.
  const Case cases[] = {
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}}, MapId::VadarovoTemple, TMapLoader::Base, {}, {}},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-05"}}, MapId::RorivuzeziRuins,
       TMapLoader::RuinsSuccessor1, {}, {}},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-06"}}, MapId::RorivuzeziRuins,
       TMapLoader::RuinsSuccessor2, {}, {}},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-02"},
        {"BRINDLEMAR_T_MAP_VIEW", "spawn-wall"}},
       MapId::VadarovoTemple, TMapLoader::Material02, NamedView::SpawnWall, {}},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-08"},
        {"BRINDLEMAR_T_MAP_VIEW", "spawn-floor73"}},
       MapId::VadarovoTemple, TMapLoader::TempleMaterial08, NamedView::SpawnFloor73, {}},
      {{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"}, {"BRINDLEMAR_T_MAP_MATERIAL", "material-03"},
        {"BRINDLEMAR_T_MAP_VIEW", "ruins-route-east"}, {"BRINDLEMAR_T_RUINS_ROUTE_TRACE", "1"}},
       MapId::RorivuzeziRuins, TMapLoader::RuinsMaterial03, NamedView::RuinsRouteEast, "material-03"},
  };
  for (const auto& c : cases) {
    StandInLoader loader;
    auto plan = terrain_gates(quickstart(true), Env(c.env), c.chosen, dev.path(), loader.load(), kSitePropsPins);
    // Has to stop the test on failure, because the lines below read through the plan.
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_EQ(loader.asked, c.loader);
    ASSERT_TRUE(plan->review);
    EXPECT_EQ(plan->review->map.id, c.chosen);
    // Both sides become optionals, so one comparison covers the wrong view, a missing view and a
    // view nobody asked for. The next line does the same for the trace.
    EXPECT_EQ(plan->view ? std::optional<NamedView>(plan->view->view) : std::nullopt, c.view);
    EXPECT_EQ(plan->route_trace ? std::optional<std::string>(plan->route_trace->stage) : std::nullopt, c.trace);
  }
}

TEST(TMapGate, WithoutItsVariablesNothingHappensAndACandidateNeedsTheDeveloperTree) {
  StandInLoader loader;
  // No quickstart, another arena and no developer tree: each would be a refusal with a candidate
  // set, and none matters without the variables.
  const auto none = terrain_gates(quickstart(false), Env(), MapId::DemoArena, std::nullopt, loader.load(), kSitePropsPins);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->review || none->view || none->route_trace || none->site);
  const auto no_tree = terrain_gates(quickstart(true), Env(Vars{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}}),
                                     MapId::VadarovoTemple, std::nullopt, loader.load(), kSitePropsPins);
  ASSERT_FALSE(no_tree.ok());
  EXPECT_EQ(no_tree.error().message, "T map candidate requires local dev-assets");
  // The production loader finds no candidate in an empty tree.
  TempDir dev;
  // The tree is given but empty, which takes the run past that check and into the real loader. Its
  // message arrives without any wrapping by the gate.
  const auto built_in = terrain_gates(quickstart(true), Env(Vars{{"BRINDLEMAR_T_MAP_CANDIDATE", "temple"}}),
                                      MapId::VadarovoTemple, dev.path(), load_t_map_candidate, kSitePropsPins);
  ASSERT_FALSE(built_in.ok());
  EXPECT_EQ(built_in.error().message, "Missing paired T candidate manifest");
}

// One tree is used throughout and damaged step by step: all files good, then one changed, then
// another removed. The gate runs anew each time and must read the files as they are now.
TEST(SitePropsGate, ChecksEachStagedFileAgainstItsDigest) {
  TempDir dev;
  const std::string dir = "staging/t-site-props/site-02/";
  dev.write(dir + "manifest.json", "{}");
  dev.write(dir + "t-earthnode-site-02.glb", "earth");
  dev.write(dir + "t-nexus-site-02.glb", "nexus");
  // Digests of the very texts written above. Short texts will do, since the gate compares bytes
  // and does not parse the manifest or the models.
  const std::string manifest = core::sha256_hex(std::string_view("{}"));
  const std::string earth = core::sha256_hex(std::string_view("earth"));
  const std::string nexus = core::sha256_hex(std::string_view("nexus"));
  // The pins are string views, so the three digest strings need to be named variables that live as
  // long as the pins. Passing the hash results in directly would leave the views dangling.
  const SitePropsPins live{manifest, earth, nexus};
  // No material is set: the site props need an admitted candidate on a fitting arena, not a
  // particular stage.
  const Vars env{{"BRINDLEMAR_T_MAP_CANDIDATE", "ruins"}, {"BRINDLEMAR_T_SITE_PROPS", "site-02"}};
  StandInLoader loader;
  auto plan = terrain_gates(quickstart(true), Env(env), MapId::RorivuzeziRuins, dev.path(), loader.load(), live);
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  ASSERT_TRUE(plan->site);
  // The map comes from the admitted review, so the site part belongs to the candidate's arena.
  EXPECT_EQ(plan->site->map, MapId::RorivuzeziRuins);

  // The last of the three files changes, so the gate has to get through the two good ones before
  // it finds the mismatch.
  dev.write(dir + "t-nexus-site-02.glb", "nexus, changed");
  plan = terrain_gates(quickstart(true), Env(env), MapId::RorivuzeziRuins, dev.path(), loader.load(), live);
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().message, "Stale T site review dependency " + (dev.path() / dir / "t-nexus-site-02.glb").string());

  // The nexus file is still the changed one. The earth node comes before it in the gate's order,
  // so the missing file is reported and the stale one is not reached.
  fs::remove(dev.path() / dir / "t-earthnode-site-02.glb");
  plan = terrain_gates(quickstart(true), Env(env), MapId::RorivuzeziRuins, dev.path(), loader.load(), live);
  ASSERT_FALSE(plan.ok());
  EXPECT_EQ(plan.error().message,
            "Missing T site review dependency " + (dev.path() / dir / "t-earthnode-site-02.glb").string());
  // The cause is the system's own text for a file that does not exist, worded as on POSIX
  // platforms.
  EXPECT_EQ(plan.error().causes, std::vector<std::string>{"No such file or directory"});
}

// Asks the choice directly, without the gate around it, so an empty result can be checked here
// that terrain_gates would turn into a refusal.
TEST(TMapLoaderChoice, StagesPerArena) {
  struct Case {
    MapId arena;
    std::optional<std::string_view> material;
    std::optional<TMapLoader> loader;
  };
  // The rows pair the arenas on the same stage: material-04 gives each its own loader, while
  // material-03 gives the Ruins one and the Temple none. Material-07 on the Ruins is empty
  // although the Temple has that stage, and material-10 lies past the last one.
  const Case cases[] = {
      {MapId::VadarovoTemple, std::nullopt, TMapLoader::Base},
      {MapId::RorivuzeziRuins, "material-02", TMapLoader::Material02},
      {MapId::VadarovoTemple, "material-03", std::nullopt},
      {MapId::RorivuzeziRuins, "material-03", TMapLoader::RuinsMaterial03},
      {MapId::VadarovoTemple, "material-04", TMapLoader::TempleMaterial04},
      {MapId::RorivuzeziRuins, "material-04", TMapLoader::RuinsMaterial04},
      {MapId::VadarovoTemple, "material-09", TMapLoader::TempleMaterial09},
      {MapId::RorivuzeziRuins, "material-07", std::nullopt},
      {MapId::VadarovoTemple, "material-10", std::nullopt},
  };
  // The material is printed on a failure, with "none" for the base row, since the loader values
  // alone would not tell which row failed.
  for (const auto& c : cases) EXPECT_EQ(t_map_loader(c.arena, c.material), c.loader) << (c.material ? *c.material : "none");
}

}  // namespace
}  // namespace brindlemar::client
