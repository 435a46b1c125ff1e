// The delete log: records of deletes, the select queries with their range, type,
// class and count rules, resurrected components, the delete queries, reads and
// deletes by key, and the purge thread.

#include <gtest/gtest.h>
#include <prinrval.h>
#include <prthread.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "deletelog.h"
#include "store_fixture.h"
#include "strarray.h"

namespace {

using namespace storetest;

// Registered during static initialization, as googletest wants environments added before the tests
// run; it takes over the ownership.
auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

// All fields not given stay zero, which means no type, flag or count limit. The query borrows
// calid, so the text must outlive it.
CALDB_DELETELOG_QUERYINFO Sel(uint32_t id, int32_t start = 0, int32_t end = 0,
                              const char* calid = "jo@example.com") {
  CALDB_DELETELOG_QUERYINFO q;
  memset(&q, 0, sizeof q);
  q.iQueryID = id;
  q.dtStart = start;
  q.dtEnd = end;
  q.pCalID = const_cast<char*>(calid);
  return q;
}

class DeleteLog : public Store {
 protected:
  // A record as a delete of that component at time deleted leaves it.
  void Log(const char* uid, int32_t deleted, int type = CALDB_COMP_EVENT, int32_t rid = 0,
           const char* compclass = nullptr, const char* calid = "jo@example.com") {
    CompPtr c(caldb_NewComponent(type));
    c->type = type;
    c->uid = strdup(uid);
    c->calid = strdup(calid);
    // The log files a record under its last-modified time, so this is the time that the range
    // queries compare.
    c->lastmod = deleted;
    c->rid = rid;
    // The start is a day before the delete. A query that filtered by start time instead of the
    // time of the delete would miss these records.
    c->start = deleted - kDay;
    if (compclass != nullptr) c->compclass = strdup(compclass);
    ASSERT_EQ(caldb_pvt_WriteDeleteLogEntry(r(), nullptr, c.get()), 0);
  }
  int Query(CALDB_DELETELOG_QUERYINFO* q, List* list, CALDB_CALPROPS* cal = nullptr) {
    return caldb_pvt_QueryDeleteLogEntries(r(), cal != nullptr ? cal : this->cal(), q, list->out());
  }
  // Counts the database directly, without a select query, because a select also removes the
  // records of components that exist again.
  uint32_t Count() {
    uint32_t n = 0;
    EXPECT_EQ(caldb_pvt_GetDeleteLogStats(r(), r()->pDeleteLogDB, &n), 0);
    return n;
  }
};

TEST_F(DeleteLog, DeletingAnEventLeavesOneRecordThatTheRangeQueryReturns) {
  CompPtr e = Event("gone", kT0, kT0 + kHour);
  ASSERT_EQ(Write(e.get()), 0);
  // Taken before the delete, so the record's time cannot lie below the start of the range even if
  // the second changes in between.
  int32_t before = static_cast<int32_t>(time(nullptr));
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "gone", 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Count(), 1u);
  List list;
  CALDB_DELETELOG_QUERYINFO q = Sel(8001, before, before + 60);
  ASSERT_EQ(Query(&q, &list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_STREQ(list.at(0)->uid, "gone");
  EXPECT_EQ(list.at(0)->type, CALDB_COMP_EVENT);
  EXPECT_GE(list.at(0)->lastmod, before);
  EXPECT_LE(list.at(0)->lastmod, static_cast<int32_t>(time(nullptr)));
  // The record keeps the fields that belong to events alone, so the cast to CALDB_VEVENT is valid
  // for an entry whose type is CALDB_COMP_EVENT.
  EXPECT_EQ(reinterpret_cast<CALDB_VEVENT*>(list.at(0))->end, kT0 + kHour);
  EXPECT_EQ(q.iCount, 1u);
}

TEST_F(DeleteLog, AComponentCreatedAgainIsDroppedFromTheLog) {
  CompPtr e = Event("back", kT0, kT0 + kHour);
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "back", 0, 0, nullptr, nullptr), 0);
  CompPtr again = Event("back", kT0, kT0 + kHour);
  ASSERT_EQ(Write(again.get()), 0);
  // Capturing starts after the second write, so the message found below comes from the query: it
  // is the select that notices the live event and deletes the old record.
  ledgertest::LogCapture log;
  List list;
  CALDB_DELETELOG_QUERYINFO q = Sel(8002);
  ASSERT_EQ(Query(&q, &list), 0);
  EXPECT_EQ(list.size(), 0u);
  EXPECT_EQ(Count(), 0u);
  EXPECT_NE(log.Text().find("Resurrected entry - delete from deletelog database back 0 0"),
            std::string::npos);
}

// The records are placed around the borders of the ranges. For example e2 at t + 100 is returned
// for the end t + 101 but not for t + 100, and r1 at t + 500 lies past the end t + 200, yet
// 0x40000 brings it in because counterparts need just be after the start.
TEST_F(DeleteLog, SelectRules) {
  const int32_t t = kT0;
  Log("e1", t);                                      // event in range
  Log("e2", t + 100);                                // event later
  Log("r1", t + 500, CALDB_COMP_RECURRING_EVENT);    // recurring, past the end
  Log("r2", t - 100, CALDB_COMP_RECURRING_EVENT);    // recurring, before the start
  Log("i1", t + 10, CALDB_COMP_EVENT, t + 3600);     // an instance
  Log("p1", t + 20, CALDB_COMP_EVENT, 0, "pRiVaTe");
  Log("c1", t + 30, CALDB_COMP_TODO, 0, "CONFIDENTIAL");
  Log("x1", t, CALDB_COMP_EVENT, 0, nullptr, "other@example.com");
  struct Row {
    const char* name;
    uint32_t id;
    // Zero leaves that side open for 8004, but with both sides zero it returns nothing. 8005
    // ignores the range altogether: its row with 99 to 100 still returns records from around kT0.
    int32_t start, end;
    uint32_t type, flags, max;
    std::vector<std::string> uids;  // sorted; for a maximum count only their number counts
  } rows[] = {
      {"8001 range", 8001, t, t + 101, 0, 0, 0, {"c1", "e1", "e2", "i1", "p1"}},
      {"8001 end exclusive", 8001, t, t + 100, 0, 0, 0, {"c1", "e1", "i1", "p1"}},
      {"8002 whole calendar", 8002, 0, 0, 0, 0, 0, {"c1", "e1", "e2", "i1", "p1", "r1", "r2"}},
      {"8003 every calendar", 8003, t, t + 1, 0, 0, 0, {"e1", "x1"}},
      {"8004 type by range", 8004, t, t + 200, 0, 0, 0, {"e1", "e2", "i1", "p1"}},
      {"8004 counterparts after start", 8004, t, t + 200, 0, 0x40000, 0, {"e1", "e2", "p1", "r1"}},
      {"8004 only start", 8004, t + 50, 0, 0, 0, 0, {"e2"}},
      {"8004 only end, counterparts any time", 8004, 0, t + 5, 0, 0x40000, 0, {"e1", "r1", "r2"}},
      {"8004 neither", 8004, 0, 0, 0, 0, 0, {}},
      {"8004 neither with 0x40000", 8004, 0, 0, 0, 0x40000, 0, {}},
      {"8005 type at any time", 8005, 0, 0, 1, 0, 0, {"c1"}},
      {"8005 with counterparts", 8005, 99, 100, 0, 0x40000, 0, {"e1", "e2", "p1", "r1", "r2"}},
      {"0x2000 leaves out private", 8002, 0, 0, 0, 0x2000, 0, {"c1", "e1", "e2", "i1", "r1", "r2"}},
      {"0x4000 leaves out confidential", 8002, 0, 0, 0, 0x4000, 0, {"e1", "e2", "i1", "p1", "r1", "r2"}},
      {"maximum count", 8002, 0, 0, 0, 0, 2, {"any", "two"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_DELETELOG_QUERYINFO q = Sel(row.id, row.start, row.end);
    q.iType = row.type;
    q.iFlags = row.flags;
    q.iMaxCount = row.max;
    List list;
    ASSERT_EQ(Query(&q, &list), 0);
    std::vector<std::string> got = list.uids();
    // Records come back in key order, which goes by the digests of the ids, so both sides are
    // compared sorted by name.
    std::sort(got.begin(), got.end());
    if (row.max != 0)
      EXPECT_EQ(got.size(), row.uids.size());
    else
      EXPECT_EQ(got, row.uids);
    // The query reports the number of records returned, and that includes the row cut short by its
    // maximum: 2, not 7.
    EXPECT_EQ(q.iCount, row.uids.size());
  }
  CALDB_DELETELOG_QUERYINFO q = Sel(8006);
  q.pUID = const_cast<char*>("i1");
  // The uid alone does not name an instance: i1 was logged with this rid, and 8006 needs both to
  // find it.
  q.dtRecurrenceID = t + 3600;
  List one;
  ASSERT_EQ(Query(&q, &one), 0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.at(0)->rid, t + 3600);
  EXPECT_EQ(one.at(0)->lastmod, t + 10);
}

TEST_F(DeleteLog, DeleteQueriesAndUnknownIds) {
  const int32_t t = kT0;
  Log("a", t);
  Log("b", t + 1);
  Log("c", t + 2, CALDB_COMP_TODO);
  Log("o", t, CALDB_COMP_EVENT, 0, nullptr, "other@example.com");
  Log("late", t + 1000);
  List none;
  // Four of the five records lie before t + 3, one of them in another calendar. With a maximum of
  // 3 this leaves one of the four and "late", so two.
  CALDB_DELETELOG_QUERYINFO q = Sel(9003, 0, t + 3);
  q.iMaxCount = 3;
  ASSERT_EQ(Query(&q, &none), 0);
  EXPECT_EQ(q.iCount, 3u);
  EXPECT_EQ(Count(), 2u);
  // The second run takes the one that the maximum left over. That "late" alone remains shows that
  // 9003 is not limited to the calendar in the query.
  q = Sel(9003, 0, t + 3);
  ASSERT_EQ(Query(&q, &none), 0);
  EXPECT_EQ(q.iCount, 1u);
  EXPECT_EQ(Count(), 1u);

  Log("d", t, CALDB_COMP_TODO);
  q = Sel(9005);
  q.iType = CALDB_COMP_TODO;
  ASSERT_EQ(Query(&q, &none), 0);
  EXPECT_EQ(q.iCount, 1u);
  EXPECT_EQ(Count(), 1u);

  // Ids outside the known select and delete queries are refused with 10004 and no record is
  // touched; a missing query gives 1 instead.
  for (uint32_t id : {8999u, 9999u, 8000u, 7000u}) {
    SCOPED_TRACE(id);
    q = Sel(id);
    EXPECT_EQ(caldb_local_QueryDeleteLogEntries(r(), cal(), &q, none.out()), 10004);
  }
  EXPECT_EQ(caldb_local_QueryDeleteLogEntries(r(), cal(), nullptr, none.out()), 1);
}

TEST_F(DeleteLog, ReadAndDeleteByKey) {
  Log("k", kT0 + 5, CALDB_COMP_TODO, 0, "PUBLIC");
  CALDB_DELETELOG_QUERYINFO q = Sel(0);
  // Reading by key needs the exact time besides calendar, uid, rid and type, since all of them are
  // parts of the key.
  q.dtTime = kT0 + 5;
  q.pUID = const_cast<char*>("k");
  q.iType = CALDB_COMP_TODO;
  CALDB_DELETELOG_ENTRY* e = nullptr;
  ASSERT_EQ(caldb_pvt_ReadDeleteLogEntry(r(), &q, &e, nullptr), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->compclass, "PUBLIC");
  EXPECT_EQ(e->deleted, kT0 + 5);
  EXPECT_EQ(caldb_pvt_DeleteDeleteLogEntry(r(), e, nullptr), 0);
  // The record is gone after the first delete, so the second one reports -30990. The entry in
  // memory is still valid and has to be freed.
  EXPECT_EQ(caldb_pvt_DeleteDeleteLogEntry(r(), e, nullptr), -30990);
  caldb_FreeDeleteLogEntry(&e);
  // A read that finds nothing answers 10000, unlike the delete, and a null uid is refused with
  // 10005 before that.
  EXPECT_EQ(caldb_pvt_ReadDeleteLogEntry(r(), &q, &e, nullptr), 10000);
  q.pUID = nullptr;
  EXPECT_EQ(caldb_pvt_ReadDeleteLogEntry(r(), &q, &e, nullptr), 10005);
}

TEST_F(DeleteLog, RecurringEntryWithSeveralRulesKeepsThemAll) {
  CompPtr c(caldb_NewComponent(CALDB_COMP_RECURRING_EVENT));
  c->type = CALDB_COMP_RECURRING_EVENT;
  c->uid = strdup("weekly");
  c->calid = strdup("jo@example.com");
  c->lastmod = kT0;
  c->rrules = strarray_new();
  strarray_append(c->rrules, "FREQ=DAILY;COUNT=2");
  strarray_append(c->rrules, "FREQ=WEEKLY;COUNT=3");
  ASSERT_EQ(caldb_pvt_WriteDeleteLogEntry(r(), nullptr, c.get()), 0);
  List list;
  CALDB_DELETELOG_QUERYINFO q = Sel(8005);
  // The query's type stays 0, so this flag is what asks for the recurring kind.
  q.iFlags = CALDB_DELETELOG_RECURRING;
  ASSERT_EQ(Query(&q, &list), 0);
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(array_count(list.at(0)->rrules), 2u);
  EXPECT_STREQ(strarray_elementat(list.at(0)->rrules, 1), "FREQ=WEEKLY;COUNT=3");
}

TEST_F(DeleteLog, ScansWorkWithTransactionsOff) {
  inst_.cfg().Set("caldb.enabletransactions", "no");
  // The setting is read on the reload, so the writes and scans that follow run without
  // transactions.
  caldb_pvt_ReloadPrefs(r());
  CompPtr e = Event("back", kT0, kT0 + kHour);
  ASSERT_EQ(Write(e.get()), 0);
  // The event "back" exists, so this record counts as resurrected and the select below drops it
  // while it scans.
  Log("back", kT0);
  Log("old", kT0 + 1);
  List list;
  CALDB_DELETELOG_QUERYINFO q = Sel(8002);
  ASSERT_EQ(Query(&q, &list), 0);
  EXPECT_EQ(list.uids(), std::vector<std::string>{"old"});
  // One deleted record is expected and not two, because the select before has already removed
  // "back".
  q = Sel(9002);
  ASSERT_EQ(Query(&q, &list), 0);
  EXPECT_EQ(q.iCount, 1u);
  EXPECT_EQ(Count(), 0u);
}

// ---- Purge ------------------------------------------------------------------------------

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  // A steady clock, so a change of the system time cannot shorten or stretch the wait. The
  // condition is tested before the limit in each round, so it gets a last look after the final
  // sleep.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    PR_Sleep(PR_MillisecondsToInterval(20));
  }
  return true;
}

TEST_F(DeleteLog, APurgePassDeletesAtMostOneHundredOldRecords) {
  // One minute past a day. The spread of up to nine seconds below still leaves the youngest at
  // 86451 seconds, over the 86400, while "recent" is a minute old and has to stay.
  const int32_t old = static_cast<int32_t>(time(nullptr)) - 86400 - 60;
  for (int i = 0; i < 250; i++) Log(("old-" + std::to_string(i)).c_str(), old + i % 10);
  Log("recent", static_cast<int32_t>(time(nullptr)) - 60);
  ASSERT_EQ(caldb_pvt_StartServerPurgeDeleteLogDispatch(r()), 0);
  EXPECT_EQ(caldb_pvt_StartServerPurgeDeleteLogDispatch(r()), 1);  // one runs already
  // The first pass runs at once; the next one only a minute later.
  ASSERT_TRUE(WaitFor([&] { return Count() <= 151; }, std::chrono::seconds(10)));
  // Half a second more gives a second pass that came too early the time to show.
  PR_Sleep(PR_MillisecondsToInterval(500));
  EXPECT_EQ(Count(), 151u);
  EXPECT_EQ(caldb_pvt_StopServerPurgeDeleteLogDispatch(r()), 0);
  // The stop is followed by this call, which clears pPurgeDispatch; from then on there is nothing
  // to stop and a further stop answers 2.
  caldb_pvt_EndPurgeDeleteLog(r());
  EXPECT_EQ(r()->pPurgeDispatch, nullptr);
  EXPECT_EQ(caldb_pvt_StopServerPurgeDeleteLogDispatch(r()), 2);
}

TEST_F(DeleteLog, PassesWorkOffTheBacklogAndCloseEndsTheThread) {
  // Has to be set and reloaded before the dispatch starts. With an interval of one second the
  // three passes fit well within the limit of 20.
  inst_.cfg().Set("caldb.berkeleydb.purge.deletelog.interval", "1");
  caldb_pvt_ReloadPrefs(r());
  const int32_t old = static_cast<int32_t>(time(nullptr)) - 86400 - 60;
  for (int i = 0; i < 250; i++) Log(("old-" + std::to_string(i)).c_str(), old);
  ASSERT_EQ(caldb_pvt_StartServerPurgeDeleteLogDispatch(r()), 0);
  std::vector<uint32_t> seen;
  ASSERT_TRUE(WaitFor(
      [&] {
        uint32_t n = Count();
        // Equal counts in a row are stored once, so seen holds the steps of the backlog: 250, then
        // two passes of 100 and a last one of 50. This works because polls come every 20
        // milliseconds and passes a second apart.
        if (seen.empty() || seen.back() != n) seen.push_back(n);
        return n == 0;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(seen, (std::vector<uint32_t>{250, 150, 50, 0}));
  // The close stops the thread and waits for it.
  ASSERT_EQ(caldb_pvt_CloseDB(r()), 0);
  // The record is closed already, so the fixture has to let go of it or it would close it a second
  // time.
  rec_.Forget();
}

}  // namespace
