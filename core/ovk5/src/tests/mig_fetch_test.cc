// The migration fetch on the real store: the fetch commands' calendars, numbers and
// components, by-id reads from the target database DBH, free/busy, and the two
// calendar-properties copies.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "caldb.h"
#include "ovk5mig.h"
#include "permit_env.h"
#include "permit_test_util.h"
#include "strarray.h"

// Exercises the fetch side of the migration library against a real store that the global
// environment sets up. The MigFetch tests share two calendars created once for the suite, open
// sessions as alice or bob, and compare the overall return value with the per-calendar codes and
// components gathered in a Fetched. Some of them write further calendars or components first, and
// one points the global DBH at a second database and has to put it back. The last two tests need
// no fixture: one checks the command tables, the other copies calendar properties between
// structures on the stack.
OVK_EXPORT int sourceIs511 = 0;

namespace {

using permittest::Fetched;
using permittest::Ids;
using permittest::kHour;
using permittest::kT0;
using permittest::MakeCalendar;
using permittest::NewSession;
using permittest::StoreEvent;

::testing::Environment* const kEnv = ::testing::AddGlobalTestEnvironment(new permittest::Env(true));

// The two-day window contains kT0, which is 2023-11-14T22:13:20Z, so a fetch over the default
// range meets the suite's events.
constexpr const char* kStart = "20231114T000000Z";
constexpr const char* kEnd = "20231116T000000Z";

class MigFetch : public ::testing::Test {
 protected:
  // Runs once for the suite, so events stay in place from test to test. Range tests count exactly
  // one event per calendar; a test that adds another to m-open inside the window must delete it
  // again, or those counts depend on test order.
  static void SetUpTestSuite() {
    MakeCalendar("m-open", "alice", "@^a^r^g");
    MakeCalendar("m-fb", "alice", "@^a^f^g");
    StoreEvent("m-open", "open-1", kT0, kT0 + kHour);
    StoreEvent("m-fb", "fb-1", kT0, kT0 + kHour);
  }
  // Fixes every ac_fetch argument except the command, session, calendars and range. The return
  // value is the overall result, while the codes per calendar and the fetched components land in
  // f. The 0 after the command requests separate results; the merged free/busy test calls ac_fetch
  // itself to pass 1 there.
  int Fetch(int command, ac_store* store, array_t* calids, Fetched* f, const char* start = kStart,
            const char* end = kEnd) {
    return ac_fetch(start, end, nullptr, nullptr, 0, 0xfff7ffffu, nullptr, 3, command, 0, "UTC",
                    calids, store, 0, 0, &f->container, &f->errors, 0, 0);
  }
};

// Bob owns neither calendar, so the rows show what a plain reader gets. The return value and the
// recorded code are separate numbers: a range fetch of m-fb returns 13 but records 28, while
// free/busy without a start gives 39 for both. The owners-only command succeeds with no events
// instead of failing.
TEST_F(MigFetch, CommandsPerCalendar) {
  auto bob = NewSession("bob", "m-open");
  struct Row {
    const char* name;
    int command;
    const char* calid;
    int result;
    std::vector<int> codes;
    unsigned events;
  };
  const Row rows[] = {
      {"range", 0, "m-open", 0, {0}, 1},
      {"range, owners only, for a reader", 10, "m-open", 0, {0}, 0},
      {"calendar properties", 5, "m-open", 0, {0}, 0},
      {"range without read right", 0, "m-fb", 13, {28}, 0},
      {"range with the busy fallback", 12, "m-fb", 0, {0}, 1},
      {"free/busy without range", 7, "m-fb", 39, {39}, 0},
      {"no components", 4, "m-open", 0, {0}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Ids ids{row.calid};
    Fetched f;
    // Only the start is dropped for command 7; the end is still passed, so one missing bound is
    // enough to get 39.
    const char* start = row.command == 7 ? nullptr : kStart;
    EXPECT_EQ(row.result, Fetch(row.command, bob.get(), ids.get(), &f, start));
    EXPECT_EQ(row.codes, f.codes());
    // The requested calendar is expected in the result for the failing rows too, so a caller can
    // pair each code with its calendar.
    EXPECT_EQ(std::vector<std::string>{row.calid}, f.calids());
    EXPECT_EQ(row.events, f.events());
  }
}

TEST_F(MigFetch, BusyFallbackMarksEventsBusy) {
  auto bob = NewSession("bob");
  Ids ids{"m-fb"};
  Fetched f;
  ASSERT_EQ(0, Fetch(12, bob.get(), ids.get(), &f));
  ASSERT_EQ(1u, f.events());
  // Bob may not read m-fb, yet command 12 gives him the event, with component type 9 in place of
  // an ordinary event type.
  EXPECT_EQ(9, f.event(0)->comp.type);
}

// A null list and an empty one differ. With null, the fetch takes the calendar the session was
// opened on, here m-open. An empty list without a session fails, and still records one nonzero
// code so that the error array is not empty.
TEST_F(MigFetch, EmptyListMeansTheStoresCalendar) {
  auto alice = NewSession("alice", "m-open");
  Fetched mine;
  EXPECT_EQ(0, Fetch(0, alice.get(), nullptr, &mine));
  EXPECT_EQ(std::vector<std::string>{"m-open"}, mine.calids());
  EXPECT_EQ(1u, mine.events());

  Fetched none;
  Ids empty{};
  EXPECT_NE(0, Fetch(0, nullptr, empty.get(), &none));
  ASSERT_EQ(1u, none.codes().size());
  EXPECT_NE(0, none.codes()[0]);
  EXPECT_EQ(0u, none.events());
}

// Command 1 selects by modification time. Nothing has been modified as late as the last day of
// 2099, and an empty selection counts as success: the calendar records 0 and no events.
TEST_F(MigFetch, LastModifiedBeforeRangeFetchesNothing) {
  auto alice = NewSession("alice");
  Ids ids{"m-open"};
  Fetched later;
  EXPECT_EQ(0, Fetch(1, alice.get(), ids.get(), &later, "20991231T000000Z", "21000101T000000Z"));
  EXPECT_EQ(std::vector<int>{0}, later.codes());
  EXPECT_EQ(0u, later.events());
}

// The missing range is recorded once per calendar, so two calendars give {39, 39} and the first
// failure does not cut the list short.
TEST_F(MigFetch, GetFreebusyWithoutRangeRecords39ForEveryCalendar) {
  auto alice = NewSession("alice");
  Ids ids{"m-open", "m-fb"};
  Fetched f;
  EXPECT_EQ(39, ac_get_freebusy("UTC", ids.get(), alice.get(), 0, &f.container, &f.errors));
  EXPECT_EQ((std::vector<int>{39, 39}), f.codes());
}

// Calls ac_fetch directly because the argument after command 7 has to be 1 to merge the calendars.
TEST_F(MigFetch, FreebusyMergedOverCalendars) {
  auto alice = NewSession("alice");
  Ids ids{"m-open", "m-fb"};
  Fetched f;
  ASSERT_EQ(0, ac_fetch(kStart, kEnd, nullptr, nullptr, 0, 0xfff7ffffu, nullptr, 3, 7, 1, "UTC",
                        ids.get(), alice.get(), 0, 0, &f.container, &f.errors, 0, 0));
  EXPECT_EQ((std::vector<int>{0, 0}), f.codes());
  // Two calendars yield a single free/busy component. It carries the id of the first calendar in
  // the list and is flagged as combined, while the error codes stay one per calendar.
  ASSERT_EQ(1u, array_count(f.container->freebusy));
  auto* vfb = static_cast<cal_vfreebusy*>(array_elementat(f.container->freebusy, 0));
  EXPECT_STREQ("m-open", vfb->calid);
  EXPECT_EQ(1, vfb->combined);
}

// By-id reads go to the target database while the access check reads the default one.
TEST_F(MigFetch, ByIdReadsTheTargetDatabase) {
  const std::string home = permittest::Env::current()->work().file("target");
  mkdir(home.c_str(), 0700);
  void* target = nullptr;
  ASSERT_EQ(0, caldb_OpenDB(0, 0, home.c_str(), &target));
  // The calendar is created in the default store, where the access check looks, and its properties
  // are then copied into the target so that the component has a calendar there as well.
  MakeCalendar("m-target", "alice", "@^a^r^g");
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "m-target", &c));
  ASSERT_EQ(0, caldb_WriteCalProps(target, c, 0));
  // Written through the target handle only. That makes the uid tell the databases apart: found in
  // one, 59 in the other.
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup("only-in-target");
  e->comp.start = kT0;
  e->end = kT0 + kHour;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(target, c, &e->comp, 0));
  caldb_FreeEvent(&e);
  caldb_FreeCalProps(&c);

  auto alice = NewSession("alice");
  struct Row {
    const char* name;
    void* dbh;
    int result;
    std::vector<int> codes;
    unsigned events;
  };
  const Row rows[] = {{"target database", target, 0, {0}, 1},
                      {"default database", nullptr, 59, {59}, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // DBH is a global that the by-id read consults; null selects the default database. It is set
    // anew for each row, as the call itself takes no database argument.
    DBH = row.dbh;
    Fetched f;
    EXPECT_EQ(row.result, ac_fetchcomponents_by_ID_helper("only-in-target", nullptr, 1, 0xfff7ffffu,
                                                          "UTC", "m-target", alice.get(), 1, 0, 0,
                                                          &f.container, &f.errors, 0));
    EXPECT_EQ(row.codes, f.codes());
    EXPECT_EQ(row.events, f.events());
  }
  // Reset before the handle is closed, since later tests in the same process would otherwise read
  // through a closed database.
  DBH = nullptr;
  caldb_CloseDB(target);
}

// Writes an event into the shared m-open and deletes it at once, which leaves the range counts of
// the other tests at one. The count of deleted components below relies on no other test deleting
// from this calendar.
TEST_F(MigFetch, DeletedComponents) {
  CALDB_CALPROPS* p = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "m-open", &p));
  CALDB_VEVENT* gone = caldb_NewEvent();
  gone->comp.uid = strdup("gone-1");
  gone->comp.start = kT0;
  gone->end = kT0 + kHour;
  gone->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  ASSERT_EQ(0, caldb_WriteComponent(nullptr, p, &gone->comp, 0));
  ASSERT_EQ(0, caldb_DeleteComponent(nullptr, p, 0, "gone-1", 0, 0, nullptr));
  caldb_FreeEvent(&gone);
  caldb_FreeCalProps(&p);
  auto alice = NewSession("alice");
  Ids ids{"m-open"};
  Fetched all;
  // With both bounds null the deletions are not limited by time, so the one just made is returned.
  EXPECT_EQ(0, ac_fetch_deletedcomponents(nullptr, nullptr, "UTC", ids.get(), alice.get(), 0, 0,
                                          &all.container, &all.errors, 0, 3, 0));
  EXPECT_EQ(std::vector<int>{0}, all.codes());
  EXPECT_EQ(1u, all.events());

  Fetched negative;
  // An end in 1960 lies before the epoch and is refused with 56. The error array is still null
  // afterwards, unlike the failures above that record a code for each calendar.
  EXPECT_EQ(56, ac_fetch_deletedcomponents(kStart, "19600101T000000Z", "UTC", ids.get(),
                                           alice.get(), 0, 0, &negative.container,
                                           &negative.errors, 0, 3, 0));
  EXPECT_EQ(nullptr, negative.errors);
}

// A series read whole: its master, then each instance its internal recurrence dates
// list, for events and todos alike.
TEST_F(MigFetch, WholeSeriesReadsEveryListedInstance) {
  MakeCalendar("m-series", "alice", "@^a^r^g");
  CALDB_CALPROPS* p = nullptr;
  ASSERT_EQ(0, caldb_ReadCalProps(nullptr, "m-series", &p));
  struct Row {
    const char* name;
    int instance_type;
    int master_type;
  };
  const Row rows[] = {{"events", CALDB_COMP_EVENT, CALDB_COMP_RECURRING_EVENT},
                      {"todos", CALDB_COMP_TODO, CALDB_COMP_RECURRING_TODO}};
  // These must stay equal to the recurrence dates written on the master below: kT0 is
  // 20231114T221320Z, and 86400 seconds later is 20231115T221320Z. The series read finds instances
  // through that list.
  const int32_t rids[] = {kT0, kT0 + 86400};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string uid = std::string("series-") + row.name;
    // A rid of 0 stands for the master, which takes the recurring type and starts at kT0; the
    // other two are instances that start at their own rid.
    for (int32_t rid : {0, rids[0], rids[1]}) {
      CALDB_COMPONENT* c = caldb_NewComponent(rid == 0 ? row.master_type : row.instance_type);
      c->type = rid == 0 ? row.master_type : row.instance_type;
      c->uid = strdup(uid.c_str());
      c->summary = strdup(std::to_string(rid).c_str());
      c->start = rid != 0 ? rid : kT0;
      c->rid = rid;
      c->state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
      if (rid == 0) {
        c->flags.master = 1;
        c->internalrdates = strarray_new();
        strarray_append(c->internalrdates, "20231114T221320Z");
        strarray_append(c->internalrdates, "20231115T221320Z");
      }
      ASSERT_EQ(0, caldb_WriteComponent(nullptr, p, c, 0));
      caldb_FreeComponent(&c);
    }
    array_t* out = nullptr;
    EXPECT_EQ(0, ac_ReadCompsByComponentIDHelper(nullptr, p, uid.c_str(), nullptr, 4, 0xffffffffu,
                                                 &out, row.instance_type == CALDB_COMP_EVENT,
                                                 "UTC", 0x40000));
    std::string got;
    for (unsigned i = 0; i < array_count(out); i++)
      got += std::to_string(static_cast<CALDB_COMPONENT*>(array_elementat(out, i))->rid) + ";";
    // The string checks order as well as content: master first, then the instances by date, giving
    // "0;1700000000;1700086400;".
    EXPECT_EQ("0;" + std::to_string(rids[0]) + ";" + std::to_string(rids[1]) + ";", got);
    caldb_FreeList(&out, 8);
  }
  caldb_FreeCalProps(&p);
}

// getFetchError translates 10000 according to the command, while 0 and 11004 come back unchanged
// for every row. For commands 4, 6, 8, 11 and 14 the translation of 10000 is 0, so that code
// counts as success there. getFetchErrorFromCommand gives the command's own failure number, for
// example 36 for command 1.
TEST(MigFetchTables, NamesAndNumbers) {
  struct Row {
    int command;
    const char* name;
    int failed;       // getFetchErrorFromCommand
    int of_10000;     // getFetchError(command, 10000)
  };
  const Row rows[] = {
      {0, "Fetchcomponents", 13, 13},
      {1, "Fetchcomponents_by_lastmod", 36, 13},
      {2, "fetchevents_by_id", 13, 9},
      {3, "fetchtodos_by_id", 13, 17},
      {4, "Fetchcomponents", 13, 0},
      {5, "GetCalProps", 13, 20},
      {6, "Fetchcomponents", 41, 0},
      {7, "GetFreebusy", 39, 39},
      {8, "Fetchcomponents", 42, 0},
      {9, "Fetchcomponents_by_range_reply_access", 13, 13},
      {10, "Fetchcomponents_by_range_owner", 13, 13},
      {11, "Fetchcomponents", 42, 0},
      {12, "Fetchcomponents", 13, 13},
      {13, "Fetchcomponents", 56, 56},
      {14, "Fetchcomponents", 13, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    EXPECT_STREQ(row.name, getFetchCommandName(row.command));
    EXPECT_EQ(row.failed, getFetchErrorFromCommand(row.command));
    EXPECT_EQ(row.of_10000, getFetchError(row.command, 10000));
    EXPECT_EQ(0, getFetchError(row.command, 0));
    EXPECT_EQ(11004, getFetchError(row.command, 11004));
  }
  // The by-id commands turn 10000 into 9 and 17, but 59 passes through both untouched.
  EXPECT_EQ(59, getFetchError(2, 59));
  EXPECT_EQ(59, getFetchError(3, 59));
}

// Compares two copies that treat the target differently. The first takes over the plain fields,
// including the calendar id, and leaves the arrays alone; the second brings owners and access list
// but keeps the target's own id. In both, the target's DISABLED bit survives.
TEST(MigFetchCopies, CalendarPropertiesCopies) {
  CALDB_CALPROPS src{}, dst{};
  src.lastmod = 5;
  src.access = 0x12000000u | CALDB_CALPROPS_MONITOR;
  src.calid = strdup("src");
  src.name = strdup("Source");
  src.primaryowner = strdup("alice");
  src.owners = strarray_new();
  strarray_append(src.owners, "bob");
  strarray_append(src.owners, "carol");
  src.acl = array_new();
  CALDB_ACE* ace = caldb_NewACE();
  ace->who = strdup("@");
  ace->rights = strdup("r");
  array_append(src.acl, ace);
  dst.access = CALDB_CALPROPS_DISABLED;
  dst.calid = strdup("dst");
  dst.description = strdup("kept");
  dst.owners = strarray_new();
  strarray_append(dst.owners, "bob");

  ac_copyCalPropsExceptArrays(&dst, &src);
  EXPECT_EQ(5, dst.lastmod);
  EXPECT_EQ(0x12000000u | CALDB_CALPROPS_MONITOR | CALDB_CALPROPS_DISABLED, dst.access);
  EXPECT_STREQ("src", dst.calid);
  // The source has no description, and a null source field does not erase what the target holds.
  EXPECT_STREQ("kept", dst.description);
  EXPECT_EQ(1u, array_count(dst.owners));
  EXPECT_EQ(nullptr, dst.acl);

  // Puts back the fields the first copy changed and the second is checked on. The old strings are
  // freed first because dst owns them.
  free(dst.calid);
  dst.calid = strdup("dst");
  free(dst.primaryowner);
  dst.primaryowner = nullptr;
  dst.access = CALDB_CALPROPS_DISABLED;
  struct Row {
    int with_owner;
    const char* owner;
  };
  // Both rows work on the same dst, so their order matters: the owner must still be null after the
  // first and becomes alice in the second. The repeat also shows that owners do not pile up: bob,
  // then bob and carol, stays at two.
  for (const Row& row : {Row{0, nullptr}, Row{1, "alice"}}) {
    SCOPED_TRACE(row.with_owner);
    ac_copyCalPropsOnlyAndACL(&dst, &src, row.with_owner);
    // MONITOR is set in the source but is not carried over by this copy, unlike the first one.
    EXPECT_EQ(0x12000000u | CALDB_CALPROPS_DISABLED, dst.access);
    EXPECT_STREQ("dst", dst.calid);
    EXPECT_STREQ(row.owner, dst.primaryowner);
    ASSERT_EQ(2u, array_count(dst.owners));
    EXPECT_STREQ("carol", strarray_elementat(dst.owners, 1));
    ASSERT_EQ(1u, array_count(dst.acl));
    // The entry has to be a copy of its own, because the cleanup below releases the access lists
    // of src and dst separately and a shared entry would be freed twice.
    EXPECT_NE(ace, array_elementat(dst.acl, 0));
    EXPECT_STREQ("@", static_cast<CALDB_ACE*>(array_elementat(dst.acl, 0))->who);
  }
  for (CALDB_CALPROPS* p : {&src, &dst}) {
    free(p->calid);
    free(p->name);
    free(p->description);
    free(p->primaryowner);
    strarray_free_and_destroy(&p->owners);
    caldb_FreeList(&p->acl, 102);
  }
}

}  // namespace
