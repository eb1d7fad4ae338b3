#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"

using namespace engine::app;
using namespace engine::ecs;

namespace state_test {
enum class Mode : std::uint8_t { Intro, Menu, InGame };
enum class Flow : std::uint8_t { Offline, Lobby };
struct Log {
  std::vector<std::string> lines;
};
}  // namespace state_test
using namespace state_test;

namespace {
void setup(App& app) {
  app.insert_resource(Log{});
  auto note = [](const char* text) {
    return [text](ResMut<Log> log) { log->lines.push_back(text); };
  };
  app.add_systems(OnEnter(Mode::Menu), note("enter menu"));
  app.add_systems(OnExit(Mode::Menu), note("exit menu"));
  app.add_systems(OnEnter(Mode::InGame), note("enter game"));
  app.add_systems(OnExit(Mode::InGame), note("exit game"));
  app.add_systems(OnTransition(Mode::InGame, Mode::InGame), note("game -> game"));
  // Registered after its schedules were given systems.
  app.init_state(Mode::Intro);
}
void request(App& app, Mode m) { app.world().resource<NextState<Mode>>().set(m); }
}  // namespace

TEST(State, TransitionsRunExitTransitionEnterAndIdentityRerunsThem) {
  App app;
  setup(app);
  app.update();
  request(app, Mode::Menu);
  app.update();
  request(app, Mode::InGame);
  app.update();
  request(app, Mode::InGame);
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines,
            (std::vector<std::string>{"enter menu", "exit menu", "enter game", "exit game", "game -> game",
                                      "enter game"}));
}

TEST(State, FirstStateOverrideRunsItsOnEnterAtStart) {
  App app;
  setup(app);
  app.insert_state(Mode::InGame);
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"enter game"}));
}

TEST(State, ScopedEntitiesVanishOnExit) {
  App app;
  setup(app);
  app.insert_state(Mode::Menu);
  app.update();
  const Entity menu = app.world().spawn(StateScoped<Mode>{Mode::Menu});
  const Entity child = app.world().spawn(Name("button"));
  app.world().add_child(menu, child);
  const Entity other = app.world().spawn(StateScoped<Mode>{Mode::InGame});
  request(app, Mode::InGame);
  app.update();
  EXPECT_FALSE(app.world().exists(menu));
  EXPECT_FALSE(app.world().exists(child));
  EXPECT_TRUE(app.world().exists(other));
}

TEST(State, InStateIsFalseWithoutTheStateAndItsNegationTrue) {
  App app;
  app.insert_resource(Log{});
  app.add_systems(Update, system([](ResMut<Log> l) { l->lines.push_back("in lobby"); }).run_if(in_state(Flow::Lobby)));
  app.add_systems(Update, system([](ResMut<Log> l) { l->lines.push_back("not lobby"); }).run_if(!in_state(Flow::Lobby)));
  app.add_systems(Update, system([](ResMut<Log> l) { l->lines.push_back("either"); })
                              .run_if(in_state(Flow::Lobby) || in_state(Flow::Offline)));
  app.update();
  app.init_state(Flow::Offline);
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"not lobby", "not lobby", "either"}));
}
