/*
 * Exercises the dictionary of caldict.h: building it from query strings, URLs and argument
 * vectors, looking up and inserting in unsorted and sorted state, filtering by name fragment, and
 * converting back to text or a CRC-32. Content is mostly compared through All, which reads entries
 * by index, so order is checked along with names and values. The dictionary stores bare value
 * pointers, so the way it is deleted must fit the way its values were made: heap strings go with
 * caldict_delete_all and free, static arrays with plain caldict_delete.
 */
#include "caldict.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads the entries in index order. A null value becomes "<null>" so that it differs from an empty
// string, and a null dictionary gives an empty list because its length is 0.
Pairs All(const _CALDICT* d) {
  Pairs out;
  for (int i = 0; i < caldict_length(d); ++i) {
    const char* v = static_cast<const char*>(caldict_get_indexed_value(d, i));
    out.emplace_back(caldict_get_indexed_name(d, i), v != nullptr ? v : "<null>");
  }
  return out;
}

// Takes ownership of a heap string: the text is copied before the free, and a null pointer shows
// up as "<null>" instead of crashing the comparison.
std::string Take(char* s) {
  std::string out = s != nullptr ? s : "<null>";
  std::free(s);
  return out;
}

// The reference CRC-32 (bit by bit) of a byte string.
uint32_t ReferenceCrc(const std::string& bytes) {
  // Starting with all ones and inverting at the end makes an empty string give 0, which is also
  // what an empty dictionary has to return.
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // Bits leave at the low end, so the polynomial is used in its bit-reversed form.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

TEST(CaldictTest, FromString) {
  _CALDICT* d = caldict_create_from_string("a=1&b=&c=3", '&');
  // "b=" has to give an empty string as its value; a null one would read "<null>" here.
  EXPECT_EQ(All(d), (Pairs{{"a", "1"}, {"b", ""}, {"c", "3"}}));
  EXPECT_EQ(caldict_isSorted(d), 0);
  caldict_delete_all(d, std::free);

  // An empty name ends the parsing: "a=1" after it is not stored either. The result is an empty
  // dictionary, not null.
  d = caldict_create_from_string("=x&a=1", '&');
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(caldict_length(d), 0);
  caldict_delete_all(d, std::free);

  // A repeated name keeps the last value (the earlier copy is freed).
  d = caldict_create_from_string("a=1;a=2;b=x=y", ';');
  // Only the first "=" splits a piece, so "b=x=y" has the value "x=y".
  EXPECT_EQ(All(d), (Pairs{{"a", "2"}, {"b", "x=y"}}));
  caldict_delete_all(d, std::free);

  // A piece without "=" becomes part of the following name.
  d = caldict_create_from_string("junk&a=1", '&');
  EXPECT_EQ(All(d), (Pairs{{"junk&a", "1"}}));
  caldict_delete_all(d, std::free);
}

TEST(CaldictTest, FromUrlAndArgv) {
  // The pairs lie between "?" and "#". Without a "?" the result is null, not an empty dictionary.
  _CALDICT* d = caldict_create_from_url("http://h/p.wcap?id=7&fmt-out=text/xml#frag");
  EXPECT_EQ(All(d), (Pairs{{"id", "7"}, {"fmt-out", "text/xml"}}));
  caldict_delete_all(d, std::free);
  EXPECT_EQ(caldict_create_from_url("http://h/p"), nullptr);

  char a0[] = "x=  1", a1[] = "bare", a2[] = "y=\t", a3[] = "x=2", a4[] = "X=3";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  d = caldict_create_from_argv(argv);
  // "bare" has no "=" and adds nothing, "y=\t" loses its tab and becomes empty, "x=2" replaces the
  // first x in its place, and "X=3" counts as a different name.
  EXPECT_EQ(All(d), (Pairs{{"x", "2"}, {"y", ""}, {"X", "3"}}));
  caldict_delete_all(d, std::free);
  char* empty[] = {nullptr};
  EXPECT_EQ(caldict_create_from_argv(empty), nullptr);
  EXPECT_EQ(caldict_create_from_argv(nullptr), nullptr);
}

TEST(CaldictTest, UnsortedIsCaseSensitiveForPresence) {
  _CALDICT* d = caldict_create();
  // Static arrays let the test compare pointers: a lookup must hand back the very pointer that was
  // added.
  static char one[] = "1", two[] = "2";
  EXPECT_EQ(caldict_add(d, "A", one, 1), 0);
  EXPECT_EQ(caldict_add(d, "a", two, 1), 0);
  EXPECT_EQ(caldict_length(d), 2);
  // The last argument selects case-sensitive matching: with 0 the earlier "A" answers for "a",
  // with 1 only the exact name does.
  EXPECT_EQ(caldict_get(d, "a", 0), one);  // first match ignoring case
  EXPECT_EQ(caldict_get(d, "a", 1), two);
  EXPECT_EQ(caldict_get(d, "b", 0), nullptr);
  static char three[] = "3";
  // The result is 0 although nothing was stored, so it does not tell a caller whether the new
  // value was taken.
  EXPECT_EQ(caldict_add(d, "A", three, 0), 0);  // present, no replacement
  EXPECT_EQ(caldict_get(d, "A", 1), one);
  EXPECT_EQ(caldict_remove(d, "a", 1), 0);
  EXPECT_EQ(caldict_remove(d, "zz", 0), -1);
  EXPECT_EQ(All(d), (Pairs{{"A", "1"}}));
  caldict_delete(d);
}

TEST(CaldictTest, SortedKeepsOrderAndReplacesIgnoringCase) {
  _CALDICT* d = caldict_create_sort();
  EXPECT_EQ(caldict_isSorted(d), 1);
  caldict_add_string(d, "b", strdup("vb"), 1);
  caldict_add_string(d, "A", strdup("vA"), 1);
  caldict_add_string(d, "c", strdup("vc"), 1);
  EXPECT_EQ(All(d), (Pairs{{"A", "vA"}, {"b", "vb"}, {"c", "vc"}}));
  caldict_add_string(d, "B", strdup("vB"), 1);  // replaces b's value, frees the old one
  // In a sorted dictionary "B" meets the existing "b": the value changes, but the name keeps its
  // first spelling.
  EXPECT_EQ(All(d), (Pairs{{"A", "vA"}, {"b", "vB"}, {"c", "vc"}}));
  caldict_add_string(d, "C", strdup("ignored"), 0);  // not stored: freed
  EXPECT_STREQ(static_cast<const char*>(caldict_get(d, "C", 0)), "vc");
  // The case flag still counts in a sorted dictionary: the stored name is "c", so an exact search
  // for "C" fails.
  EXPECT_EQ(caldict_get(d, "C", 1), nullptr);
  caldict_delete_all(d, std::free);
}

TEST(CaldictTest, AddSortSortsAnUnsortedDictionaryFirst) {
  _CALDICT* d = caldict_create();
  static char v1[] = "1", v2[] = "2", v3[] = "3", v4[] = "4";
  caldict_add(d, "zeta", v1, 1);
  caldict_add(d, "Alpha", v2, 1);
  caldict_add(d, "mid", v3, 1);
  EXPECT_EQ(caldict_isSorted(d), 0);
  EXPECT_EQ(caldict_add_sort(d, "beta", v4, 1), 0);
  EXPECT_EQ(caldict_isSorted(d), 1);
  EXPECT_EQ(All(d), (Pairs{{"Alpha", "2"}, {"beta", "4"}, {"mid", "3"}, {"zeta", "1"}}));
  caldict_delete(d);
}

TEST(CaldictTest, SortKeepsEveryValueWithItsName) {
  _CALDICT* d = caldict_create();
  static char v1[] = "1", v2[] = "2", v3[] = "3";
  // Index -1 appends.
  caldict_insert(d, "b", v1, -1);
  caldict_insert(d, "a", v2, -1);
  caldict_insert(d, "b", v3, -1);  // a duplicate name, put there without checks
  ASSERT_EQ(caldict_sort(d), 0);
  // Each value has moved together with its name, and the two equal names keep the order in which
  // they were inserted.
  EXPECT_EQ(All(d), (Pairs{{"a", "2"}, {"b", "1"}, {"b", "3"}}));
  caldict_delete(d);
}

TEST(CaldictTest, LookUpElseInsertInOneSearch) {
  _CALDICT* d = caldict_create();
  static char v[] = "v";
  caldict_add(d, "m", v, 1);
  caldict_add(d, "c", v, 1);
  // 99 is none of the expected indexes, so a call that leaves the variable alone is noticed.
  int index = 99;
  // The search sorts the dictionary first, which moves "c" from index 1 to index 0.
  EXPECT_EQ(caldict_get_extended(d, "C", &index), v);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(caldict_isSorted(d), 1);
  // "f" belongs between "c" at 0 and "m" at 1, so the index reported is 1, ready to be passed to
  // caldict_insert.
  EXPECT_EQ(caldict_get_extended(d, "f", &index), nullptr);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(caldict_insert(d, "f", v, index), 0);
  // A name that sorts after the last entry gives -1, which caldict_insert takes as an append.
  EXPECT_EQ(caldict_get_extended(d, "z", &index), nullptr);
  EXPECT_EQ(index, -1);
  EXPECT_EQ(caldict_insert(d, "z", v, index), 0);
  std::vector<std::string> names;
  for (int i = 0; i < caldict_length(d); ++i) names.emplace_back(caldict_get_indexed_name(d, i));
  EXPECT_EQ(names, (std::vector<std::string>{"c", "f", "m", "z"}));
  char* name = nullptr;
  void* value = nullptr;
  EXPECT_EQ(caldict_get_indexed(d, 1, &name, &value), v);
  EXPECT_STREQ(name, "f");
  // Four entries have indexes 0 to 3. Past the end both outputs are cleared, so no stale name or
  // value from the call before remains.
  EXPECT_EQ(caldict_get_indexed(d, 4, &name, &value), nullptr);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(value, nullptr);
  EXPECT_EQ(caldict_get_indexed_name(d, -1), nullptr);
  caldict_delete(d);
}

TEST(CaldictTest, NameFragments) {
  _CALDICT* d = caldict_create();
  static char v1[] = "1", v2[] = "2", v3[] = "3";
  caldict_add(d, "uid", v1, 1);
  caldict_add(d, "UILang", v2, 1);
  caldict_add(d, "user", v3, 1);
  _CALDICT* m = caldict_match_name_fragment(d, "ui", 2, 0);
  EXPECT_EQ(All(m), (Pairs{{"uid", "1"}, {"UILang", "2"}}));
  EXPECT_EQ(caldict_get(m, "uid", 1), v1);  // values are shared
  // The filtered dictionary shares its values with d, so only the dictionary itself may go here.
  caldict_delete(m);
  m = caldict_match_name_fragment(d, "ui", 2, 1);
  EXPECT_EQ(All(m), (Pairs{{"uid", "1"}}));
  caldict_delete(m);
  // No match, an empty fragment, a zero length and a null dictionary give null rather than an
  // empty dictionary.
  EXPECT_EQ(caldict_match_name_fragment(d, "zz", 2, 0), nullptr);
  EXPECT_EQ(caldict_match_name_fragment(d, "", 1, 0), nullptr);
  EXPECT_EQ(caldict_match_name_fragment(d, "ui", 0, 0), nullptr);
  EXPECT_EQ(caldict_match_name_fragment(nullptr, "ui", 2, 0), nullptr);
  caldict_delete(d);
}

TEST(CaldictTest, Conversions) {
  _CALDICT* d = caldict_create();
  caldict_add_string(d, "x", strdup("1"), 1);
  caldict_add_string(d, "y", strdup("2"), 1);
  EXPECT_EQ(Take(caldict_get_as_string(d)), "x=1&y=2");
  char** argv = caldict_get_as_argv(d);
  ASSERT_NE(argv, nullptr);
  EXPECT_STREQ(argv[0], "x=1");
  EXPECT_STREQ(argv[1], "y=2");
  EXPECT_EQ(argv[2], nullptr);
  // This releases the strings but not the array that holds them, which needs its own free.
  caldict_argv_destroy(argv);
  std::free(argv);

  _CALDICT* c = caldict_copy_str(d);
  EXPECT_EQ(All(c), All(d));
  // The copy must own separate strings; shared ones would be freed twice by the two
  // caldict_delete_all calls.
  EXPECT_NE(caldict_get(c, "x", 1), caldict_get(d, "x", 1));
  caldict_delete_all(c, std::free);
  c = caldict_copy(d, [](void* v) -> void* { return strdup(static_cast<char*>(v)); });
  EXPECT_EQ(All(c), All(d));
  caldict_delete_all(c, std::free);
  EXPECT_EQ(caldict_copy(d, nullptr), nullptr);
  caldict_delete_all(d, std::free);

  _CALDICT* empty = caldict_create();
  EXPECT_EQ(caldict_get_as_string(empty), nullptr);
  EXPECT_EQ(caldict_get_as_argv(empty), nullptr);
  caldict_delete(empty);
}

TEST(CaldictTest, Crc32) {
  _CALDICT* d = caldict_create();
  EXPECT_EQ(caldict_get_CRC32(d), 0u);
  caldict_add_string(d, "a", strdup("b"), 1);
  // Name and value enter the checksum one after the other with no separator.
  EXPECT_EQ(caldict_get_CRC32(d), ReferenceCrc("ab"));
  EXPECT_EQ(caldict_get_CRC32(d), 0x9E83486Du);  // the standard CRC-32 of "ab"
  caldict_add_string(d, "name", strdup("The quick brown fox"), 1);
  // A null value adds only its name to the checksum, and free accepts the null pointer at the end.
  caldict_add(d, "nothing", nullptr, 1);
  EXPECT_EQ(caldict_get_CRC32(d), ReferenceCrc("abnameThe quick brown foxnothing"));
  caldict_delete_all(d, std::free);

  // Several texts through one running register, as callers combine checksums.
  uint32_t crc = 0xFFFFFFFFu;
  // This call neither sets the start value nor inverts the result. The caller does both, which
  // lets "1234" and "56789" give the checksum of the joined text.
  caldict_get_CRC32_local("1234", &crc);
  caldict_get_CRC32_local("56789", &crc);
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);  // the check value of "123456789"
  EXPECT_EQ(caldict_get_CRC32(nullptr), 0u);
}

TEST(CaldictTest, NullDictionaries) {
  EXPECT_EQ(caldict_length(nullptr), 0);
  EXPECT_EQ(caldict_get(nullptr, "x", 0), nullptr);
  EXPECT_EQ(caldict_add(nullptr, "x", nullptr, 1), -1);
  EXPECT_EQ(caldict_remove(nullptr, "x", 0), -1);
  EXPECT_EQ(caldict_copy_str(nullptr), nullptr);
  caldict_delete(nullptr);
  caldict_delete_all(nullptr, std::free);
}

}  // namespace
