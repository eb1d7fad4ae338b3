#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/ecs/world.hpp"

using engine::ecs::Entity;
using engine::ecs::World;

TEST(Entity, BitsRoundTripAndPlaceholder) {
  struct Case {
    Entity e;
    std::uint64_t bits;
  };
  const Case cases[] = {
      {Entity{0, 0}, 0x00000000FFFFFFFFull},
      {Entity{12, 0}, 0x00000000FFFFFFF3ull},
      {Entity{5, 3}, 0x00000003FFFFFFFAull},
      {Entity::PLACEHOLDER, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e.to_bits(), c.bits) << c.e.to_string();
    EXPECT_EQ(Entity::from_bits(c.bits), c.e);
  }
  // Any value with a zero low half is the placeholder, whatever the high half says.
  EXPECT_TRUE(Entity::from_bits(0xDEADBEEF00000000ull).is_placeholder());
  EXPECT_EQ(Entity(12, 0).to_string(), "12v0");
  EXPECT_EQ(fmt::format("{}", Entity(7, 2)), "7v2");
}

TEST(Entity, TotalOrderIsIndexThenGeneration) {
  std::vector<Entity> v{{3, 1}, {1, 9}, {3, 0}, {2, 0}, Entity::PLACEHOLDER};
  std::sort(v.begin(), v.end());
  const std::vector<Entity> want{{1, 9}, {2, 0}, {3, 0}, {3, 1}, Entity::PLACEHOLDER};
  EXPECT_EQ(v, want);
}

TEST(Entity, RecycledRowIsADifferentEntity) {
  World w;
  const Entity a = w.spawn_empty();
  ASSERT_TRUE(w.despawn(a));
  const Entity b = w.spawn_empty();
  EXPECT_EQ(a.index, b.index);
  EXPECT_NE(a, b);
  EXPECT_FALSE(w.exists(a));
  EXPECT_TRUE(w.exists(b));
  EXPECT_FALSE(w.exists(Entity::PLACEHOLDER));
  EXPECT_FALSE(w.despawn(a));
}

TEST(Entity, ReservedIdBecomesLiveOnFlush) {
  World w;
  const Entity r = w.reserve_entity();
  EXPECT_FALSE(w.exists(r));
  w.flush_reserved();
  EXPECT_TRUE(w.exists(r));
  EXPECT_EQ(w.entity_count(), 1u);
}
