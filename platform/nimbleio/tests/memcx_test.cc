/*
 * Checks the memory contexts, the mutex and the C view of the public header. Contexts form a tree
 * in which deleting a node takes its descendants along, so the tests release strings and blocks
 * through a context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "nimbleio.h"

extern "C" int nimbleio_header_c_check(void);

TEST(NimbleioMemCx, AllocationsAreZeroedAndCopiesEqual) {
  MemCx* root = MemCx_New(nullptr);
  ASSERT_NE(root, nullptr);
  auto* p = static_cast<unsigned char*>(MemCx_Alloc(root, 64));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(p[i], 0) << i;
  char* s = MemCx_Strdup(root, "enp");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "enp");
  // A null string is passed through as null, not copied as an empty one.
  EXPECT_EQ(MemCx_Strdup(root, nullptr), nullptr);
  MemCx_Delete(root);
}

// A child deleted on its own leaves the parent usable; the rest go with the parent.
TEST(NimbleioMemCx, ChildrenGoWithTheirParent) {
  MemCx* root = MemCx_New(nullptr);
  MemCx* a = MemCx_New(root);
  MemCx* b = MemCx_New(root);
  MemCx* grandchild = MemCx_New(b);
  ASSERT_TRUE(a && b && grandchild);
  ASSERT_NE(MemCx_Alloc(grandchild, 10), nullptr);
  MemCx_Delete(a);
  ASSERT_NE(MemCx_Alloc(root, 10), nullptr);
  MemCx_Delete(root);
}

TEST(NimbleioMemCx, ChildrenMadeFromManyThreads) {
  MemCx* root = MemCx_New(nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) {
    threads.emplace_back([root] {
      for (int i = 0; i < 200; i++) {
        MemCx* c = MemCx_New(root);
        MemCx_Strdup(c, "connection");
        // Odd rounds delete their child while other threads add theirs to the same root; the 100
        // even ones per thread, 800 in all, are left for the root's delete.
        if (i % 2) MemCx_Delete(c);
      }
    });
  }
  for (auto& t : threads) t.join();
  MemCx_Delete(root);
}

TEST(NimbleioMutex, ExcludesOtherThreads) {
  GMutex* m = GMutex_New();
  ASSERT_NE(m, nullptr);
  // Deliberately not atomic: only the mutex keeps the 4 * 10000 increments from being lost.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; i++) {
        GMutex_Lock(m);
        counter++;
        GMutex_Unlock(m);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  GMutex_Delete(m);
}

TEST(NimbleioHeader, CompilesAsC) {
  // The left side was measured by a C compiler, the right side by C++.
  EXPECT_EQ(nimbleio_header_c_check(), (int)sizeof(void (*)(void*)));
}
