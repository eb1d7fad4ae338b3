#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/asset/assets.hpp"

using namespace engine;
using namespace engine::asset;

namespace {
struct Text {
  std::string s;
};
using Kind = AssetEvent<Text>::Kind;

std::vector<Kind> kinds(const std::vector<AssetEvent<Text>>& events) {
  std::vector<Kind> out;
  for (auto& e : events) out.push_back(e.kind);
  return out;
}
}  // namespace

TEST(Assets, LastStrongHandleFreesTheAssetAndTheIdIsNotReused) {
  Assets<Text> store;
  Handle<Text> h = store.add(Text{"a"});
  const AssetId<Text> id = h.id();
  Handle<Text> copy = h;
  const Handle<Text> weak = h.weak();
  EXPECT_EQ(kinds(store.maintain()), (std::vector<Kind>{Kind::Added}));
  h = {};
  store.maintain();
  EXPECT_TRUE(store.contains(id));  // a copy is still strong
  copy = {};
  EXPECT_EQ(kinds(store.maintain()), (std::vector<Kind>{Kind::Unused, Kind::Removed}));
  EXPECT_FALSE(store.contains(weak.id()));
  const Handle<Text> next = store.add(Text{"b"});
  EXPECT_NE(next.id(), id);
  EXPECT_NE(next.id().to_string(), id.to_string());
}

TEST(Assets, RemoveWorksWhileHandlesLiveAndGetMutMarksModified) {
  Assets<Text> store;
  const Handle<Text> h = store.add(Text{"a"});
  store.maintain();
  store.get_mut(h)->s = "b";
  EXPECT_EQ(store.get(h)->s, "b");
  EXPECT_TRUE(store.remove(h.id()));
  EXPECT_FALSE(store.contains(h.id()));
  EXPECT_EQ(kinds(store.maintain()), (std::vector<Kind>{Kind::Modified, Kind::Removed}));
  // A reserved handle can receive its value later.
  const Handle<Text> later = store.reserve_handle("texts/a.txt");
  EXPECT_EQ(store.get(later), nullptr);
  store.insert(later.id(), Text{"c"});
  EXPECT_EQ(store.get(later)->s, "c");
  EXPECT_EQ(later.path(), "texts/a.txt");
}

TEST(Assets, EventsReachMessagesThroughTheApp) {
  app::App a;
  init_asset<Text>(a);
  const Handle<Text> h = a.world().resource<Assets<Text>>().add(Text{"x"});
  std::vector<Kind> seen;
  a.add_systems(app::Update, [&seen](ecs::MessageReader<AssetEvent<Text>> r) {
    for (const auto& e : r.read()) seen.push_back(e.kind);
  });
  a.update();
  EXPECT_EQ(seen, (std::vector<Kind>{Kind::Added}));
  (void)h;
}
