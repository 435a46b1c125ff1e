// Message queues: order, capacity and timed waits, cursors and removals.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tidings.h"

namespace {

int released = 0;
void CountRelease(void*) { ++released; }
int IsEven(void* item, void*) { return (reinterpret_cast<intptr_t>(item) % 2) == 0; }
void* Item(intptr_t n) { return reinterpret_cast<void*>(n); }

TEST(TidingsQueue, FirstInFirstOut) {
  mq_t* q = mq_new(0, nullptr);
  ASSERT_NE(q, nullptr);
  for (intptr_t i = 1; i <= 5; ++i) ASSERT_EQ(mq_enqueue(q, Item(i), 0, 0), 0);
  EXPECT_EQ(mq_size(q), 5);
  for (intptr_t i = 1; i <= 5; ++i) EXPECT_EQ(mq_dequeue(q, 0), Item(i));
  EXPECT_EQ(mq_dequeue(q, 0), nullptr);
  mq_delete(q);
}

TEST(TidingsQueue, BadArguments) {
  EXPECT_EQ(mq_new(-1, nullptr), nullptr);
  mq_t* q = mq_new(1, nullptr);
  EXPECT_EQ(mq_enqueue(nullptr, Item(1), 0, 0), -1);
  EXPECT_EQ(mq_enqueue(q, nullptr, 0, 0), -1);
  EXPECT_EQ(mq_enqueue(q, Item(1), 7, 0), -1);
  EXPECT_EQ(mq_size(q), 0);
  mq_delete(q);
}

// A full queue refuses after the wait and leaves the item with the caller; room
// made during the wait lets the item in.
TEST(TidingsQueue, CapacityBoundsEnqueue) {
  mq_t* q = mq_new(2, nullptr);
  ASSERT_EQ(mq_enqueue(q, Item(1), 0, 0), 0);
  ASSERT_EQ(mq_enqueue(q, Item(2), 0, 0), 0);
  EXPECT_EQ(mq_enqueue(q, Item(3), 0, 0), 1);
  EXPECT_EQ(mq_enqueue(q, Item(3), 0, 50), 1);
  EXPECT_EQ(mq_size(q), 2);

  std::thread taker([q] { EXPECT_EQ(mq_dequeue(q, 5000), Item(1)); });
  EXPECT_EQ(mq_enqueue(q, Item(3), 0, 10000), 0);
  taker.join();
  EXPECT_EQ(mq_dequeue(q, 0), Item(2));
  EXPECT_EQ(mq_dequeue(q, 0), Item(3));
  mq_delete(q);
}

TEST(TidingsQueue, DequeueWaitsForAnItem) {
  mq_t* q = mq_new(0, nullptr);
  EXPECT_EQ(mq_dequeue(q, 20), nullptr);
  std::thread giver([q] { EXPECT_EQ(mq_enqueue(q, Item(9), 0, 0), 0); });
  EXPECT_EQ(mq_dequeue(q, 10000), Item(9));
  giver.join();
  mq_delete(q);
}

// Many writers against one reader on a small queue: nothing lost, nothing doubled.
TEST(TidingsQueue, ManyWritersOneReader) {
  mq_t* q = mq_new(4, nullptr);
  constexpr int kWriters = 4, kEach = 500;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w)
    writers.emplace_back([q, w] {
      for (int i = 0; i < kEach; ++i)
        while (mq_enqueue(q, Item(1 + w * kEach + i), 0, 100) != 0) {
        }
    });
  std::vector<int> seen(kWriters * kEach + 1, 0);
  for (int n = 0; n < kWriters * kEach; ++n) {
    void* item = mq_dequeue(q, 10000);
    ASSERT_NE(item, nullptr);
    ++seen[reinterpret_cast<intptr_t>(item)];
  }
  for (auto& t : writers) t.join();
  for (int i = 1; i <= kWriters * kEach; ++i) ASSERT_EQ(seen[i], 1) << i;
  mq_delete(q);
}

TEST(TidingsQueue, DeleteAndExtirpateRelease) {
  released = 0;
  mq_t* q = mq_new(0, CountRelease);
  for (intptr_t i = 1; i <= 6; ++i) mq_enqueue(q, Item(i), 0, 0);
  EXPECT_EQ(mq_extirpate(q, IsEven, nullptr), 3);
  EXPECT_EQ(released, 3);
  EXPECT_EQ(mq_size(q), 3);
  EXPECT_EQ(mq_dequeue(q, 0), Item(1));  // taken entries are the caller's
  mq_delete(q);
  EXPECT_EQ(released, 5);
}

// A cursor walks matching entries in order and is not disturbed when the entry it
// stands on is removed or new entries arrive.
TEST(TidingsQueue, CursorSurvivesRemoval) {
  mq_t* q = mq_new(0, nullptr);
  for (intptr_t i = 1; i <= 6; ++i) mq_enqueue(q, Item(i), 0, 0);
  mq_cursor_t* c = mq_cursor(q);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(mq_search(q, c, IsEven, nullptr), Item(2));
  intptr_t two = 2;
  auto is = [](void* item, void* arg) { return int(item == Item(*static_cast<intptr_t*>(arg))); };
  EXPECT_EQ(mq_extirpate(q, is, &two), 1);
  mq_enqueue(q, Item(8), 0, 0);
  EXPECT_EQ(mq_search(q, c, IsEven, nullptr), Item(4));
  EXPECT_EQ(mq_search(q, c, IsEven, nullptr), Item(6));
  EXPECT_EQ(mq_search(q, c, IsEven, nullptr), Item(8));
  EXPECT_EQ(mq_search(q, c, IsEven, nullptr), nullptr);
  free(c);
  mq_delete(q);
}

}  // namespace
