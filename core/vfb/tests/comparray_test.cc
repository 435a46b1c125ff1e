// The component container, its release rules, calendar runs and the merged free/busy
// identity; the miscellaneous information.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "busytime.h"
#include "caldb.h"
#include "caltz.h"
#include "plugin_env.h"

namespace {

::testing::Environment* const kPlugins = ::testing::AddGlobalTestEnvironment(
    new vfbtest::PluginsLoaded({{ZRLEDGER_MODULE, "zrledger.so"}}));

// The id is a heap copy, so the record never points at a string literal. A NULL calid gives an
// event without an id.
CALDB_VEVENT* Event(const char* calid) {
  CALDB_VEVENT* e = caldb_NewEvent();
  if (calid != nullptr) e->comp.calid = strdup(calid);
  return e;
}

// A failed creation is reported by the expectation and yields NULL.
CALDB_CALPROPS* Props(const char* calid) {
  CALDB_CALPROPS* p = nullptr;
  EXPECT_EQ(0, cal_comparray_CreateCalProps(calid, nullptr, &p));
  return p;
}

TEST(Comparray, ListsAreMadeOnFirstInsertion) {
  cal_comparray* c = cal_comparray_new();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->calprops, nullptr);
  EXPECT_EQ(c->events, nullptr);
  EXPECT_EQ(0, cal_comparray_insertEvent(c, Event("a")));
  EXPECT_EQ(0, cal_comparray_insertTodo(c, caldb_NewToDo()));
  EXPECT_EQ(0, cal_comparray_insertCalProps(c, Props("a")));
  EXPECT_EQ(0, cal_comparray_insertVFreeBusy(c, cal_vfreebusy_new("a", 0)));
  EXPECT_EQ(array_count(c->events), 1u);
  // Inserting into the other lists must not create this one.
  EXPECT_EQ(c->timezones, nullptr);
  EXPECT_EQ(0, cal_comparray_insertEventList(c, nullptr));
  // The container is checked first, so the NULL event is never looked at.
  EXPECT_EQ(1, cal_comparray_insertEvent(nullptr, nullptr));
  cal_comparray_free_and_destroy(&c);
  EXPECT_EQ(c, nullptr);
}

TEST(Comparray, ReleaseLeavesTimeZonesAndSharedElements) {
  CAL_VTIMEZONE* zone = CAL_VTIMEZONE_NEW();
  cal_comparray* a = cal_comparray_new();
  cal_comparray_insertCalTimeZone(a, zone);
  cal_comparray_insertEvent(a, Event("a"));
  array_t* more = array_new();
  array_append(more, Event("b"));
  cal_comparray_insertEventList(a, more);
  // Deletes only the array; event "b" now belongs to the container a.
  array_delete(more);

  cal_comparray* both = cal_comparray_new();
  cal_comparray_combineComponents(both, a);
  EXPECT_EQ(array_count(both->events), 2u);
  EXPECT_EQ(array_elementat(both->events, 0), array_elementat(a->events, 0)) << "shared";
  EXPECT_EQ(array_count(both->timezones), 1u);
  // The events still belong to a, so only the lists may go here. Freeing the elements too would
  // release them twice, once here and once with a.
  cal_comparray_delete(&both);
  EXPECT_EQ(both, nullptr);

  cal_comparray_free_and_destroy(&a);
  // The borrowed zone record is still the caller's.
  EXPECT_NE(zone->data, nullptr);
  // The container only borrowed the zone, so the test frees it itself.
  CAL_VTIMEZONE_FREE(&zone);
}

TEST(Comparray, EndIndexOfCalendarRuns) {
  array_t* list = array_new();
  for (const char* id : std::vector<const char*>{"a", nullptr, "a", "b", "b"}) array_append(list, Event(id));
  // Indexes 0 to 2 hold a, no id and a; index 3 holds the first "b" and ends the run.
  EXPECT_EQ(cal_comparray_getEndIndex(list, "a", 0), 3u) << "no calendar id is passed over";
  // The last run reaches the end of the list, so the result is the count.
  EXPECT_EQ(cal_comparray_getEndIndex(list, "b", 3), 5u);
  // The first component already has another id, so the run is empty and the start index comes
  // back.
  EXPECT_EQ(cal_comparray_getEndIndex(list, "b", 0), 0u);
  EXPECT_EQ(cal_comparray_getEndIndex(list, "a", 7), 7u) << "past the end: the start index";
  caldb_FreeEventList(&list);
}

TEST(Comparray, RemoveCalPropsExclusive) {
  cal_comparray* c = cal_comparray_new();
  for (const char* id : {"a", "B", "b", "c"}) cal_comparray_insertCalProps(c, Props(id));
  // keep is the list's own third record, so the call must not free the record it compares with.
  CALDB_CALPROPS* keep = static_cast<CALDB_CALPROPS*>(array_elementat(c->calprops, 2));
  EXPECT_EQ(0, cal_comparray_removeCalPropsExclusive(c, keep));
  // "c" and "a" are removed. "B" stays next to "b" because only the case differs, and it moves
  // from index 1 to index 0.
  ASSERT_EQ(array_count(c->calprops), 2u) << "ignoring case";
  EXPECT_STREQ(static_cast<CALDB_CALPROPS*>(array_elementat(c->calprops, 0))->calid, "B");
  EXPECT_EQ(1, cal_comparray_removeCalPropsExclusive(c, nullptr));
  cal_comparray_free_and_destroy(&c);
}

// Each row builds a container from props and fb_count free/busy lists that all carry fb_id, then
// compares the return value, the remaining property ids and the first free/busy id.
TEST(Comparray, SetCalidForCombined) {
  struct Row {
    const char* name;
    const char* calid;
    int fb_count;
    std::vector<const char*> props;
    const char* fb_id;
    int want;
    std::vector<const char*> want_props;
    const char* want_fb_id;
  };
  // In the second row "Me" matches "me" ignoring case, and each record keeps its own spelling. In
  // the last row the count of two is refused before anything changes, so the given id "x" appears
  // nowhere.
  const Row rows[] = {
      {"given id replaces everything", "Combined_Calendars", 1, {"a", "b"}, nullptr, 0,
       {"Combined_Calendars"}, "Combined_Calendars"},
      {"own id kept among others", nullptr, 1, {"a", "Me", "b"}, "me", 0, {"Me"}, "me"},
      {"own id made when missing", nullptr, 1, {"a", "b"}, "me", 0, {"me"}, "me"},
      {"two free/busy lists", "x", 2, {"a"}, "a", 1, {"a"}, "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cal_comparray* c = cal_comparray_new();
    for (const char* id : row.props) cal_comparray_insertCalProps(c, Props(id));
    for (int i = 0; i < row.fb_count; i++) cal_comparray_insertVFreeBusy(c, cal_vfreebusy_new(row.fb_id, 1));
    EXPECT_EQ(row.want, cal_comparray_setCalidForCombined(c, row.calid, "me@example.com"));
    // Stops the test on a wrong count, since the loop below indexes the list by the expected ids.
    ASSERT_EQ(array_count(c->calprops), row.want_props.size());
    for (size_t i = 0; i < row.want_props.size(); i++) {
      EXPECT_STREQ(static_cast<CALDB_CALPROPS*>(array_elementat(c->calprops, i))->calid,
                   row.want_props[i]);
    }
    EXPECT_STREQ(static_cast<cal_vfreebusy*>(array_elementat(c->freebusy, 0))->calid,
                 row.want_fb_id);
    cal_comparray_free_and_destroy(&c);
  }
  cal_comparray* empty = cal_comparray_new();
  // Neither list exists, so the call returns 0 before it looks at the count of free/busy lists.
  EXPECT_EQ(0, cal_comparray_setCalidForCombined(empty, "x", nullptr)) << "nothing to name";
  // No element was ever inserted, so deleting the container alone leaks nothing.
  cal_comparray_delete(&empty);
}

TEST(Comparray, CreateCalProps) {
  CALDB_CALPROPS* p = nullptr;
  // Without an address for the result the call fails before it allocates anything.
  EXPECT_EQ(1, cal_comparray_CreateCalProps("a", "b", nullptr));
  ASSERT_EQ(0, cal_comparray_CreateCalProps("cal", "cal@example.com", &p));
  EXPECT_STREQ(p->calid, "cal");
  EXPECT_STREQ(p->mem_str1, "cal@example.com");
  caldb_FreeCalProps(&p);
  // Missing strings are not an error: the record is made with both fields NULL.
  ASSERT_EQ(0, cal_comparray_CreateCalProps(nullptr, nullptr, &p));
  EXPECT_EQ(p->calid, nullptr);
  caldb_FreeCalProps(&p);
}

// The two valid indexes fill separate lists. Index 2 and a NULL id are both refused, so each list
// ends with the single string given to it.
TEST(MiscInfo, TwoListsOfCopies) {
  cal_miscinfo* info = cal_miscinfo_new();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(0, cal_miscinfo_insertCalendar(info, "owned", 0));
  EXPECT_EQ(0, cal_miscinfo_insertCalendar(info, "sub", 1));
  EXPECT_EQ(1, cal_miscinfo_insertCalendar(info, "x", 2));
  EXPECT_EQ(1, cal_miscinfo_insertCalendar(info, nullptr, 0));
  EXPECT_STREQ(static_cast<char*>(array_elementat(info->calendars[0], 0)), "owned");
  EXPECT_EQ(array_count(info->calendars[1]), 1u);
  cal_miscinfo_free_and_destroy(&info);
  EXPECT_EQ(info, nullptr);
}

}  // namespace
