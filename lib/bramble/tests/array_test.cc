#include "array.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int CompareStrings(const void* a, const void* b) {
  return std::strcmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

int CompareInts(const void* a, const void* b) {
  int x = **static_cast<int* const*>(a);
  int y = **static_cast<int* const*>(b);
  return x - y;
}

int MatchString(const void* key, const void* element) {
  return std::strcmp(static_cast<const char*>(key), static_cast<const char*>(element));
}

std::vector<std::string> Strings(const array_t* a) {
  std::vector<std::string> out;
  for (unsigned int i = 0; i < array_count(a); ++i)
    out.emplace_back(static_cast<const char*>(array_elementat(a, i)));
  return out;
}

struct ArrayHolder {
  array_t* a = array_new();
  ~ArrayHolder() { array_delete(a); }
};

char kA[] = "a", kB[] = "b", kC[] = "c", kD[] = "d";

TEST(ArrayTest, NewArrayIsEmptyWithFlagSet) {
  ArrayHolder h;
  ASSERT_NE(h.a, nullptr);
  EXPECT_EQ(h.a->elements, nullptr);
  EXPECT_EQ(h.a->count, 0u);
  EXPECT_EQ(h.a->capacity, 0u);
  EXPECT_EQ(h.a->sortmode, 0);
  EXPECT_EQ(h.a->flag, 1);
  EXPECT_EQ(array_empty(h.a), 1);
  EXPECT_EQ(array_first_element(h.a), nullptr);
  EXPECT_EQ(array_last_element(h.a), nullptr);
  EXPECT_EQ(array_pop(h.a), nullptr);
}

TEST(ArrayTest, NullArrayIsAccepted) {
  EXPECT_EQ(array_count(nullptr), 0u);
  EXPECT_EQ(array_empty(nullptr), 1);
  EXPECT_EQ(array_elementat(nullptr, 0), nullptr);
  EXPECT_EQ(array_indexof(nullptr, kA), -1);
  EXPECT_EQ(array_contains(nullptr, kA), 0);
  EXPECT_EQ(array_locate(nullptr, "a", MatchString), -1);
  EXPECT_EQ(array_dup(nullptr), nullptr);
  EXPECT_EQ(array_bsearch(nullptr, kA, CompareStrings), nullptr);
  array_t* none = nullptr;
  array_free_and_destroy(&none);
  array_free_and_destroy(nullptr);
  array_delete(nullptr);
  array_delete_all(nullptr, free);
  array_removeall(nullptr);
  array_qsort(nullptr, nullptr);
  array_iterator it;
  EXPECT_EQ(array_findfirst(nullptr, &it), 0);
  ArrayHolder h;
  EXPECT_EQ(array_findfirst(h.a, nullptr), 0);
}

TEST(ArrayTest, GrowsByEightSlots) {
  ArrayHolder h;
  array_append(h.a, kA);
  EXPECT_EQ(h.a->capacity, 8u);
  for (int i = 1; i < 8; ++i) array_append(h.a, kA);
  EXPECT_EQ(h.a->count, 8u);
  EXPECT_EQ(h.a->capacity, 8u);
  array_append(h.a, kB);
  EXPECT_EQ(h.a->capacity, 16u);
  EXPECT_EQ(h.a->count, 9u);
  EXPECT_EQ(array_last_element(h.a), kB);
}

TEST(ArrayTest, InsertAtEveryPositionWhenFullKeepsOrder) {
  // Each insertion is made into a full vector, so the copy around the insertion point
  // is exercised at the front, the middle and the end.
  struct Case {
    const char* name;
    unsigned int index;
    std::vector<std::string> expect;
  };
  const Case cases[] = {
      {"front", 0, {"x", "0", "1", "2", "3", "4", "5", "6", "7"}},
      {"middle", 3, {"0", "1", "2", "x", "3", "4", "5", "6", "7"}},
      {"end", 8, {"0", "1", "2", "3", "4", "5", "6", "7", "x"}},
  };
  static char digits[8][2] = {"0", "1", "2", "3", "4", "5", "6", "7"};
  static char x[] = "x";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayHolder h;
    for (auto& d : digits) array_append(h.a, d);
    ASSERT_EQ(h.a->capacity, h.a->count);
    array_insert(h.a, c.index, x);
    EXPECT_EQ(Strings(h.a), c.expect);
  }
}

TEST(ArrayTest, InsertBeyondCountDoesNothing) {
  ArrayHolder h;
  array_append(h.a, kA);
  array_insert(h.a, 2, kB);
  EXPECT_EQ(array_count(h.a), 1u);
  array_insert(h.a, 1, kB);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"a", "b"}));
}

TEST(ArrayTest, ElementAtOutOfRange) {
  ArrayHolder h;
  array_append(h.a, kA);
  array_append(h.a, kB);
  EXPECT_EQ(array_elementat(h.a, 1), kB);
  EXPECT_EQ(array_elementat(h.a, 2), nullptr);
  EXPECT_EQ(array_elementat(h.a, 100), nullptr);
  EXPECT_EQ(array_elementat(h.a, static_cast<unsigned int>(-1)), nullptr);
}

TEST(ArrayTest, SearchByPointerAndByMatch) {
  ArrayHolder h;
  char other_a[] = "a";
  array_append(h.a, kA);
  array_append(h.a, kB);
  array_append(h.a, kA);
  EXPECT_EQ(array_indexof(h.a, kA), 0);
  EXPECT_EQ(array_indexof(h.a, kB), 1);
  EXPECT_EQ(array_indexof(h.a, other_a), -1);  // equal text, other pointer
  EXPECT_EQ(array_contains(h.a, kB), 1);
  EXPECT_EQ(array_contains(h.a, kC), 0);
  EXPECT_EQ(array_locate(h.a, "b", MatchString), 1);
  EXPECT_EQ(array_locate(h.a, "z", MatchString), -1);
  ArrayHolder empty;
  EXPECT_EQ(array_locate(empty.a, "a", MatchString), -1);
}

TEST(ArrayTest, RemoveAndPop) {
  ArrayHolder h;
  for (char* s : {kA, kB, kC, kB}) array_append(h.a, s);
  array_remove(h.a, kB);  // first one only
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"a", "c", "b"}));
  array_remove(h.a, kD);
  EXPECT_EQ(array_count(h.a), 3u);
  array_removeat(h.a, 3);
  EXPECT_EQ(array_count(h.a), 3u);
  array_removeat(h.a, 0);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(array_pop(h.a), kB);
  EXPECT_EQ(array_pop(h.a), kC);
  EXPECT_EQ(array_pop(h.a), nullptr);
}

TEST(ArrayTest, ModifyAtReplacesInPlace) {
  ArrayHolder h;
  for (char* s : {kA, kB, kC}) array_append(h.a, s);
  array_modifyat(h.a, kD, 1);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"a", "d", "c"}));
  array_modifyat(h.a, kD, 2);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"a", "d", "d"}));
  for (unsigned int index : {3u, 4u, static_cast<unsigned int>(-1)}) {
    SCOPED_TRACE(index);
    array_modifyat(h.a, kB, index);
    EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"a", "d", "d"}));
  }
}

TEST(ArrayTest, SortModeKeepsStringsSorted) {
  ArrayHolder h;
  array_setsortmode(h.a, 1);
  array_setsortfunc(h.a, CompareStrings);
  for (char* s : {kB, kA, kC}) array_append(h.a, s);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"a", "b", "c"}));
  array_insert(h.a, 0, kD);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST(ArrayTest, SortModeModifyAtRemovesWhatSortsToTheIndex) {
  // Inserting "d" after index 0 re-sorts to a b c d; the element then at index 0 is "a".
  ArrayHolder h;
  array_setsortmode(h.a, 1);
  array_setsortfunc(h.a, CompareStrings);
  for (char* s : {kA, kB, kC}) array_append(h.a, s);
  array_modifyat(h.a, kD, 0);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"b", "c", "d"}));
}

TEST(ArrayTest, SortModeResortsAfterRemoval) {
  int v[4] = {3, 1, 2, 0};
  ArrayHolder h;
  for (int& x : v) array_append(h.a, &x);
  array_setsortfunc(h.a, CompareInts);
  array_setsortmode(h.a, 1);
  // Not sorted yet: sort mode takes effect at the next change.
  EXPECT_EQ(array_first_element(h.a), &v[0]);
  array_remove(h.a, &v[3]);
  EXPECT_EQ(array_elementat(h.a, 0), &v[1]);
  EXPECT_EQ(array_elementat(h.a, 1), &v[2]);
  EXPECT_EQ(array_elementat(h.a, 2), &v[0]);
}

TEST(ArrayTest, QsortAndBsearchChooseTheirComparator) {
  int v[5] = {5, 3, 9, 1, 7};
  ArrayHolder h;
  for (int& x : v) array_append(h.a, &x);
  array_qsort(h.a, CompareInts);
  std::vector<int> sorted;
  for (unsigned int i = 0; i < array_count(h.a); ++i)
    sorted.push_back(*static_cast<int*>(array_elementat(h.a, i)));
  EXPECT_EQ(sorted, (std::vector<int>{1, 3, 5, 7, 9}));

  int seven = 7, four = 4;
  int* key = &seven;
  void** slot = array_bsearch(h.a, &key, CompareInts);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, &v[4]);
  key = &four;
  EXPECT_EQ(array_bsearch(h.a, &key, CompareInts), nullptr);

  // Without a comparator the array's own compare function is used...
  array_setsortfunc(h.a, CompareInts);
  key = &seven;
  EXPECT_NE(array_bsearch(h.a, &key, nullptr), nullptr);

  // ...and without either, pointer order.
  array_setsortfunc(h.a, nullptr);
  array_qsort(h.a, nullptr);
  for (unsigned int i = 1; i < array_count(h.a); ++i)
    EXPECT_LT(array_elementat(h.a, i - 1), array_elementat(h.a, i));
  void* wanted = &v[2];
  slot = array_bsearch(h.a, &wanted, nullptr);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(*slot, &v[2]);
  ArrayHolder empty;
  EXPECT_EQ(array_bsearch(empty.a, &wanted, nullptr), nullptr);
}

TEST(ArrayTest, AppendUniqueString) {
  ArrayHolder h;
  char dup_a[] = "a";
  EXPECT_EQ(array_append_unique_string(h.a, kA), 1);
  EXPECT_EQ(array_append_unique_string(h.a, kB), 1);
  EXPECT_EQ(array_append_unique_string(h.a, dup_a), 0);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(array_elementat(h.a, 0), kA);
}

TEST(ArrayTest, DupCopiesPointersNotMode) {
  ArrayHolder h;
  EXPECT_EQ(array_dup(h.a), nullptr);  // no vector yet
  array_setsortmode(h.a, 1);
  for (char* s : {kB, kA}) array_append(h.a, s);
  array_t* copy = array_dup(h.a);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->sortmode, 0);
  ASSERT_EQ(array_count(copy), 2u);
  EXPECT_EQ(array_elementat(copy, 0), array_elementat(h.a, 0));
  EXPECT_EQ(array_elementat(copy, 1), array_elementat(h.a, 1));
  array_append(copy, kC);
  EXPECT_EQ(array_count(h.a), 2u);
  array_delete(copy);
}

TEST(ArrayTest, IterationReportsOneNullStepAfterTheEnd) {
  struct Case {
    const char* name;
    std::vector<char*> elements;
  };
  const Case cases[] = {{"empty", {}}, {"two", {kA, kB}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ArrayHolder h;
    for (char* e : c.elements) array_append(h.a, e);
    std::vector<void*> seen;
    array_iterator it;
    for (int more = array_findfirst(h.a, &it); more; more = array_findnext(h.a, &it))
      seen.push_back(it.element);
    // Every element, then one NULL step (for an empty array, the first step itself).
    std::vector<void*> expect(c.elements.begin(), c.elements.end());
    expect.push_back(nullptr);
    EXPECT_EQ(seen, expect);
  }
}

TEST(ArrayTest, FreeKeepsVectorDeleteFreesIt) {
  // Run under a leak checker or ASan, these show which call releases what.
  array_t* a = array_new();
  array_append(a, kA);
  void** vector = a->elements;
  array_free(a);
  vector[0] = kB;  // still ours to use and release
  std::free(vector);

  char* owned = static_cast<char*>(std::malloc(4));
  array_t* b = array_new();
  array_append(b, owned);
  array_delete(b);  // element survives
  owned[0] = 'x';
  std::free(owned);
}

TEST(ArrayTest, DestroyFreesElementsAndClearsVariable) {
  array_t* a = array_new();
  for (int i = 0; i < 10; ++i) array_append(a, std::malloc(16));
  array_free_and_destroy(&a);
  EXPECT_EQ(a, nullptr);
}

TEST(ArrayTest, DeleteAllCallsFreeFunctionInOrder) {
  static std::vector<int>* order;
  std::vector<int> seen;
  order = &seen;
  int v[3] = {1, 2, 3};
  array_t* a = array_new();
  for (int& x : v) array_append(a, &x);
  array_delete_all(a, [](void* p) { order->push_back(*static_cast<int*>(p)); });
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(ArrayTest, RemoveAllAndClear) {
  ArrayHolder h;
  for (char* s : {kA, kB}) array_append(h.a, s);
  array_clear(h.a);
  EXPECT_EQ(array_count(h.a), 0u);
  EXPECT_NE(h.a->elements, nullptr);
  EXPECT_EQ(h.a->capacity, 8u);
  array_append(h.a, kC);
  array_removeall(h.a);
  EXPECT_EQ(h.a->elements, nullptr);
  EXPECT_EQ(h.a->count, 0u);
  EXPECT_EQ(h.a->capacity, 0u);
  array_append(h.a, kD);
  EXPECT_EQ(Strings(h.a), (std::vector<std::string>{"d"}));
}

}  // namespace
