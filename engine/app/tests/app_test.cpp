#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/app/app.hpp"
#include "engine/app/one_shot.hpp"

using namespace engine::app;
using namespace engine::ecs;

namespace app_test {
struct Fact {
  int n;
};
struct Seen {
  std::vector<int> fixed_reader, frame_reader, frame_reader_2;
  int fixed_steps = 0;
  int writes = 0;
};
void write_fact(MessageWriter<Fact> w, ResMut<Seen> s) { w.write(Fact{++s->writes}); }
void count_step(ResMut<Seen> s) { ++s->fixed_steps; }
void read_in_frame(MessageReader<Fact> r, ResMut<Seen> s) {
  for (const Fact& f : r.read()) s->frame_reader.push_back(f.n);
}
void read_in_frame_2(MessageReader<Fact> r, ResMut<Seen> s) {
  for (const Fact& f : r.read()) s->frame_reader_2.push_back(f.n);
}
void read_in_fixed(MessageReader<Fact> r, ResMut<Seen> s) {
  for (const Fact& f : r.read()) s->fixed_reader.push_back(f.n);
}
}  // namespace app_test
using namespace app_test;

namespace {
// Frames with chosen real deltas, after the first frame (which has none).
void frames(App& app, std::initializer_list<std::uint64_t> deltas_ns) {
  for (std::uint64_t d : deltas_ns) {
    app.insert_resource(TimeUpdateStrategy::manual(d));
    app.update();
  }
}
}  // namespace

TEST(App, FixedStepsPerFrame) {
  struct Case {
    const char* name;
    std::uint64_t delta_ns;
    int want_steps;
  };
  const Case cases[] = {
      {"zero", 0, 0},
      {"half a step", 8'333'333, 0},
      {"one step", kFixedStepNs, 1},
      {"two steps", 2 * kFixedStepNs, 2},
      {"a 2 s stall counts as 0.25 s", 2'000'000'000, 14},
  };
  for (const auto& c : cases) {
    App app;
    app.insert_resource(Seen{});
    app.add_systems(FixedUpdate, count_step);
    app.update();  // first frame: no delta
    frames(app, {c.delta_ns});
    EXPECT_EQ(app.world().resource<Seen>().fixed_steps, c.want_steps) << c.name;
  }
  // Half steps accumulate into whole ones.
  App app;
  app.insert_resource(Seen{});
  app.add_systems(FixedUpdate, count_step);
  app.update();
  frames(app, {8'333'334, 8'333'334, 8'333'334});
  EXPECT_EQ(app.world().resource<Seen>().fixed_steps, 1);
  const auto& fixed = app.world().resource<Time<Fixed>>();
  EXPECT_EQ(fixed.timestep_ns, 16'666'667u);
  EXPECT_FLOAT_EQ(fixed.timestep_secs(), 0.016666668f);
  EXPECT_EQ(fixed.overstep_ns, 3 * 8'333'334u - 16'666'667u);
}

TEST(App, TheCaptureClockStepsGameTimePerFrameWhateverTheWallClockDid) {
  struct Frame {
    std::uint64_t virtual_ns;
    int fixed_steps;
  };
  struct Case {
    const char* name;
    std::optional<std::uint32_t> frames_per_fixed_step;  // none: not engaged
    bool paused;
    Frame want[4];  // after wall deltas of 1, 16, 100 and 400 ms
  };
  // Engaged on a step boundary (the first frame left no overstep), the first frame lands one
  // nanosecond short of the nearest share's end; every later frame is a share.
  const Case cases[] = {
      {"not engaged: the wall clock, a stall capped at 0.25 s",
       std::nullopt,
       false,
       {{1'000'000, 0}, {16'000'000, 1}, {100'000'000, 6}, {250'000'000, 15}}},
      {"1/60 s: one fixed step a frame",
       1u,
       false,
       {{kFixedStepNs - 1, 0}, {kFixedStepNs, 1}, {kFixedStepNs, 1}, {kFixedStepNs, 1}}},
      {"1/120 s: the step's nanoseconds shared over two frames",
       2u,
       false,
       {{8'333'332, 0}, {8'333'334, 0}, {8'333'333, 1}, {8'333'334, 0}}},
      {"paused: nothing moves, engaged or not", 2u, true, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  const std::uint64_t wall_ns[] = {1'000'000, 16'000'000, 100'000'000, 400'000'000};
  for (const auto& c : cases) {
    App app;
    app.insert_resource(Seen{});
    app.add_systems(FixedUpdate, count_step);
    app.update();
    auto& virt = app.world().resource<Time<Virtual>>();
    if (c.frames_per_fixed_step) virt.engage_capture(*c.frames_per_fixed_step);
    if (c.paused) virt.pause();
    for (int i = 0; i < 4; ++i) {
      const int before = app.world().resource<Seen>().fixed_steps;
      frames(app, {wall_ns[i]});
      EXPECT_EQ(app.world().resource<Time<Virtual>>().delta_ns, c.want[i].virtual_ns) << c.name << ", frame " << i;
      EXPECT_EQ(app.world().resource<Seen>().fixed_steps - before, c.want[i].fixed_steps) << c.name << ", frame " << i;
      // The real clock stays real.
      EXPECT_EQ(app.world().resource<Time<Real>>().delta_ns, wall_ns[i]) << c.name << ", frame " << i;
    }
  }
  // Released, the clock follows the wall again.
  App app;
  app.update();
  app.world().resource<Time<Virtual>>().engage_capture(2);
  frames(app, {1'000'000});
  app.world().resource<Time<Virtual>>().release_capture();
  frames(app, {1'000'000});
  EXPECT_EQ(app.world().resource<Time<Virtual>>().delta_ns, 1'000'000u);
}

// Whatever phase of the fixed step the wall clock left, the capture clock's first frame lands every
// later frame one nanosecond short of a share's end, so steps fall on the same frames of the grid
// and every frame draws at the same fraction of its step in every run.
TEST(App, TheCaptureClockLandsOnOneGridWhateverPhaseTheWallClockLeft) {
  const std::uint64_t left_ns[] = {0, 1, 4'166'667, 8'333'332, 8'333'333, 8'333'334, 12'000'000, kFixedStepNs - 2,
                                   kFixedStepNs - 1};
  for (const std::uint32_t n : {1u, 2u}) {
    const std::uint64_t share = kFixedStepNs / n;
    for (const std::uint64_t left : left_ns) {
      SCOPED_TRACE(std::to_string(n) + " frames a step, " + std::to_string(left) + " ns left");
      App app;
      app.insert_resource(Seen{});
      app.add_systems(FixedUpdate, count_step);
      app.update();
      frames(app, {left});
      ASSERT_EQ(app.world().resource<Time<Fixed>>().overstep_ns, left);
      app.world().resource<Time<Virtual>>().engage_capture(n);
      frames(app, {400'000'000});
      EXPECT_LE(app.world().resource<Time<Virtual>>().delta_ns, share) << "no more than a share to reach the grid";
      for (int i = 0; i < 4 * static_cast<int>(n); ++i) {
        const int before = app.world().resource<Seen>().fixed_steps;
        frames(app, {1'000'000});
        const int steps = app.world().resource<Seen>().fixed_steps - before;
        const std::uint64_t over = app.world().resource<Time<Fixed>>().overstep_ns;
        bool on_grid = false;
        for (std::uint64_t j = 1; j <= n; ++j) on_grid = on_grid || over + 1 == j * kFixedStepNs / n;
        EXPECT_TRUE(on_grid) << "frame " << i << ": " << over << " ns over";
        // The one step of every n frames runs on the frame that ends the step's first share.
        EXPECT_EQ(steps, over + 1 == share ? 1 : 0) << "frame " << i;
      }
    }
  }
}

TEST(App, GenericClockIsFixedInsideTheFixedLoop) {
  struct Deltas {
    std::vector<std::uint64_t> fixed, frame;
  };
  App app;
  app.insert_resource(Deltas{});
  app.add_systems(FixedUpdate, [](Res<Time<>> t, ResMut<Deltas> d) { d->fixed.push_back(t->delta_ns); });
  app.add_systems(Update, [](Res<Time<>> t, ResMut<Deltas> d) { d->frame.push_back(t->delta_ns); });
  app.update();
  frames(app, {40'000'000});
  const auto& d = app.world().resource<Deltas>();
  EXPECT_EQ(d.fixed, (std::vector<std::uint64_t>{kFixedStepNs, kFixedStepNs}));
  EXPECT_EQ(d.frame, (std::vector<std::uint64_t>{0, 40'000'000}));
}

TEST(App, MessagesFromFixedStepsReachEveryReaderOnceWhateverTheStepCount) {
  // Frames of 0, 1 and 3 fixed steps, mixed; writers in the fixed step and per frame.
  App app;
  app.insert_resource(Seen{}).add_message<Fact>();
  app.add_systems(FixedUpdate, chain(write_fact, read_in_fixed));
  app.add_systems(Update, group(read_in_frame, read_in_frame_2));
  app.update();
  frames(app, {0, kFixedStepNs, 3 * kFixedStepNs, 0, 0, kFixedStepNs, 3 * kFixedStepNs, 0});
  const auto& s = app.world().resource<Seen>();
  std::vector<int> all;
  for (int i = 1; i <= s.writes; ++i) all.push_back(i);
  EXPECT_EQ(s.writes, 8);
  EXPECT_EQ(s.frame_reader, all);
  EXPECT_EQ(s.frame_reader_2, all);
  EXPECT_EQ(s.fixed_reader, all);
}

TEST(App, ExitCodeOfTheFirstRequestInAFrameWins) {
  App app;
  app.add_systems(Update, [](MessageWriter<AppExit> w, Res<FrameCount> f) {
    if (f->value == 2) {
      w.write(AppExit::error(3));
      w.write(AppExit::success());
    }
  });
  const AppExit exit = app.run();
  EXPECT_EQ(exit.code, 3);
  EXPECT_EQ(app.world().resource<FrameCount>().value, 3u);
}

namespace app_test {
struct Log {
  std::vector<std::string> lines;
};
struct Configured {
  int level = 1;
  void build(App& app) const { app.world().init_resource<Log>().lines.push_back("configured " + std::to_string(level)); }
};
struct Counted {
  static constexpr bool kUnique = false;
  void build(App& app) const { app.world().init_resource<Log>().lines.push_back("counted"); }
};
void function_plugin(App& app) { app.world().init_resource<Log>().lines.push_back("function"); }
struct Group {
  void add_to(PluginGroupBuilder& g) const {
    g.add(Configured{}).add(Counted{});
  }
};
}  // namespace app_test

TEST(App, PluginsBuildAtOnceUniqueOnesOnlyOnce) {
  App app;
  app.add_plugins(members(Group{}).set(Configured{5}));
  app.add_plugins(Configured{7}, Counted{}, function_plugin, function_plugin);
  EXPECT_EQ(app.world().resource<Log>().lines,
            (std::vector<std::string>{"configured 5", "counted", "counted", "function"}));
  EXPECT_TRUE(app.is_plugin_added<Configured>());
  EXPECT_FALSE(app.is_plugin_added("nothing"));
  App other;
  other.add_plugins(members(Group{}).disable<Counted>());
  EXPECT_EQ(other.world().resource<Log>().lines, (std::vector<std::string>{"configured 1"}));
}

TEST(App, OneShotSystemsRegisterOncePerFunction) {
  App app;
  app.insert_resource(Log{});
  auto finish = [](ResMut<Log> log, Local<int> n) { log->lines.push_back("finish " + std::to_string(++*n)); };
  const SystemId a = register_system(app.world(), finish);
  EXPECT_EQ(register_system(app.world(), finish), a);
  app.add_systems(Update, [finish](Commands cmd) { cmd.queue(RunSystemCached{finish}); });
  app.update();
  app.update();
  EXPECT_EQ(app.world().resource<Log>().lines, (std::vector<std::string>{"finish 1", "finish 2"}));
}
