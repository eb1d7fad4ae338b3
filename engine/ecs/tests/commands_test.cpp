#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>
#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
struct Tag {
  int v = 0;
};
struct Log {
  std::vector<int> order;
};

struct CaptureLog {
  std::ostringstream out;
  std::shared_ptr<spdlog::logger> old = spdlog::default_logger();
  CaptureLog() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));
  }
  ~CaptureLog() { spdlog::set_default_logger(old); }
};

void apply(World& w, CommandQueue& q) {
  w.flush_reserved();
  q.apply(w);
  w.flush_reserved();
}
}  // namespace

TEST(Commands, ReservedIdIsUsableByALaterCommand) {
  World w;
  CommandQueue q;
  Commands cmd(w, q);
  const Entity parent = cmd.spawn(Tag{1}).id();
  const Entity child = cmd.spawn(Tag{2}).id();
  cmd.entity(child).set_parent(parent);
  EXPECT_FALSE(w.exists(parent));  // nothing happens before the flush
  apply(w, q);
  EXPECT_EQ(w.get<Tag>(parent)->v, 1);
  EXPECT_EQ(w.parent_of(child), parent);
}

TEST(Commands, MissingEntityWarnsAndGoesOn) {
  World w;
  CaptureLog log;
  const Entity gone = w.spawn(Tag{});
  w.despawn(gone);
  CommandQueue q;
  Commands cmd(w, q);
  cmd.entity(gone).insert(Tag{3});
  cmd.entity(gone).despawn();
  cmd.entity(gone).remove<Tag>();
  cmd.entity(gone).try_insert(Tag{4});
  cmd.entity(gone).try_despawn();
  const Entity fresh = cmd.spawn(Tag{5}).id();
  apply(w, q);
  EXPECT_TRUE(w.exists(fresh));
  const std::string text = log.out.str();
  EXPECT_NE(text.find("insert of"), std::string::npos);
  EXPECT_NE(text.find("despawn of entity skipped"), std::string::npos);
  EXPECT_NE(text.find("remove of"), std::string::npos);
  // try_ forms are silent: exactly three warnings.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

TEST(Commands, CustomCommandsRunInQueueOrderWithTheWorld) {
  World w;
  w.insert_resource(Log{});
  CommandQueue q;
  Commands cmd(w, q);
  for (int i = 0; i < 5; ++i) {
    cmd.queue([i](World& world) { world.resource<Log>().order.push_back(i); });
    if (i == 2) cmd.queue([](World& world) {
        // A command that queues more work: it runs after what was already queued.
        world.resource<Log>().order.push_back(100);
      });
  }
  apply(w, q);
  EXPECT_EQ(w.resource<Log>().order, (std::vector<int>{0, 1, 2, 100, 3, 4}));
}

TEST(Commands, WithChildrenKeepsSpawnOrderAndInsertChildAtIndex) {
  World w;
  CommandQueue q;
  Commands cmd(w, q);
  std::vector<Entity> kids;
  const Entity root = cmd.spawn(Tag{0})
                          .with_children([&](ChildSpawner& s) {
                            for (int i = 1; i <= 3; ++i) kids.push_back(s.spawn(Tag{i}).id());
                          })
                          .id();
  const Entity banner = cmd.spawn(Tag{9}).id();
  cmd.entity(root).insert_child(2, banner);
  apply(w, q);
  EXPECT_EQ(w.get<Children>(root)->list, (std::vector<Entity>{kids[0], kids[1], banner, kids[2]}));
  cmd.entity(root).despawn_descendants();
  apply(w, q);
  EXPECT_TRUE(w.exists(root));
  EXPECT_FALSE(w.exists(banner));
}
