/*
 * Checks the key/value entries and the lists that hold them, for contents and ownership. An entry
 * copies the strings it is given, while a list keeps the entry pointers and frees the entries with
 * itself. Each test therefore deletes an entry directly or through its list, not both. Null
 * arguments are tried on most of the calls.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config.h"

namespace {

// Copies the null-terminated array; an entry without values gives a null array and so an empty
// vector.
std::vector<std::string> ValuesOf(kv_entry* e) {
  char** values = nullptr;
  kvGetEntryKeyValues(e, nullptr, &values);
  std::vector<std::string> out;
  for (char** v = values; v != nullptr && *v != nullptr; ++v) out.emplace_back(*v);
  return out;
}

TEST(KvTest, EntriesCopyKeyAndValues) {
  char key[] = "name";
  char value[] = "v1";
  kv_entry* e = kvCreateEntry(key, value);
  // The caller's buffers are changed after the call; an entry that kept the pointers would now
  // show 'X'.
  key[0] = 'X';
  value[0] = 'X';
  char* k = nullptr;
  EXPECT_EQ(kvGetEntryKeyValues(e, &k, nullptr), e);
  EXPECT_STREQ(k, "name");
  EXPECT_EQ(ValuesOf(e), (std::vector<std::string>{"v1"}));
  EXPECT_EQ(kvAddEntryValue(e, "v2"), e);
  EXPECT_EQ(kvAddEntryValue(e, "v3"), e);
  EXPECT_EQ(ValuesOf(e), (std::vector<std::string>{"v1", "v2", "v3"}));
  kvDeleteEntry(e);

  kv_entry* bare = kvCreateEntry(nullptr, nullptr);
  // A non-null start value shows that the call really stores null for an entry without values.
  char** values = reinterpret_cast<char**>(1);
  kvGetEntryKeyValues(bare, &k, &values);
  EXPECT_EQ(k, nullptr);
  EXPECT_EQ(values, nullptr);
  kvAddEntryValue(bare, "first");
  EXPECT_EQ(ValuesOf(bare), (std::vector<std::string>{"first"}));
  kvDeleteEntry(bare);

  EXPECT_EQ(kvAddEntryValue(nullptr, "x"), nullptr);
  kvDeleteEntry(nullptr);
}

TEST(KvTest, CreateEntry2CopiesTheWholeArray) {
  char a[] = "a", b[] = "b";
  char* values[] = {a, b, nullptr};
  kv_entry* e = kvCreateEntry2("k", values);
  a[0] = 'X';
  EXPECT_EQ(ValuesOf(e), (std::vector<std::string>{"a", "b"}));
  EXPECT_NE(e->values, values);
  kvDeleteEntry(e);
  kv_entry* none = kvCreateEntry2("k", nullptr);
  EXPECT_EQ(none->values, nullptr);
  kvDeleteEntry(none);
}

TEST(KvTest, ListGrowsByFiveAndStaysTerminated) {
  kv_list* list = kvCreateList(nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 0);
  EXPECT_EQ(kvGetListEntries(list)[0], nullptr);
  std::vector<kv_entry*> added;
  // Twelve entries pass the steps at 5 and 10. With 5 entries the capacity must already be 10, as
  // the end marker needs a slot too.
  for (int i = 0; i < 12; ++i) {
    kv_entry* e = kvCreateEntry(("k" + std::to_string(i)).c_str(), "v");
    added.push_back(e);
    EXPECT_EQ(kvAddListEntry(list, e), list);
    EXPECT_GT(list->capacity, list->count);  // room for the end marker
    EXPECT_EQ(list->capacity % 5, 0);
  }
  kv_entry** entries = kvGetListEntries(list);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(entries[i], added[i]);
  EXPECT_EQ(entries[12], nullptr);
  EXPECT_EQ(list->count, 12);
  kvDeleteList(list);  // frees the entries too

  kv_entry* first = kvCreateEntry("only", nullptr);
  kv_list* one = kvCreateList(first);
  EXPECT_EQ(one->count, 1);
  // The list holds the very entry it was given, not a copy, so deleting the list is enough.
  EXPECT_EQ(kvGetListEntries(one)[0], first);
  kvDeleteList(one);

  EXPECT_EQ(kvAddListEntry(nullptr, nullptr), nullptr);
  EXPECT_EQ(kvGetListEntries(nullptr), nullptr);
  kvDeleteList(nullptr);
}

}  // namespace
