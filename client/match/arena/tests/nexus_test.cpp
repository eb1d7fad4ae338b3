// The Nexus visuals: one per team with its plate on the demo and duel arenas, the staged model of a
// site review, and the hiding of teams without a node.
#include <gtest/gtest.h>

#include "client/base/match_choices.hpp"
#include "client/match/arena/nexus.hpp"
#include "client/match/arena/scene_tint.hpp"
#include "client/testing/match_app.hpp"
#include "engine/asset/server.hpp"
#include "engine/render_records/components.hpp"
#include "engine/scene/scene.hpp"

namespace brindlemar::client {
namespace {

using engine::ecs::Entity;
using engine::ecs::World;
using engine::scene::Visibility;
using sim::Team;
using test_support::MatchApp;

struct Shown {
  Team team;
  bool model;  // else a plate
  Visibility visibility;
};

// SceneRoot is queried as a pointer, which makes it optional: a visual without one still matches,
// comes back with a null root and counts as a plate. The list keeps the query's order, so the
// expected lists below depend on it, with each team's model before its plate.
std::vector<Shown> nexus_visuals(World& w) {
  std::vector<Shown> out;
  for (auto [e, visual, visibility, root] :
       engine::ecs::query<Entity, const NexusVisual&, const Visibility&, const engine::scene::SceneRoot*>(w))
    out.push_back({visual.team, root != nullptr, visibility});
  return out;
}

// Lets EXPECT_EQ compare whole vectors of Shown, so a missing, extra or reordered visual fails as
// well as a wrong visibility.
bool operator==(const Shown& a, const Shown& b) {
  return a.team == b.team && a.model == b.model && a.visibility == b.visibility;
}
std::ostream& operator<<(std::ostream& os, const Shown& s) {
  return os << sim::name_of(s.team) << (s.model ? " model " : " plate ") << int(s.visibility);
}

// Reads the visuals straight after MatchApp is built, with no update of its own, so Yellow on the
// duel must already be hidden by then. The expected lists also fix which maps have plates: duel
// and demo list six visuals, keep and temple three models.
TEST(NexusVisuals, OnePerTeamAndTheDuelHidesYellowFromTheFirstFrame) {
  const auto I = Visibility::Inherited, H = Visibility::Hidden;
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::vector<Shown> want;
  };
  const Case cases[] = {
      {"the offline duel: plates too, yellow has no node",
       {"--quickstart", "--map", "duel"},
       {{Team::Red, true, I}, {Team::Red, false, I}, {Team::Blue, true, I}, {Team::Blue, false, I},
        {Team::Yellow, true, H}, {Team::Yellow, false, H}}},
      {"the keep lab: models only", {"--quickstart", "--map", "keep"},
       {{Team::Red, true, I}, {Team::Blue, true, I}, {Team::Yellow, true, I}}},
      {"a two-team match still shows every nexus with a node", {"--quickstart", "--map", "temple", "--teams", "2"},
       {{Team::Red, true, I}, {Team::Blue, true, I}, {Team::Yellow, true, I}}},
      {"the demo arena", {"--quickstart", "--map", "demo"},
       {{Team::Red, true, I}, {Team::Red, false, I}, {Team::Blue, true, I}, {Team::Blue, false, I},
        {Team::Yellow, true, I}, {Team::Yellow, false, I}}},
  };
  for (const Case& c : cases) {
    MatchApp m(c.argv);
    EXPECT_EQ(nexus_visuals(m.w()), c.want) << c.name;
    for (auto [visual, tint, at] :
         engine::ecs::query<const NexusVisual&, const TintTeam&, const engine::scene::Transform&>(m.w())) {
      EXPECT_EQ(tint.team, visual.team);
      // The nodes are indexed by the numeric value of Team, so their order in MapDef has to follow
      // that enum.
      const engine::Vec3 node = m.w().resource<sim::MapDef>().nodes[static_cast<std::size_t>(visual.team)];
      // A node's position is one unit above the floor, so a node at height 3 expects its visual at
      // height 2, with x and z unchanged.
      EXPECT_EQ(at.translation, engine::Vec3(node.x, node.y - 1.0f, node.z)) << c.name << ": on the floor";
    }
  }
}

// With no BiasNode in the world, a missing node says nothing about a team yet, so all visuals stay
// shown. Once one node exists, teams without their own are hidden: here Blue stays and the others
// go.
TEST(NexusVisuals, OnlineAllShowUntilANodeArrives) {
  MatchApp m({"--connect", "127.0.0.1:10601", "--map", "ruins"});
  for (const Shown& s : nexus_visuals(m.w())) EXPECT_EQ(s.visibility, Visibility::Inherited);
  m.w().spawn(sim::BiasNode{Team::Blue, 1, 100});
  // The hiding is done by a system, so the spawned node has no effect on the visuals until an
  // update runs.
  m.app->update();
  for (const Shown& s : nexus_visuals(m.w()))
    EXPECT_EQ(s.visibility, s.team == Team::Blue ? Visibility::Inherited : Visibility::Hidden) << s;
}

// A staged model needs two things: the chosen map is the one it was staged on, and that map
// accepts staged models. The second case breaks the first condition and the third case breaks the
// second, so both expect the stock model.
TEST(NexusVisuals, StagedModelsOnTheirArenaSwapTheModel) {
  const char* staged = "dev://staged/nexus.glb#Scene0";
  struct Case {
    sim::MapId map;
    sim::MapId staged_on;
    const char* model;
  };
  const Case cases[] = {
      {sim::MapId::RorivuzeziRuins, sim::MapId::RorivuzeziRuins, staged},
      {sim::MapId::VadarovoTemple, sim::MapId::RorivuzeziRuins, "models/props/nexus_source.glb#Scene0"},
      // Only the Temple and the Ruins take staged models.
      {sim::MapId::VezuviroKeep, sim::MapId::VezuviroKeep, "models/props/nexus_source.glb#Scene0"},
  };
  for (const Case& c : cases) {
    // Both resources go in through the setup callback because the scene roots already exist when
    // the constructor returns; inserted afterwards, they would come too late to choose the model.
    MatchApp m({"--quickstart"}, {}, [&](engine::app::App& app) {
      app.insert_resource(ChosenMap{c.map});
      app.insert_resource(StagedSiteModels{c.staged_on, staged, "dev://staged/pool.glb#Scene0"});
    });
    const auto& server = m.w().resource<engine::asset::AssetServer>();
    for (auto [visual, root] : engine::ecs::query<const NexusVisual&, const engine::scene::SceneRoot&>(m.w()))
      EXPECT_EQ(server.path(root.scene)->to_string(), c.model) << sim::map_id_name(c.map);
  }
}

// Both visuals already have the right visibility: Yellow is hidden and has no node, Red is shown
// and has one. The system must therefore leave their change ticks alone, as a needless write would
// mark them changed for whatever watches Visibility.
TEST(HideNodelessNexus, WritesOnlyWhatChanges) {
  World w;
  const Entity hidden = w.spawn(NexusVisual{Team::Yellow}, Visibility::Hidden);
  const Entity shown = w.spawn(NexusVisual{Team::Red}, Visibility::Inherited);
  w.spawn(sim::BiasNode{Team::Red, 0, 100});
  const auto before_hidden = w.component_ticks<Visibility>(hidden)->changed;
  const auto before_shown = w.component_ticks<Visibility>(shown)->changed;
  // Moves the world past the tick of the spawns. Without this, a needless write could be stamped
  // with the same tick as the spawn, and the comparisons below would not notice it.
  w.increment_change_tick();
  auto system = engine::ecs::make_system(hide_nodeless_nexus);
  engine::ecs::run_system_once(w, *system);
  EXPECT_EQ(*w.get<Visibility>(hidden), Visibility::Hidden);
  EXPECT_EQ(w.component_ticks<Visibility>(hidden)->changed, before_hidden);
  EXPECT_EQ(w.component_ticks<Visibility>(shown)->changed, before_shown);
}

}  // namespace
}  // namespace brindlemar::client
