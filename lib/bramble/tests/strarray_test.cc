/*
 * Checks that a string array owns copies of its texts, keeps positions stable and reports a bad
 * index by -1 or null. Each test builds its own array, and strarray_free_and_destroy releases it
 * through the address of the pointer, which is left null.
 */
#include "strarray.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(StrarrayTest, StoresCopies) {
  array_t* a = strarray_new();
  char text[] = "one";
  EXPECT_EQ(strarray_append(a, text), 0);
  // Changing the caller's buffer after the append must not reach the stored text.
  text[0] = 'X';
  EXPECT_STREQ(strarray_elementat(a, 0), "one");
  EXPECT_EQ(strarray_append(a, "three"), 1);
  EXPECT_EQ(strarray_insert(a, 1, "two"), 1);
  // The array holds 3 entries here, so index 9 is refused and nothing moves.
  EXPECT_EQ(strarray_insert(a, 9, "no"), -1);
  EXPECT_STREQ(strarray_elementat(a, 1), "two");
  EXPECT_STREQ(strarray_elementat(a, 2), "three");
  EXPECT_EQ(strarray_elementat(a, 3), nullptr);
  EXPECT_EQ(strarray_modifyat(a, 2, "THREE"), 0);
  EXPECT_STREQ(strarray_elementat(a, 2), "THREE");
  EXPECT_EQ(strarray_modifyat(a, 3, "x"), -1);
  strarray_free_and_destroy(&a);
  EXPECT_EQ(a, nullptr);
}

TEST(StrarrayTest, IndexofWithAndWithoutCase) {
  array_t* a = strarray_new();
  strarray_append(a, "Alpha");
  strarray_append(a, "beta");
  strarray_append(a, "alpha");
  // With a last argument of 0 case matters, so "Alpha" is passed over and index 2 is found; with 1
  // it is ignored and index 0 matches first.
  EXPECT_EQ(strarray_indexof(a, "alpha", 0), 2);
  EXPECT_EQ(strarray_indexof(a, "alpha", 1), 0);
  EXPECT_EQ(strarray_indexof(a, "gamma", 1), -1);
  EXPECT_EQ(strarray_indexof(nullptr, "x", 0), -1);
  strarray_free_and_destroy(&a);
}

TEST(StrarrayTest, DupIsIndependent) {
  array_t* a = strarray_new();
  strarray_append(a, "x");
  strarray_append(a, "y");
  array_t* b = strarray_dup(a);
  ASSERT_NE(b, nullptr);
  strarray_modifyat(a, 0, "changed");
  EXPECT_STREQ(strarray_elementat(b, 0), "x");
  EXPECT_STREQ(strarray_elementat(b, 1), "y");
  // Equal texts at different addresses: each array can be freed without touching the other.
  EXPECT_NE(strarray_elementat(b, 1), strarray_elementat(a, 1));
  strarray_free_and_destroy(&a);
  strarray_free_and_destroy(&b);
  EXPECT_EQ(strarray_dup(nullptr), nullptr);
  strarray_free_and_destroy(nullptr);
}

// A list kept index for index with a table holds a NULL entry where a row has no
// value; refusing NULL would shift every later entry onto the wrong row.
TEST(StrarrayTest, NullTextKeepsItsSlot) {
  array_t* a = strarray_new();
  EXPECT_EQ(strarray_append(a, "first"), 0);
  EXPECT_EQ(strarray_append(a, nullptr), 1);
  EXPECT_EQ(strarray_append(a, "third"), 2);
  // Inserting null in front shifts the rest by one, putting "first" at 1, the older null at 2 and
  // "third" at 3.
  EXPECT_EQ(strarray_insert(a, 0, nullptr), 0);
  ASSERT_EQ(array_count(a), 4u);
  EXPECT_EQ(strarray_elementat(a, 0), nullptr);
  EXPECT_STREQ(strarray_elementat(a, 1), "first");
  EXPECT_EQ(strarray_elementat(a, 2), nullptr);
  EXPECT_STREQ(strarray_elementat(a, 3), "third");
  // The search has to step over both null entries without comparing them.
  EXPECT_EQ(strarray_indexof(a, "third", 0), 3);

  array_t* b = strarray_dup(a);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(array_count(b), 4u);
  EXPECT_EQ(strarray_elementat(b, 2), nullptr);
  EXPECT_STREQ(strarray_elementat(b, 3), "third");
  strarray_free_and_destroy(&a);
  strarray_free_and_destroy(&b);
}

}  // namespace
