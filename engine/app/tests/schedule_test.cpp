#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app/app.hpp"

using namespace engine::app;
using namespace engine::ecs;

namespace sched_test {
struct Trace {
  std::vector<std::string> lines;
};
enum class Phase : std::uint8_t { A, B, C, D, E };
struct Inner : SystemSet {};

template <int N>
void mark(ResMut<Trace> t) {
  t->lines.push_back("s" + std::to_string(N));
}
void counted(Local<int> n, ResMut<Trace> t) { t->lines.push_back("counted " + std::to_string(++*n)); }
void first_counted(ResMut<Trace> t) { t->lines.push_back("first"); }
void spawner(Commands cmd) { cmd.spawn(Name("made")); }
void seer(Query<const Name&> q, ResMut<Trace> t) { t->lines.push_back("seen " + std::to_string(q.count())); }
bool traced(std::optional<Res<Trace>> t) { return t.has_value(); }
}  // namespace sched_test

using namespace sched_test;

namespace {
std::size_t index_of(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<std::size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}
}  // namespace

TEST(Schedule, ChainedSetsAndCrossSetEdgesAreAllHonoured) {
  App app;
  app.insert_resource(Trace{});
  app.configure_sets(Update, sets(Phase::A, Phase::B, Phase::C, Phase::D, Phase::E).chain());
  app.configure_sets(Update, set(Inner{}).in_set(Phase::C));
  // Registered in a scrambled order on purpose.
  app.add_systems(Update, system(mark<9>).in_set(Phase::E));
  app.add_systems(Update, system(mark<5>).in_set(Inner{}).after(mark<6>));
  app.add_systems(Update, system(mark<6>).in_set(Phase::C));
  app.add_systems(Update, system(mark<1>).in_set(Phase::A));
  app.add_systems(Update, system(mark<3>).in_set(Phase::B).before(mark<2>));
  app.add_systems(Update, system(mark<2>).in_set(Phase::B));
  app.add_systems(Update, system(mark<7>).in_set(Phase::D));
  app.add_systems(Update, system(mark<8>).in_set(Phase::D).before(Phase::D));  // edge to own set: ignored
  app.add_systems(Update, system(mark<4>).in_set(Phase::C).before(Inner{}));
  app.update();
  const auto& lines = app.world().resource<Trace>().lines;
  ASSERT_EQ(lines.size(), 9u);
  const std::pair<int, int> pairs[] = {{1, 3}, {3, 2}, {2, 6}, {6, 5}, {4, 5}, {5, 7}, {6, 8}, {7, 9}, {8, 9}};
  for (auto [a, b] : pairs) {
    EXPECT_LT(index_of(lines, "s" + std::to_string(a)), index_of(lines, "s" + std::to_string(b)))
        << "s" << a << " before s" << b;
  }
}

TEST(Schedule, AnEmptySetInAChainStillOrdersItsNeighbours) {
  App app;
  app.insert_resource(Trace{});
  app.configure_sets(Update, sets(Phase::A, Phase::B, Phase::C).chain());
  app.configure_sets(Update, set(Phase::E).after(Phase::D));  // D empty: E is free
  app.add_systems(Update, system(mark<3>).in_set(Phase::C));
  app.add_systems(Update, system(mark<1>).in_set(Phase::A));
  app.add_systems(Update, system(mark<5>).in_set(Phase::E));
  app.add_systems(Update, system(mark<2>).after(Phase::B).before(Phase::C));
  app.update();
  EXPECT_EQ(app.world().resource<Trace>().lines, (std::vector<std::string>{"s1", "s5", "s2", "s3"}));
}

TEST(Schedule, SameFunctionTwiceRunsTwiceWithItsOwnLocalAndEdgesBindBoth) {
  App app;
  app.insert_resource(Trace{});
  app.add_systems(Update, counted);
  app.add_systems(Update, counted);
  app.add_systems(Update, system(first_counted).before(counted));
  app.update();
  app.update();
  EXPECT_EQ(app.world().resource<Trace>().lines,
            (std::vector<std::string>{"first", "counted 1", "counted 1", "first", "counted 2", "counted 2"}));
}

TEST(Schedule, CommandsOfOneSystemAreVisibleToTheNext) {
  App app;
  app.insert_resource(Trace{});
  app.add_systems(Update, chain(spawner, seer));
  app.update();
  EXPECT_EQ(app.world().resource<Trace>().lines, (std::vector<std::string>{"seen 1"}));
}

TEST(Schedule, SetConditionsAreEvaluatedPerSetWhenReached) {
  struct Gate {
    bool open = true;
    int evaluations = 0;
  };
  App app;
  app.insert_resource(Trace{}).insert_resource(Gate{});
  auto gate = Condition([](ResMut<Gate> g) {
    ++g->evaluations;
    return g->open;
  });
  app.configure_sets(Update, sets(Phase::A, Phase::B, Phase::C).chain().run_if(gate));
  app.add_systems(Update, group(mark<1>, mark<2>).in_set(Phase::A));
  // Closes the gate between A and B: B and C are skipped in the same run.
  app.add_systems(Update, system([](ResMut<Gate> g) { g->open = false; }).after(Phase::A).before(Phase::B));
  app.add_systems(Update, system(mark<3>).in_set(Phase::B));
  app.add_systems(Update, system(mark<4>).in_set(Phase::C));
  app.update();
  EXPECT_EQ(app.world().resource<Trace>().lines, (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(app.world().resource<Gate>().evaluations, 3);
}

TEST(Schedule, GroupConditionIsEvaluatedOnceAndConditionsCombine) {
  struct Flags {
    bool a = true, b = false;
    int checks = 0;
  };
  App app;
  app.insert_resource(Trace{}).insert_resource(Flags{});
  auto a = Condition([](ResMut<Flags> f) {
    ++f->checks;
    return f->a;
  });
  auto b = Condition([](Res<Flags> f) { return f->b; });
  app.add_systems(Update, group(mark<1>, mark<2>).run_if(a));
  app.add_systems(Update, system(mark<3>).run_if(a && b));
  app.add_systems(Update, system(mark<4>).run_if(a && !b));
  app.add_systems(Update, system(mark<5>).run_if(!a || b));
  app.update();
  EXPECT_EQ(app.world().resource<Trace>().lines, (std::vector<std::string>{"s1", "s2", "s4"}));
  EXPECT_EQ(app.world().resource<Flags>().checks, 4);  // once for the group, once per other instance
}

TEST(Schedule, EdgesToEmptyLabelsAreTolerated) {
  App app;
  app.insert_resource(Trace{});
  app.add_systems(Update, system(mark<1>).after(Phase::E).before(spawner));
  app.configure_sets(Update, set(Phase::D).after(Phase::A));
  app.update();
  EXPECT_EQ(app.world().resource<Trace>().lines, (std::vector<std::string>{"s1"}));
}

TEST(Schedule, DescribeListsTheRunOrderWithSetsAndConditions) {
  App app;
  app.configure_sets(Update, sets(Phase::A, Phase::B).chain());
  app.configure_sets(Update, set(Inner{}).in_set(Phase::B).run_if(traced));
  app.add_systems(Update, system(seer).in_set(Inner{}).run_if(traced));
  app.add_systems(Update, chain(spawner, first_counted).in_set(Phase::A));
  app.add_systems(Update, counted);
  EXPECT_EQ(app.schedule(Update).describe(),
            "UpdateSchedule (4 systems)\n"
            "   1  sched_test::spawner  [Phase(0)]\n"
            "   2  sched_test::first_counted  [Phase(0)]\n"
            "   3  sched_test::seer  [Phase(1), Inner]  if sched_test::traced and sched_test::traced\n"
            "   4  sched_test::counted\n");
}

TEST(Schedules, LabelsComeInTheOrderTheSchedulesWereMade) {
  App app;
  app.add_systems(OnEnter(Phase::B), counted);
  app.add_systems(OnExit(Phase::A), counted);
  app.add_systems(OnEnter(Phase::B), seer);
  std::vector<std::string> names;
  for (const ScheduleLabel& label : app.world().resource<Schedules>().labels()) names.push_back(label.name);
  ASSERT_EQ(names.size(), 16u);
  EXPECT_EQ(names.front(), "PreStartupSchedule");
  EXPECT_EQ(names[13], "LastSchedule");
  EXPECT_EQ(names[14], "OnEnter(Phase(1))");
  EXPECT_EQ(names[15], "OnExit(Phase(0))");
}

TEST(ScheduleDeathTest, ACycleIsReportedWhenTheScheduleIsBuilt) {
  App app;
  app.insert_resource(Trace{});
  app.add_systems(Update, system(mark<1>).before(mark<2>));
  app.add_systems(Update, system(mark<2>).before(mark<3>));
  app.add_systems(Update, system(mark<3>).before(mark<1>));
  const auto cycle = app.schedule(Update).find_cycle();
  EXPECT_EQ(cycle.size(), 3u);
  EXPECT_DEATH(app.update(), "cycle");
}
