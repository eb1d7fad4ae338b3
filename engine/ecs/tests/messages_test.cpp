#include <gtest/gtest.h>

#include <vector>

#include "engine/ecs/ecs.hpp"

using namespace engine::ecs;

namespace {
std::vector<int> drain(Messages<int>& m, MessageCursor& c) {
  std::vector<int> out;
  for (int v : m.read(c)) out.push_back(v);
  return out;
}
}  // namespace

TEST(Messages, EachReaderSeesEachMessageOnceInOrder) {
  Messages<int> m;
  MessageCursor early, late;
  m.write(1);
  m.write(2);
  EXPECT_EQ(drain(m, early), (std::vector<int>{1, 2}));
  m.write(3);
  EXPECT_EQ(drain(m, early), (std::vector<int>{3}));
  EXPECT_EQ(drain(m, late), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(drain(m, early).empty());
}

TEST(Messages, LiveTwoUpdates) {
  Messages<int> m;
  m.write(1);
  m.update();
  m.write(2);
  MessageCursor c;
  EXPECT_EQ(drain(m, c), (std::vector<int>{1, 2}));
  m.update();  // 1 retires, 2 stays one more update
  MessageCursor d;
  EXPECT_EQ(drain(m, d), (std::vector<int>{2}));
  m.update();
  MessageCursor e;
  EXPECT_TRUE(drain(m, e).empty());
}

TEST(Messages, MarkReadAndClear) {
  Messages<int> m;
  MessageCursor c;
  m.write(1);
  m.mark_read(c);
  EXPECT_EQ(m.unread(c), 0u);
  m.write(2);
  m.clear();
  EXPECT_EQ(m.unread(c), 0u);
  m.write(3);
  EXPECT_EQ(drain(m, c), (std::vector<int>{3}));
}

TEST(Messages, RegistrationIsIdempotentAndKeepsWhatItHolds) {
  World w;
  w.register_message<int>().write(4);
  w.register_message<int>();
  MessageCursor c;
  EXPECT_EQ(drain(*w.messages<int>(), c), (std::vector<int>{4}));
}
