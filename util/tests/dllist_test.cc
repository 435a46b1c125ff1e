/*
 * Exercises a doubly linked list of void pointers that carries an element count and one cursor,
 * whose place is the number in position. A test builds a list, often through ListOf, puts the
 * cursor somewhere, makes a change, then reads the chain back with Items and the cursor with
 * AtCursor. Elements are numbered from 0; -1 is before the first and, in a list with elements, the
 * count is past the last. Lists of string literals must never have their objects freed, while the
 * tests about freeing use strdup copies and count calls in g_freed.
 */
#include "dllist.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// The objects of a list from the first to the last, and back again, which must agree.
std::vector<std::string> Items(DLList* list) {
  std::vector<std::string> forward;
  for (DLLink* l = list->first; l != nullptr; l = l->next)
    forward.push_back(l->object ? static_cast<const char*>(l->object) : "NULL");
  // Inserting at the front undoes the backward walk, so a broken prev or last link shows as a
  // difference from the forward order. The count is a field of its own and could drift from the
  // chain, hence the third check.
  std::vector<std::string> backward;
  for (DLLink* l = list->last; l != nullptr; l = l->prev)
    backward.insert(backward.begin(), l->object ? static_cast<const char*>(l->object) : "NULL");
  EXPECT_EQ(forward, backward);
  EXPECT_EQ(static_cast<int>(forward.size()), list->count);
  return forward;
}

// Status 0 means the cursor stands on an element. The element's object must then be a real string,
// since a std::string cannot be built from a null pointer.
std::string AtCursor(DLList* list) {
  int status = -1;
  void* object = DLL_Get(list, &status);
  return status == 0 ? static_cast<const char*>(object) : "<none>";
}

// The list keeps pointers to the literals, and the casts are there because the list takes plain
// void pointers. The caller ends the list with DLL_Free and must not let a free function reach
// these objects.
DLList* ListOf(std::initializer_list<const char*> items) {
  DLList* list = DLL_Create();
  for (const char* s : items) EXPECT_EQ(DLL_Append(list, const_cast<char*>(s)), 0);
  return list;
}

// Shared by the tests of this file, so a test sets it to 0 before it starts counting.
int g_freed = 0;
void CountFree(void* object) {
  g_freed++;
  free(object);
}

TEST(DllistTest, CreateAndFreeTrackTheLiveCount) {
  // The total covers the whole process, so the test compares against the value at its start
  // instead of a fixed number.
  int before = DLL_GetTotalCount();
  DLList* a = DLL_Create();
  DLList* b = DLL_Create();
  EXPECT_EQ(DLL_GetTotalCount(), before + 2);
  EXPECT_EQ(a->position, -1);
  EXPECT_EQ(DLL_Free(a), 0);
  EXPECT_EQ(DLL_FreeAll(b, free), 0);
  EXPECT_EQ(DLL_GetTotalCount(), before);
  EXPECT_EQ(DLL_Free(nullptr), 1);
}

// A new element goes in front of the one under the cursor, and the cursor ends up on the new one.
// With the cursor on 1, a b c becomes a x b c and the cursor stays 1. Position 99 is cut back to
// 3, so x is appended, but before the first element the insertion is refused with 1.
TEST(DllistTest, InsertAtTheCursor) {
  struct Row {
    const char* name;
    int position;  // where the cursor is put before inserting x into a, b, c
    int result;
    std::vector<std::string> items;
    int cursor;
  } rows[] = {
      {"on the second element", 1, 0, {"a", "x", "b", "c"}, 1},
      {"on the first element", 0, 0, {"x", "a", "b", "c"}, 0},
      {"after the last", 3, 0, {"a", "b", "c", "x"}, 3},
      {"far beyond the end", 99, 0, {"a", "b", "c", "x"}, 3},
      {"before the first", -1, 1, {"a", "b", "c"}, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DLList* list = ListOf({"a", "b", "c"});
    DLL_SetToPosition(list, row.position);
    EXPECT_EQ(DLL_Insert(list, const_cast<char*>("x")), row.result);
    EXPECT_EQ(Items(list), row.items);
    EXPECT_EQ(list->position, row.cursor);
    if (row.result == 0) {
      EXPECT_EQ(AtCursor(list), "x");
    }
    DLL_Free(list);
  }
}

// An empty list accepts an insertion although its cursor is at -1, which a filled list refuses.
// The steps give "only", then p only, then p only z; inserting at position 2 puts m before z. A
// negative position is refused with 1 and changes nothing.
TEST(DllistTest, InsertIntoAnEmptyListAndAtPositions) {
  DLList* list = DLL_Create();
  EXPECT_EQ(DLL_Insert(list, const_cast<char*>("only")), 0);
  EXPECT_EQ(list->position, 0);
  EXPECT_EQ(DLL_Prepend(list, const_cast<char*>("p")), 0);
  EXPECT_EQ(DLL_Append(list, const_cast<char*>("z")), 0);
  EXPECT_EQ(DLL_InsertPos(list, 2, const_cast<char*>("m")), 0);
  EXPECT_EQ(DLL_InsertPos(list, -5, const_cast<char*>("no")), 1);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"p", "only", "m", "z"}));
  EXPECT_EQ(DLL_Insert(nullptr, nullptr), 1);
  DLL_Free(list);
}

TEST(DllistTest, MovingTheCursor) {
  DLList* list = ListOf({"a", "b", "c"});
  int status = -1;
  DLL_SetToBeginningOfList(list);
  EXPECT_TRUE(DLL_BeginningOfList(list));
  // DLL_GetNext moves first and reads afterwards, so a full walk has to start before the first
  // element, not on it.
  EXPECT_STREQ(static_cast<char*>(DLL_GetNext(list, &status)), "a");
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(DLL_FirstOfList(list));
  EXPECT_STREQ(static_cast<char*>(DLL_GetNext(list, &status)), "b");
  EXPECT_STREQ(static_cast<char*>(DLL_GetNext(list, &status)), "c");
  EXPECT_TRUE(DLL_LastOfList(list));
  // Stepping off the end still moves the cursor, to 3, which is why the DLL_GetPrev below comes
  // back to "c" and not to "b".
  EXPECT_EQ(DLL_GetNext(list, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(DLL_EndOfList(list));
  EXPECT_STREQ(static_cast<char*>(DLL_GetPrev(list, &status)), "c");
  EXPECT_EQ(status, 0);
  DLL_SetToFirstOfList(list);
  EXPECT_EQ(DLL_GetPrev(list, &status), nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(list->position, -1);

  // Every position reached from every other one.
  for (int from = -1; from <= 3; from++)
    for (int to = 0; to < 3; to++) {
      // Starts at -1 and 3 cover both places outside the elements, so with three targets there are
      // 15 moves. DLL_GetPos takes the cursor along to the element it returns.
      DLL_SetToPosition(list, from);
      EXPECT_EQ(std::string(static_cast<char*>(DLL_GetPos(list, to, &status))),
                std::string(1, static_cast<char>('a' + to)));
      EXPECT_EQ(list->position, to);
    }
  DLL_SetToEndOfList(list);
  EXPECT_EQ(list->position, 3);
  EXPECT_EQ(DLL_Get(list, &status), nullptr);
  EXPECT_EQ(status, 1);
  DLL_Free(list);
}

// With no elements, before the first and past the last are the same place, so both tests hold at
// once. Being on the first or last element needs an element, so those are false and moving there
// returns 1.
TEST(DllistTest, PositionTestsOnAnEmptyList) {
  DLList* list = DLL_Create();
  EXPECT_TRUE(DLL_BeginningOfList(list));
  EXPECT_TRUE(DLL_EndOfList(list));
  EXPECT_TRUE(DLL_EmptyOrFirstOfList(list));
  EXPECT_TRUE(DLL_EmptyOrLastOfList(list));
  EXPECT_FALSE(DLL_FirstOfList(list));
  EXPECT_FALSE(DLL_LastOfList(list));
  EXPECT_EQ(DLL_SetToFirstOfList(list), 1);
  EXPECT_EQ(DLL_SetToLastOfList(list), 1);
  // A position past the end becomes -1 here, where a list of three would give 3.
  DLL_SetToPosition(list, 4);
  EXPECT_EQ(list->position, -1);
  int status = 0;
  EXPECT_EQ(DLL_GetNext(list, &status), nullptr);
  EXPECT_EQ(status, 1);
  DLL_Free(list);
}

// The cursor keeps its number and so lands on the successor: deleting b at 1 leaves it on c at 1.
// After the last element there is no successor, so it falls back from 2 to the new last one at 1.
TEST(DllistTest, DeleteMovesTheCursorOn) {
  struct Row {
    const char* name;
    int position;
    std::vector<std::string> items;
    int cursor;
    const char* at;
  } rows[] = {
      {"middle", 1, {"a", "c"}, 1, "c"},
      {"first", 0, {"b", "c"}, 0, "b"},
      {"last", 2, {"a", "b"}, 1, "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DLList* list = ListOf({"a", "b", "c"});
    DLL_SetToPosition(list, row.position);
    EXPECT_EQ(DLL_Delete(list), 0);
    EXPECT_EQ(Items(list), row.items);
    EXPECT_EQ(list->position, row.cursor);
    EXPECT_EQ(AtCursor(list), row.at);
    DLL_Free(list);
  }
  // With its only element gone the list is back at -1, and a further delete has nothing to remove
  // and returns 1.
  DLList* one = ListOf({"only"});
  EXPECT_EQ(DLL_Delete(one), 0);
  EXPECT_EQ(one->position, -1);
  EXPECT_EQ(one->count, 0);
  EXPECT_EQ(DLL_Delete(one), 1);
  DLL_Free(one);
}

// The cursor steps build on each other. Replacing frees the old "a" and deleting frees the new
// "A", which moves the cursor to "b". A null function given to DLL_DeleteAndFree overrides the
// list's own, so the test keeps the pointer b and frees it itself.
TEST(DllistTest, DeleteAndReplaceFreeWithTheListsFunction) {
  DLList* list = DLL_Create();
  DLL_SetStdFreeProc(list, CountFree);
  DLL_Append(list, strdup("a"));
  char* b = strdup("b");
  DLL_Append(list, b);
  g_freed = 0;
  DLL_SetToFirstOfList(list);
  EXPECT_EQ(DLL_Replace(list, strdup("A")), 0);
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(DLL_Delete(list), 0);
  EXPECT_EQ(g_freed, 2);
  EXPECT_EQ(DLL_DeleteAndFree(list, nullptr), 0);  // "b" is not freed
  EXPECT_EQ(g_freed, 2);
  free(b);
  DLL_SetToEndOfList(list);
  EXPECT_EQ(DLL_Replace(list, nullptr), 1);
  DLL_Free(list);
}

TEST(DllistTest, ClearingAndFreeingInSlices) {
  g_freed = 0;
  DLList* list = DLL_Create();
  for (int i = 0; i < 5; i++) DLL_Append(list, strdup("x"));
  int before = DLL_GetTotalCount();
  // Slices of 2 take the count from 5 to 3 to 1, and the third call finishes the job. DLL_FREED
  // tells the caller that the list itself is gone too, so the pointer must not be used again.
  EXPECT_EQ(DLL_SlowlyFreeAll(list, CountFree, 2), 0);
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(list->position, -1);
  EXPECT_EQ(DLL_SlowlyFreeAll(list, CountFree, 2), 0);
  EXPECT_EQ(DLL_SlowlyFreeAll(list, CountFree, 2), DLL_FREED);
  EXPECT_EQ(g_freed, 5);
  EXPECT_EQ(DLL_GetTotalCount(), before - 1);

  g_freed = 0;
  list = DLL_Create();
  for (int i = 0; i < 4; i++) DLL_Append(list, strdup("y"));
  DLL_Append(list, nullptr);
  // Five entries hold four strings, so this single removal and the full clear together add up to 4
  // frees. Clearing leaves an empty list that still has to be released.
  EXPECT_EQ(DLL_ClearNumEntries(list, CountFree, 1), 0);
  EXPECT_EQ(list->count, 4);
  EXPECT_EQ(list->first->prev, nullptr);
  EXPECT_EQ(DLL_ClearAll(list, CountFree), 0);
  EXPECT_EQ(g_freed, 4);  // the NULL object is skipped
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(list->last, nullptr);
  EXPECT_EQ(DLL_ClearAll(nullptr, CountFree), 1);
  DLL_Free(list);
}

int CompareStrings(const void* element, const void* object) {
  return strcmp(static_cast<const char*>(element), static_cast<const char*>(object));
}

TEST(DllistTest, SortedUniqueInsertion) {
  DLList* list = DLL_Create();
  // The list grows as m, c m, c m x, a c m x, a c m p x; the second "c" is then refused and leaves
  // it unchanged.
  const char* words[] = {"m", "c", "x", "a", "p", "c"};
  int results[] = {0, 0, 0, 0, 0, DLL_DUPLICATE};
  for (size_t i = 0; i < 6; i++)
    EXPECT_EQ(DLL_InsertSortUnique(list, const_cast<char*>(words[i]), CompareStrings, 1), results[i])
        << words[i];
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "c", "m", "p", "x"}));

  // Without unique the duplicate goes before the equal element.
  char dup[] = "m";
  EXPECT_EQ(DLL_InsertSortUnique(list, dup, CompareStrings, 0), 0);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "c", "m", "m", "p", "x"}));
  // Compares addresses, because the text cannot tell the two "m" elements apart. That is also why
  // dup is an array of its own and not another literal.
  EXPECT_EQ(list->first->next->next->object, dup);
  DLL_Free(list);
}

TEST(DllistTest, SortPosition) {
  DLList* list = ListOf({"b", "d", "f"});
  struct Row {
    const char* object;
    int position;
    int found;
  } rows[] = {{"a", 0, 0}, {"b", 0, 1}, {"c", 1, 0}, {"d", 1, 1},
              {"e", 2, 0}, {"f", 2, 1}, {"g", 3, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.object);
    // No row expects -9, so an output that is not written makes the row fail. For an absent object
    // the position is where it would go: "c" belongs before d, at 1, and "g" after the last, at 3.
    int position = -9, found = -9;
    EXPECT_EQ(DLL_GetSortPosition(list, const_cast<char*>(row.object), DLL_AlphaSort, &position,
                                  &found),
              0);
    EXPECT_EQ(position, row.position);
    EXPECT_EQ(found, row.found);
  }
  DLList* empty = DLL_Create();
  int position = 0, found = 1;
  DLL_GetSortPosition(empty, const_cast<char*>("a"), DLL_AlphaSort, &position, &found);
  // An empty list reports -1, not 0. Both variables start with other values than expected, to show
  // that they are written.
  EXPECT_EQ(position, -1);
  EXPECT_EQ(found, 0);
  DLL_Free(empty);
  DLL_Free(list);
}

TEST(DllistTest, ApplyFindsAndRestoresTheCursor) {
  DLList* list = ListOf({"a", "b", "c"});
  DLL_SetToPosition(list, 2);
  int status = -1;
  void* found = DLL_Apply(list, DLL_StringSearchApply, const_cast<char*>("b"), 0, &status);
  EXPECT_STREQ(static_cast<char*>(found), "b");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(list->position, 2);  // back where it was

  found = DLL_Apply(list, DLL_StringSearchApply, const_cast<char*>("b"), 1, &status);
  EXPECT_EQ(list->position, 1);  // stays on the answer
  EXPECT_EQ(AtCursor(list), "b");

  // An unsuccessful search that may keep its place leaves the cursor past the end, not where it
  // started.
  found = DLL_Apply(list, DLL_StringSearchApply, const_cast<char*>("zz"), 1, &status);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(DLL_EndOfList(list));

  void* target = list->first->next->next->object;
  found = DLL_Apply(list, DLL_PointerSearchApply, target, 0, &status);
  EXPECT_EQ(found, target);
  // Same text at another address: the pointer search must not match it.
  char copy_of_c[] = "c";
  EXPECT_EQ(DLL_Apply(list, DLL_PointerSearchApply, copy_of_c, 0, &status), nullptr);
  EXPECT_EQ(DLL_StringSearchApply(nullptr, copy_of_c), nullptr);
  DLL_Free(list);
}

// strdup cannot take a null pointer, so the copy test, whose list has a null object, relies on
// DLL_Copy carrying that one over without calling this.
void* CopyString(void* object, int flag) {
  EXPECT_EQ(flag, 0);
  return strdup(static_cast<char*>(object));
}

TEST(DllistTest, CopyKeepsOrderAndFreeFunction) {
  DLList* list = ListOf({"a", "b"});
  DLL_Append(list, nullptr);
  DLL_SetStdFreeProc(list, free);
  DLL_SetToPosition(list, 1);
  DLList* copy = DLL_Copy(list, CopyString);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Items(copy), (std::vector<std::string>{"a", "b", "NULL"}));
  EXPECT_NE(copy->first->object, list->first->object);
  EXPECT_EQ(copy->free_fn, reinterpret_cast<DLL_FreeFn>(free));
  EXPECT_EQ(list->position, 1);
  DLL_FreeAll(copy, free);
  // The copy owns strdup strings and is freed with them, but the original holds literals. Its free
  // function was set just to see it copied, and is taken off before the list is released.
  DLL_SetStdFreeProc(list, nullptr);
  DLL_Free(list);
}

}  // namespace
