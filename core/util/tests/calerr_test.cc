// Error records: creation, copies, ordering and release.
#include "calerr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds error records by hand, passes them through copying, sorting, searching and release, and
// checks the results by value and by pointer identity. Plain integers cast to pointers serve as
// dates, so those array slots own no memory. Copies are compared with their originals and released
// separately, which shows that they share nothing. Records appended to a list are released through
// that list, whose release call also clears the caller's pointer. Sorting has to come before the
// walk over runs and before the binary search.
void* Value(intptr_t v) { return reinterpret_cast<void*>(v); }

// Returns two entries for the caller to free: room1 with the dates 1000 and 2000, and room2 with
// no date array.
ac_gse_err* Bookings() {
  ac_gse_err* gse = ac_gse_err_new();
  array_t* dates = array_new();
  array_append(dates, Value(1000));
  array_append(dates, Value(2000));
  array_append(gse->list, double_book_err_new_and_copy_dates("room1", dates));
  array_append(gse->list, double_book_err_new("room2"));
  // The dates can go already, because the room1 entry has its own copy, which the tests read
  // later.
  array_delete(dates);
  return gse;
}

TEST(CalErr, NewCopiesCalidAndSchedulingErrors) {
  EXPECT_EQ(ac_err_new_with_calid(nullptr, 28), nullptr);
  ac_gse_err* gse = Bookings();
  // After the id come error 28, earlier 1, component 1, order 5 and operation 1; the 9 before the
  // last argument ends up in further.
  ac_err* err = ac_err_new("jo", 28, 1, 1, 5, 1, 1, 0, 9, gse);
  ASSERT_NE(err, nullptr);
  EXPECT_STREQ(err->calid, "jo");
  EXPECT_EQ(err->error, 28);
  EXPECT_EQ(err->order, 5);
  EXPECT_EQ(err->operation, 1);
  EXPECT_EQ(err->further, 9);
  EXPECT_EQ(err->uid, nullptr);
  ASSERT_NE(err->gse, nullptr);
  // The two must be distinct objects, since this test frees the error and the original one after
  // the other.
  ASSERT_NE(err->gse, gse);
  ASSERT_EQ(array_count(err->gse->list), 2u);
  auto* first = static_cast<double_book_err*>(array_elementat(err->gse->list, 0));
  auto* orig = static_cast<double_book_err*>(array_elementat(gse->list, 0));
  EXPECT_NE(first, orig);
  EXPECT_STREQ(first->calid, "room1");
  ASSERT_EQ(array_count(first->dates), 2u);
  EXPECT_EQ(array_elementat(first->dates, 1), Value(2000));
  // An entry made without dates keeps a null array in the copy instead of gaining an empty one.
  EXPECT_EQ(static_cast<double_book_err*>(array_elementat(err->gse->list, 1))->dates, nullptr);

  // Freeing the error frees its copy only: the original stays usable.
  err->uid = strdup("uid-1");
  // The constructor leaves uid null; both ids are filled with heap strings so that the release
  // also runs with these fields set.
  err->rid = strdup("20240101T000000Z");
  ac_err_free(&err);
  EXPECT_EQ(err, nullptr);
  EXPECT_STREQ(orig->calid, "room1");
  EXPECT_EQ(array_count(gse->list), 2u);
  ac_gse_err_free(&gse);
  EXPECT_EQ(gse, nullptr);
  // The pointer is null by now, so this checks that a repeated release does no harm.
  ac_gse_err_free(&gse);

  ac_err* early = ac_err_new_earlier_err_with_calid("jo", 7);
  EXPECT_EQ(early->earlier, 1);
  EXPECT_EQ(early->gse, nullptr);
  ac_err_free(&early);
  EXPECT_EQ(ac_gse_err_makecopy(nullptr), nullptr);
}

// Flattens a record for comparison, with earlier and component printed side by side: "c1a/11/1/0"
// is id c1a, earlier 1, component 1, order 1, operation 0.
std::string Describe(const ac_err* e) {
  return std::string(e->calid) + "/" + std::to_string(e->earlier) + std::to_string(e->component) +
         "/" + std::to_string(e->order) + "/" + std::to_string(e->operation);
}

// The expected sequence puts earlier errors first, then those with component 1, then lower order,
// then lower operation. So c2 with order 2 still precedes the earlier "cal" with order 1, because
// component is compared before order.
TEST(CalErr, EarlierErrorOrder) {
  array_t* list = array_new();
  array_append(list, ac_err_new("cal", 0, 0, 0, 0, 0, 0, 0, 0, nullptr));
  array_append(list, ac_err_new("c2", 0, 1, 1, 2, 0, 0, 0, 0, nullptr));
  array_append(list, ac_err_new("cal", 0, 1, 0, 1, 0, 0, 0, 0, nullptr));
  array_append(list, ac_err_new("c1b", 0, 1, 1, 1, 1, 0, 0, 0, nullptr));
  array_append(list, ac_err_new("c1a", 0, 1, 1, 1, 0, 0, 0, 0, nullptr));
  // An empty slot makes the comparator deal with null, which must sort to the front.
  array_append(list, nullptr);
  array_qsort(list, ac_err_compare_by_earlier_no);
  EXPECT_EQ(array_elementat(list, 0), nullptr);
  std::vector<std::string> got;
  // Starts at 1 because Describe dereferences its argument and slot 0 holds the null.
  for (unsigned int i = 1; i < array_count(list); i++)
    got.push_back(Describe(static_cast<ac_err*>(array_elementat(list, i))));
  EXPECT_EQ(got, (std::vector<std::string>{"c1a/11/1/0", "c1b/11/1/1", "c2/11/2/0", "cal/10/1/0",
                                           "cal/00/0/0"}));
  array_removeat(list, 0);
  EXPECT_EQ(ac_err_FreeList(&list), 0);
  EXPECT_EQ(list, nullptr);
  // The codes tell the cases apart: 0 for a released list, 2 for a list pointer that is already
  // null, 1 for a null address.
  EXPECT_EQ(ac_err_FreeList(&list), 2);
  EXPECT_EQ(ac_err_FreeList(nullptr), 1);
}

TEST(CalErr, SortByCalidAndWalkOneCalendarAtATime) {
  array_t* list = array_new();
  for (const char* id : {"b", "a", "B", "a", "b"}) array_append(list, ac_err_new_with_calid(id, 0));
  array_qsort(list, ac_err_compare_by_calid);
  std::vector<std::pair<int, int>> runs;
  int start = 0;
  int count = static_cast<int>(array_count(list));
  // Each end index is one past the run and becomes the next start. The loop finishes because the
  // element at start matches its own id, so end is larger than start. The sorted ids B, a, a, b, b
  // give [0,1), [1,3) and [3,5).
  while (start < count) {
    auto* e = static_cast<ac_err*>(array_elementat(list, static_cast<unsigned>(start)));
    int end = ac_err_getEndIndex(list, e->calid, start);
    runs.emplace_back(start, end);
    start = end;
  }
  // "B" < "a" < "b" by byte order; case counts.
  EXPECT_EQ(runs, (std::vector<std::pair<int, int>>{{0, 1}, {1, 3}, {3, 5}}));
  // A start past the five elements comes back unchanged, and so does one whose element has another
  // id: both mean an empty run.
  EXPECT_EQ(ac_err_getEndIndex(list, "a", 7), 7);
  EXPECT_EQ(ac_err_getEndIndex(list, "zz", 0), 0);
  ac_err_FreeList(&list);
}

TEST(CalErr, GseCopyAndLists) {
  ac_gse_err* gse = Bookings();
  ac_gse_err* copy = ac_gse_err_makecopy(gse);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(array_count(copy->list), 2u);
  array_t* list = array_new();
  array_append(list, gse);
  // Original and copy go into one list, so anything they shared would be freed twice on release.
  array_append(list, copy);
  EXPECT_EQ(ac_gse_err_FreeList(&list), 0);
  EXPECT_EQ(list, nullptr);

  // A null id is accepted here, unlike in ac_err_new_with_calid.
  double_book_err* d = double_book_err_new(nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->calid, nullptr);
  double_book_err* dc = double_book_err_makecopy(d);
  ASSERT_NE(dc, nullptr);
  array_t* dl = array_new();
  array_append(dl, d);
  array_append(dl, dc);
  EXPECT_EQ(double_book_err_FreeList(&dl), 0);
  EXPECT_EQ(double_book_err_FreeList(&dl), 2);
}

TEST(CalErr, DisplayEntryKeyCopyAndSearch) {
  display_error_entry* e = display_error_entry_new("0", 0, "jo", 142, -1, 77);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->key, "0-0-jo-142");
  EXPECT_EQ(e->count, 1);
  EXPECT_EQ(e->mark, 0);
  EXPECT_EQ(e->detail, -1);
  EXPECT_EQ(e->further, 77);
  EXPECT_EQ(display_error_entry_new(nullptr, 0, "jo", 1, 0, 0), nullptr);
  EXPECT_EQ(display_error_entry_new("x", 0, nullptr, 1, 0, 0), nullptr);

  e->count = 4;
  display_error_entry* copy = display_error_entry_makecopy(e);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 4);
  // The copy takes over the count of 4 but not further, which was 77 in the source. The two still
  // compare equal below, so the comparison does not depend on further.
  EXPECT_EQ(copy->further, 0);
  EXPECT_STREQ(copy->key, e->key);
  EXPECT_EQ(Compare_display_error_entry(e, copy), 0);

  char* key = display_error_entry_createHashValue("uid9", 20240101, "ann", 5);
  EXPECT_STREQ(key, "uid9-20240101-ann-5");
  free(key);
  // A missing uid gives an allocated empty string, not null, so the caller frees it as usual.
  key = display_error_entry_createHashValue(nullptr, 1, "ann", 5);
  EXPECT_STREQ(key, "");
  free(key);
  std::string longtext(3000, 'x');
  key = display_error_entry_createHashValue(longtext.c_str(), 1, "ann", 5);
  // The text is cut at 1023 characters, so with a 3000-character uid the date, user and error
  // number drop out of the key.
  EXPECT_EQ(strlen(key), 1023u);
  free(key);

  display_error_entry* b = display_error_entry_new("b", 1, "u", 2, -1, 0);
  array_t* list = array_new();
  array_append(list, b);
  array_append(list, e);
  array_append(list, copy);
  array_qsort(list, display_error_entry_compare_by_hashkey);
  EXPECT_EQ(array_elementat(list, 2), b);
  const char* wanted = "b-1-u-2";
  // The comparator gets the address of a string on the left and the address of an entry pointer on
  // the right, so a search needs no dummy entry. The list must already be sorted by the same key.
  void** hit = array_bsearch(list, &wanted, display_error_entry_key_compare);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(*hit, b);
  const char* missing = "c";
  EXPECT_EQ(array_bsearch(list, &missing, display_error_entry_key_compare), nullptr);
  const char* none = nullptr;
  // Null sorts lowest on either side: a null key comes before an entry, and a real key comes after
  // a null entry.
  EXPECT_LT(display_error_entry_key_compare(&none, &b), 0);
  display_error_entry* nul = nullptr;
  EXPECT_GT(display_error_entry_key_compare(&wanted, &nul), 0);
  EXPECT_EQ(display_error_entry_FreeList(&list), 0);
  EXPECT_EQ(display_error_entry_FreeList(nullptr), 1);
}

}  // namespace
