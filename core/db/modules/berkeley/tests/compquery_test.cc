// Component queries: range boundaries (timed and all-day), the id query, search and
// filters, the alarm and last-modified ranges, attendees in error, series expansion
// from the recurring file with orphans and withdrawn series, the deletion scans and
// unknown ids; the free/busy fields read against the whole read.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "busytime.h"
#include "calparser_tz.h"
#include "compcmp.h"
#include "dbkeys.h"
#include "iso8601.h"
#include "rangeindex.h"
#include "serialize.h"
#include "store_fixture.h"

namespace {

using namespace storetest;

auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

// The zone table, so that all-day events are days in the query's zone.
class ZonesLoaded : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(calparser_loadTimeZoneListFromFile(ZRLEDGER_TIMEZONES_FILE), 0);
  }
  void TearDown() override { calparser_unloadTimeZoneList(); }
};
::testing::Environment* const kZones = ::testing::AddGlobalTestEnvironment(new ZonesLoaded);

using Queries = Store;

constexpr int32_t kS = kT0 + 10 * kDay;  // the window's start
constexpr int32_t kE = kS + 7 * kDay;    // and end

TEST_F(Queries, EventRangeBoundaries) {
  struct Row {
    const char* uid;
    int32_t start, end;
    bool all_day;
  } events[] = {
      {"ends-at-start", kS - kHour, kS, false},
      {"ends-a-second-later", kS - kHour, kS + 1, false},
      {"starts-at-end", kE, kE + kHour, false},
      {"starts-a-second-before-end", kE - 1, kE + kHour, false},
      {"inside", kS + kDay, kS + kDay + kHour, false},
      {"spans", kS - kDay, kE + kDay, false},
      {"all-day-ending-before", kS - kDay, kS - 1, true},  // its day may overlap elsewhere
      {"all-day-two-days-before", kS - 3 * kDay, kS - 2 * kDay, true},
  };
  for (const Row& e : events) {
    CompPtr c = Event(e.uid, e.start, e.end, e.all_day);
    ASSERT_EQ(Write(c.get()), 0) << e.uid;
  }
  struct Window {
    const char* name;
    int32_t start, end;
    std::set<std::string> expected;
  } windows[] = {
      {"both ends", kS, kE,
       {"ends-a-second-later", "starts-a-second-before-end", "inside", "spans",
        "all-day-ending-before"}},
      {"start only", kS, 0,
       {"ends-a-second-later", "starts-at-end", "starts-a-second-before-end", "inside", "spans",
        "all-day-ending-before"}},
      {"end only", 0, kS - kHour + 1,
       {"ends-at-start", "ends-a-second-later", "spans", "all-day-ending-before",
        "all-day-two-days-before"}},
      {"no range", 0, 0,
       {"ends-at-start", "ends-a-second-later", "starts-at-end", "starts-a-second-before-end",
        "inside", "spans", "all-day-ending-before", "all-day-two-days-before"}},
  };
  for (const Window& row : windows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPQUERYDATA q = Q(row.start, row.end);
    q.tzid = const_cast<char*>("America/New_York");
    List list;
    ASSERT_EQ(Query(1003, &q, &list), 0);
    std::vector<std::string> got = list.uids();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), row.expected);
  }
}

// The widening of all-day events only finds candidates: the event's day in the
// query's zone decides, so the days just outside a week are not returned with it.
TEST_F(Queries, AllDayEventsOutsideTheWindowAreNotReturned) {
  constexpr int32_t kMonday = 1816560000;  // 2027-07-26T00:00:00Z
  struct Zone {
    const char* name;
    int32_t offset;  // from UTC in summer 2027
  } zones[] = {{"UTC", 0}, {"America/New_York", -4 * kHour}, {"Europe/Paris", 2 * kHour}};
  struct Day {
    const char* uid;
    int days;  // from the week's Monday
    bool in;
  } days[] = {
      {"sunday-before", -1, false},
      {"monday", 0, true},
      {"sunday", 6, true},
      {"monday-after", 7, false},
  };
  for (const Zone& z : zones) {
    SCOPED_TRACE(z.name);
    CalPropsPtr cal = NewCal((std::string(z.name) + "@example.com").c_str());
    int32_t monday = kMonday - z.offset;  // 00:00 of the Monday in the zone
    std::set<std::string> expected;
    for (const Day& d : days) {
      CompPtr c = Event(d.uid, monday + d.days * kDay, monday + (d.days + 1) * kDay, true);
      c->starttzid = strdup(z.name);
      ASSERT_EQ(Write(c.get(), 0, cal.get()), 0) << d.uid;
      if (d.in) expected.insert(d.uid);
    }
    CALDB_COMPQUERYDATA q = Q(monday, monday + 7 * kDay);
    q.tzid = const_cast<char*>(z.name);
    List list;
    ASSERT_EQ(Query(1003, &q, &list, cal.get()), 0);
    std::vector<std::string> got = list.uids();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), expected);
  }
}

TEST_F(Queries, RangeTestsAfterTheRule) {
  CompPtr transparent = Event("transparent", kS + kHour, kS + 2 * kHour);
  transparent->flags2 |= CALDB_FLAGS2_TRANSP;
  CompPtr master = Event("master", kS + kHour, kS + 2 * kHour);
  master->flags.master = 1;
  CompPtr tentative = Event("tentative", kS + kHour, kS + 2 * kHour);
  tentative->state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_TENTATIVE);
  CompPtr deleted = Event("deleted", kS + kHour, kS + 2 * kHour);
  deleted->flags.tombstone = 1;
  for (CALDB_COMPONENT* c : {transparent.get(), master.get(), tentative.get(), deleted.get()})
    ASSERT_EQ(Write(c), 0);
  struct Row {
    const char* name;
    uint32_t options;
    uint32_t statemask;
    std::set<std::string> expected;
  } rows[] = {
      {"plain", 0, 0, {"transparent", "master", "tentative"}},
      {"deleted too", 0x1, 0, {"transparent", "master", "tentative", "deleted"}},
      {"free/busy", 0x200, 0, {"master", "tentative"}},
      {"no masters", 0x8000, 0, {"transparent", "tentative"}},
      {"request and tentative",
       0,
       CALDB_COMPSTATE(CALDB_METHOD_REQUEST | CALDB_METHOD_REPLY, CALDB_STATE_TENTATIVE),
       {"tentative"}},
      {"method without state", 0, CALDB_COMPSTATE(CALDB_METHOD_REQUEST, 0), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPQUERYDATA q = Q(kS, kE, row.options);
    q.statemask = row.statemask;
    List list;
    ASSERT_EQ(Query(1003, &q, &list), 0);
    std::vector<std::string> got = list.uids();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), row.expected);
  }
}

TEST_F(Queries, TodoRange) {
  struct Row {
    const char* uid;
    int32_t start, due, completed;
  } todos[] = {
      {"open-due-inside", 0, kS + kDay, 0},
      {"done-before", kS - 5 * kDay, kS - 4 * kDay, kS - 4 * kDay},
      {"done-inside", kS - 5 * kDay, kS - 4 * kDay, kS + kHour},
      {"started-inside", kS + kHour, kE + 5 * kDay, kE + 6 * kDay},
      {"spanning", kS - kDay, kE + kDay, kE + 2 * kDay},
      {"after", kE + kDay, kE + 2 * kDay, kE + 2 * kDay},
  };
  for (const Row& t : todos) {
    CompPtr c = Todo(t.uid, t.start, t.due, t.completed);
    ASSERT_EQ(Write(c.get()), 0) << t.uid;
  }
  CALDB_COMPQUERYDATA q = Q(kS, kE);
  List list;
  ASSERT_EQ(Query(2003, &q, &list), 0);
  std::vector<std::string> got = list.uids();
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
            (std::set<std::string>{"open-due-inside", "done-inside", "started-inside", "spanning"}));
}

TEST_F(Queries, IdQueryReturnsTheSeriesInRecurrenceOrder) {
  for (int32_t rid : {kS + 2 * kDay, 0, kS + kDay}) {
    CompPtr c = Event("weekly", rid == 0 ? kS : rid, (rid == 0 ? kS : rid) + kHour);
    c->rid = rid;
    c->flags.master = rid == 0;
    ASSERT_EQ(Write(c.get()), 0);
  }
  CompPtr other = Event("other", kS, kS + kHour);
  ASSERT_EQ(Write(other.get()), 0);

  struct Row {
    const char* name;
    int32_t rid;
    uint32_t options;
    std::vector<int32_t> rids;
    int expected;
  } rows[] = {
      {"all", 0, 0, {0, kS + kDay, kS + 2 * kDay}, 0},
      {"one, read directly", kS + kDay, 0, {kS + kDay}, 0},
      {"one that is not there", kS + 3 * kDay, 0, {}, 10000},
      {"this and prior", kS + kDay, 0x8, {0, kS + kDay}, 0},
      {"this and future", kS + kDay, 0x10, {kS + kDay, kS + 2 * kDay}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPQUERYDATA q = Q(0, 0, row.options);
    q.uid = const_cast<char*>("weekly");
    q.rid = row.rid;
    List list;
    EXPECT_EQ(Query(1000, &q, &list), row.expected);
    std::vector<int32_t> rids;
    for (unsigned i = 0; i < list.size(); i++) rids.push_back(list.at(i)->rid);
    EXPECT_EQ(rids, row.rids);
  }
}

// A read by uid gives every record of the uid however many pages they fill (a long
// series, a record larger than a page), and none of the next uid's.
TEST_F(Queries, IdQueryReadsEveryRecordOfTheUidAndNoOther) {
  const std::string text(700, 'x');
  const std::string large(20000, 'y');
  std::vector<int32_t> rids;
  for (int i = 0; i <= 60; i++) {
    int32_t rid = i == 0 ? 0 : kS + i * kDay;
    CompPtr c = Event("long", rid == 0 ? kS : rid, (rid == 0 ? kS : rid) + kHour);
    c->rid = rid;
    c->flags.master = rid == 0;
    c->description = strdup(text.c_str());
    ASSERT_EQ(Write(c.get()), 0);
    rids.push_back(rid);
  }
  CompPtr big = Event("big", kS, kS + kHour);
  big->description = strdup(large.c_str());
  ASSERT_EQ(Write(big.get()), 0);
  for (int i = 0; i < 40; i++) {
    CompPtr c = Event(("short-" + std::to_string(i)).c_str(), kS, kS + kHour);
    c->description = strdup(text.c_str());
    ASSERT_EQ(Write(c.get()), 0);
  }
  struct Row {
    const char* uid;
    std::vector<int32_t> rids;
    size_t description;
  } rows[] = {
      {"long", rids, text.size()},
      {"big", {0}, large.size()},
      {"short-7", {0}, text.size()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.uid);
    CALDB_COMPQUERYDATA q = Q();
    q.uid = const_cast<char*>(row.uid);
    List list;
    ASSERT_EQ(Query(1000, &q, &list), 0);
    std::vector<int32_t> got;
    for (unsigned i = 0; i < list.size(); i++) {
      got.push_back(list.at(i)->rid);
      EXPECT_STREQ(list.at(i)->uid, row.uid);
      ASSERT_NE(list.at(i)->description, nullptr);
      EXPECT_EQ(strlen(list.at(i)->description), row.description);
    }
    EXPECT_EQ(got, row.rids);
  }
}

// A read by uid waits for no writer of another event of the calendar, however near
// that event's key follows the uid's.
TEST_F(Queries, IdQueryIsNotHeldUpByAWriterOfTheFollowingEvents) {
  const std::string text(700, 'x');
  for (int i = 0; i < 200; i++) {
    CompPtr c = Event(("ev-" + std::to_string(i)).c_str(), kS, kS + kHour);
    c->description = strdup(text.c_str());
    ASSERT_EQ(Write(c.get()), 0);
  }
  // The uids in key order: the walk's order.
  DB* idx = r()->pRangeIndexDB;
  r()->pRangeIndexDB = nullptr;
  CALDB_COMPQUERYDATA all = Q(kS, kE);
  List walked;
  ASSERT_EQ(Query(1003, &all, &walked), 0);
  r()->pRangeIndexDB = idx;
  std::vector<std::string> order = walked.uids();
  ASSERT_EQ(order.size(), 200u);
  ASSERT_EQ(r()->pEnv->set_timeout(r()->pEnv, 20000, DB_SET_LOCK_TIMEOUT), 0);
  ASSERT_EQ(r()->pEnv->set_flags(r()->pEnv, DB_TIME_NOTGRANTED, 1), 0);
  for (size_t later : {size_t{20}, size_t{60}, size_t{150}}) {
    SCOPED_TRACE(later);
    DB_TXN* txn = nullptr;
    ASSERT_EQ(caldb_pvt_TxnBegin(r(), nullptr, &txn), 0);
    ASSERT_NE(txn, nullptr);
    CompPtr c = Event(order[later].c_str(), kS, kS + 2 * kHour);
    c->description = strdup(text.c_str());
    ASSERT_EQ(caldb_pvt_WriteComponent(r(), cal(), c.get(), 0, txn), 0);
    CALDB_COMPQUERYDATA q = Q();
    q.uid = const_cast<char*>(order[0].c_str());
    List list;
    {
      // A wait that outlasts the lock timeout ends as a detector finds it.
      ExpiredLockDetector detector(r()->pEnv);
      EXPECT_EQ(Query(1000, &q, &list), 0);
    }
    EXPECT_EQ(list.uids(), std::vector<std::string>{order[0]});
    EXPECT_EQ(caldb_pvt_TxnCommitOrAbort(r(), &txn, 0), 0);
  }
  ASSERT_EQ(r()->pEnv->set_flags(r()->pEnv, DB_TIME_NOTGRANTED, 0), 0);
}

TEST_F(Queries, SearchAndFilters) {
  CompPtr a = Event("a", kS + kHour, kS + 2 * kHour);
  a->summary = strdup("Quarterly Review");
  a->description = strdup("numbers and plans");
  AddString(&a->categories, "finance");
  CompPtr b = Event("b", kS + kHour, kS + 2 * kHour);
  b->location = strdup("Room Review");
  b->compclass = strdup("PRIVATE");
  CompPtr d = Event("deleted", kS + kHour, kS + 2 * kHour);
  d->flags.tombstone = 1;
  for (CALDB_COMPONENT* c : {a.get(), b.get(), d.get()}) ASSERT_EQ(Write(c), 0);

  struct Row {
    const char* name;
    int id;
    const char* search;
    int mode;
    std::set<std::string> expected;
  } rows[] = {
      {"empty search takes everything, deleted too", 1004, "", 0, {"a", "b", "deleted"}},
      {"contains without case", 1004, "review", 0, {"a", "b"}},
      {"begins with", 1004, "quarterly", 1, {"a"}},
      {"ends with", 1004, "REVIEW", 2, {"a", "b"}},
      {"equal keeps case", 1004, "Room review", 3, {}},
      {"summary filter", 1003, "summary=quarterly", 0, {"a"}},
      {"all looks in the description", 1003, "all=plans", 0, {"a"}},
      {"all does not look in the categories", 1003, "all=finance", 0, {}},
      {"category filter", 1003, "category=FINANCE", 0, {"a"}},
      {"class filter with a default", 1003, "class=public", 3, {"a"}},
      {"location filter", 1003, "location=room", 0, {"b"}},
      {"no equals sign looks everywhere", 1003, "room", 0, {"b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPQUERYDATA q = Q(kS, kE);
    q.search = const_cast<char*>(row.search);
    q.matchmode = row.mode;
    List list;
    ASSERT_EQ(Query(row.id, &q, &list), 0);
    std::vector<std::string> got = list.uids();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), row.expected);
  }
}

TEST_F(Queries, AlarmAndLastModifiedRanges) {
  CompPtr a = Event("alarm-inside", kS + kDay, kS + kDay + kHour);
  AddAlarm(a.get(), "x", kS + kDay - 600);
  CompPtr b = Event("alarm-outside", kS + kDay, kS + kDay + kHour);
  AddAlarm(b.get(), "y", kE + 600);
  CompPtr c = Event("no-alarm", kS + kDay, kS + kDay + kHour);
  for (CALDB_COMPONENT* x : {a.get(), b.get(), c.get()}) ASSERT_EQ(Write(x), 0);

  CALDB_COMPQUERYDATA q = Q(kS, kE);
  List alarms;
  ASSERT_EQ(Query(1002, &q, &alarms), 0);
  EXPECT_EQ(alarms.uids(), std::vector<std::string>{"alarm-inside"});
  CALDB_COMPQUERYDATA any = Q();
  List all;
  ASSERT_EQ(Query(1002, &any, &all), 0);
  EXPECT_EQ(all.size(), 2u);

  int32_t written = a->lastmod;
  CALDB_COMPQUERYDATA lm = Q(written, written + 1);
  List modified;
  ASSERT_EQ(Query(1001, &lm, &modified), 0);
  EXPECT_GE(modified.size(), 1u);
  CALDB_COMPQUERYDATA later = Q(written + 100, 0);
  List none;
  ASSERT_EQ(Query(1001, &later, &none), 0);
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(Queries, AttendeesInError) {
  auto attendee = [](CALDB_COMPONENT* c, const char* addr, int error) {
    CALDB_ATTENDEE* at = caldb_NewAttendee();
    at->caladdress = strdup(addr);
    at->delivery_error = error;
    if (c->attendees == nullptr) c->attendees = array_new();
    array_append(c->attendees, at);
  };
  CompPtr a = Event("failed", kS, kS + kHour);
  attendee(a.get(), "mailto:ann@example.com", 3);
  a->organizer = caldb_NewOrganizer();
  a->organizer->caladdress = strdup("mailto:org@example.com");
  CompPtr b = Event("fine", kS, kS + kHour);
  attendee(b.get(), "mailto:bob@example.com", 0);
  ASSERT_EQ(Write(a.get()), 0);
  ASSERT_EQ(Write(b.get()), 0);
  for (const char* search : {"", "mailto:org@example.com", "mailto:ann@example.com"}) {
    SCOPED_TRACE(search);
    CALDB_COMPQUERYDATA q = Q();
    q.search = const_cast<char*>(search);
    List list;
    ASSERT_EQ(Query(1005, &q, &list), 0);
    EXPECT_EQ(list.uids(), std::vector<std::string>{"failed"});
  }
  CALDB_COMPQUERYDATA q = Q();
  q.search = const_cast<char*>("mailto:someone@example.com");
  List list;
  ASSERT_EQ(Query(1005, &q, &list), 0);
  EXPECT_EQ(list.size(), 0u);
}

// A series: its master in the recurring file, listing two instances in the events file.
class Series : public Queries {
 protected:
  void WriteSeries(const char* uid, bool with_master, const char* instance_class = nullptr) {
    const int32_t rids[] = {kS + kDay, kE + 7 * kDay};
    if (with_master) {
      CompPtr m = Event(uid, kS + kDay, kS + kDay + kHour);
      m->type = CALDB_COMP_RECURRING_EVENT;
      m->flags.master = 1;
      for (int32_t rid : rids) {
        char text[17];
        cal_time_timet_to_datez(rid, text);
        AddString(&m->internalrdates, text);
      }
      ASSERT_EQ(Write(m.get()), 0);
    }
    for (int32_t rid : rids) {
      CompPtr i = Event(uid, rid, rid + kHour);
      i->rid = rid;
      if (instance_class != nullptr && rid == rids[1]) i->compclass = strdup(instance_class);
      ASSERT_EQ(Write(i.get()), 0);
    }
  }
};

TEST_F(Series, AMatchingInstanceBringsItsWholeSeries) {
  WriteSeries("weekly", true);
  CALDB_COMPQUERYDATA q = Q(kS, kE, CALDB_QUERY_EXPAND);
  List list;
  ASSERT_EQ(Query(1003, &q, &list), 0);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.at(0)->type, CALDB_COMP_RECURRING_EVENT);
  EXPECT_EQ(list.at(1)->rid, kS + kDay);
  EXPECT_EQ(list.at(2)->rid, kE + 7 * kDay) << "outside the window, but of the series";

  CALDB_COMPQUERYDATA plain = Q(kS, kE);
  List one;
  ASSERT_EQ(Query(1003, &plain, &one), 0);
  EXPECT_EQ(one.size(), 1u);
}

// A range read through the index gives the instances of series, written in no order,
// in the order of their keys (uid hash, then recurrence id) as the walk of the events
// file does, for every kind of read.
TEST_F(Series, InstancesComeInKeyOrderWithAndWithoutTheIndex) {
  const int32_t offsets[] = {3 * kDay, kHour, 5 * kDay + 2 * kHour, 0, 2 * kDay, 6 * kDay};
  for (const char* uid : {"weekly-b", "single", "weekly-a", "daily"}) {
    for (int32_t offset : offsets) {
      CompPtr i = Event(uid, kS + offset, kS + offset + kHour);
      if (strcmp(uid, "single") != 0) i->rid = kS + offset;
      ASSERT_EQ(Write(i.get()), 0) << uid << " " << offset;
      if (strcmp(uid, "single") == 0) break;
    }
  }
  for (uint32_t options : {0u, CALDB_QUERY_FREEBUSY | CALDB_QUERY_BUSY_FIELDS}) {
    std::vector<std::string> got[2];
    for (int indexed = 0; indexed < 2; indexed++) {
      DB* idx = r()->pRangeIndexDB;
      ASSERT_NE(idx, nullptr);
      if (!indexed) r()->pRangeIndexDB = nullptr;
      CALDB_COMPQUERYDATA q = Q(kS, kE, options);
      List list;
      EXPECT_EQ(Query(1003, &q, &list), 0);
      r()->pRangeIndexDB = idx;
      for (unsigned k = 0; k < list.size(); k++)
        got[indexed].push_back(std::string(list.at(k)->uid) + "/" + std::to_string(list.at(k)->rid));
    }
    EXPECT_EQ(got[0].size(), 19u) << options;
    EXPECT_EQ(got[1], got[0]) << options;
  }
}

TEST_F(Series, TheRecurringFileIsScannedUnlessTurnedOff) {
  WriteSeries("weekly", true);
  CALDB_COMPQUERYDATA q = Q(0, 0, CALDB_QUERY_EXPAND);
  q.search = const_cast<char*>("");
  List list;
  ASSERT_EQ(Query(1004, &q, &list), 0);
  EXPECT_EQ(list.size(), 3u) << "master and instances, each once";
  CALDB_COMPQUERYDATA off = Q(0, 0, CALDB_QUERY_EXPAND | CALDB_QUERY_NO_RECURRING);
  List again;
  ASSERT_EQ(Query(1004, &off, &again), 0);
  EXPECT_EQ(again.size(), 3u) << "the instances still bring the series";
}

TEST_F(Series, AnInstanceWithoutMasterIsReturnedAsAnOrphan) {
  WriteSeries("orphaned", false);
  CALDB_COMPQUERYDATA q = Q(kS, kE, CALDB_QUERY_EXPAND);
  List list;
  ASSERT_EQ(Query(1003, &q, &list), 0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.at(0)->rid, kS + kDay);
  EXPECT_NE(list.at(0)->flags2 & CALDB_FLAGS2_ORPHAN, 0);
}

TEST_F(Series, EveryInstanceOfASeriesWithoutMasterIsReturned) {
  WriteSeries("orphaned", false);
  CALDB_COMPQUERYDATA q = Q(0, 0, CALDB_QUERY_EXPAND | CALDB_QUERY_NO_RECURRING);
  List list;
  ASSERT_EQ(Query(1003, &q, &list), 0);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list.at(0)->rid, kS + kDay);
  EXPECT_EQ(list.at(1)->rid, kE + 7 * kDay);
  for (unsigned i = 0; i < list.size(); i++)
    EXPECT_NE(list.at(i)->flags2 & CALDB_FLAGS2_ORPHAN, 0) << i;
}

TEST_F(Series, AnInstanceRemovedByTheFiltersWithdrawsTheSeries) {
  WriteSeries("secret", true, "PRIVATE");
  CALDB_COMPQUERYDATA q = Q(kS, kE, CALDB_QUERY_EXPAND | 0x2000);
  List list;
  ASSERT_EQ(Query(1003, &q, &list), 0);
  EXPECT_EQ(list.size(), 0u);
}

// The walk of the export in parts of every size gives the whole walk's components in its
// order, each part ending at a uid: series (with and without master) and single events.
TEST_F(Series, AWalkInPartsGivesTheWholeWalkAndKeepsEachUidInOnePart) {
  WriteSeries("weekly", true);
  WriteSeries("orphaned", false);
  WriteSeries("monthly", true);
  for (const char* uid : {"single-1", "single-2", "single-3", "single-4"}) {
    CompPtr e = Event(uid, kS, kS + kHour);
    ASSERT_EQ(Write(e.get()), 0);
  }
  const uint32_t options = CALDB_QUERY_EXPAND | CALDB_QUERY_NO_RECURRING;
  auto text = [](const CALDB_COMPONENT* c) {
    return std::string(c->uid) + "/" + std::to_string(c->rid);
  };
  CALDB_COMPQUERYDATA all = Q(0, 0, options);
  List whole;
  ASSERT_EQ(Query(1003, &all, &whole), 0);
  std::vector<std::string> want;
  for (unsigned i = 0; i < whole.size(); i++) want.push_back(text(whole.at(i)));
  ASSERT_EQ(want.size(), 12u);
  EXPECT_EQ(all.more, 0);

  for (uint32_t limit : {1u, 2u, 3u, 5u, 12u, 50u}) {
    SCOPED_TRACE(limit);
    CALDB_COMPQUERYDATA q = Q(0, 0, options);
    q.limit = limit;
    std::vector<std::string> got;
    std::set<std::string> earlier_uids;
    int parts = 0;
    do {
      List part;
      ASSERT_EQ(Query(1003, &q, &part), 0);
      ASSERT_GT(part.size(), 0u);
      std::set<std::string> uids;
      for (unsigned i = 0; i < part.size(); i++) {
        got.push_back(text(part.at(i)));
        uids.insert(part.at(i)->uid);
      }
      for (const std::string& uid : uids) EXPECT_EQ(earlier_uids.count(uid), 0u) << uid;
      earlier_uids.insert(uids.begin(), uids.end());
      // A part ends before the first uid after its limit.
      EXPECT_LE(uids.size(), static_cast<size_t>(limit));
      ASSERT_LT(++parts, 20);
    } while (q.more != 0);
    EXPECT_EQ(got, want);
  }
}

// What free/busy reads of an event, as text: times, flags, state, uid, class, zones
// and the attendees' addresses and participation.
bool AnyDeclined(const CALDB_COMPONENT* c) {
  for (unsigned i = 0; i < array_count(c->attendees); i++) {
    auto* a = static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
    if (a->partstat == CALDB_PARTSTAT_DECLINED || a->partstat == CALDB_PARTSTAT_DELEGATED)
      return true;
  }
  return false;
}

std::string BusyView(const CALDB_COMPONENT* c) {
  auto text = [](const char* s) { return std::string(s != nullptr ? s : "-"); };
  const auto* e = reinterpret_cast<const CALDB_VEVENT*>(c);
  uint16_t head = 0;
  memcpy(&head, &c->flags, sizeof head);
  std::string v = text(c->uid) + " rid " + std::to_string(c->rid) + " type " +
                  std::to_string(c->type) + " " + std::to_string(c->start) + "-" +
                  std::to_string(e->end) + " flags " + std::to_string(head) + "/" +
                  std::to_string(c->flags2) + " state " + std::to_string(c->state) + " " +
                  text(c->compclass) + " " + text(c->starttzid) + " " + text(e->endtzid);
  // Free/busy takes an address's first attendee, and counts it only when it declined or
  // delegated.
  auto at = [c](unsigned i) {
    return static_cast<const CALDB_ATTENDEE*>(array_elementat(c->attendees, i));
  };
  for (unsigned i = 0; i < array_count(c->attendees); i++) {
    const CALDB_ATTENDEE* a = at(i);
    if (a->caladdress == nullptr || *a->caladdress == '\0' ||
        (a->partstat != CALDB_PARTSTAT_DECLINED && a->partstat != CALDB_PARTSTAT_DELEGATED))
      continue;
    bool first = true;
    for (unsigned j = 0; j < i && first; j++)
      first = at(j)->caladdress == nullptr || strcasecmp(at(j)->caladdress, a->caladdress) != 0;
    if (first) v += " " + text(a->caladdress) + "=" + std::to_string(a->partstat);
  }
  return v;
}

std::string BusyList(array_t* events, int32_t start, int32_t end) {
  array_t* blocks = nullptr;
  EXPECT_EQ(cal_fb_generate_fblist_from_events(events, &blocks, start, end, "jo@example.com"), 0);
  std::string v;
  for (unsigned i = 0; i < array_count(blocks); i++) {
    auto* b = static_cast<const cal_fb*>(array_elementat(blocks, i));
    v += std::to_string(b->type) + ":" + std::to_string(b->start) + "-" + std::to_string(b->end) + " ";
  }
  cal_fb_FreeList(&blocks);
  return v;
}

// Events read with only their free/busy fields match as whole ones do, in the same
// order, and give the same busy list: timed, all-day in two zones, transparent,
// cancelled (by status and by method), tentative, private and confidential, deleted, a declined or delegated
// attendee (and one whose address declines only in a second entry), a link, a series
// with its master, across the filters and the series expansion.
// The bytes a component would be stored as, and its calendar id.
std::string Record(CALDB_COMPONENT* c) {
  char* block = static_cast<char*>(calloc(1, 4096));
  uint32_t length = 0;
  EXPECT_EQ(caldb_pvt_SerializeComponent(c, &block, 4096, &length, CALDB_SERIALIZE_MODE_PLAIN), 0);
  std::string out(block, length);
  free(block);
  return out + "|" + (c->calid != nullptr ? c->calid : "");
}

// The free/busy fields read, and the read for printing, answer as the whole read: the same
// events, with the fields each keeps.
TEST_F(Series, BusyFieldsAnswerAsWholeEvents) {
  WriteSeries("weekly", true);
  auto attend = [](CALDB_COMPONENT* c, const char* address, int partstat) {
    CALDB_ATTENDEE* a = caldb_NewAttendee();
    a->caladdress = strdup(address);
    a->calid = strdup(address);
    a->cn = strdup("Someone");
    a->partstat = partstat;
    if (c->attendees == nullptr) c->attendees = array_new();
    array_append(c->attendees, a);
  };
  enum : unsigned {
    kTransparent = 1,
    kCancelled = 2,
    kTentative = 4,
    kDeleted = 8,
    kDeclined = 16,
    kDelegated = 32,
    kDeclinedLater = 64,  // declined by a second entry of the same address
    kCancelMethod = 128,
  };
  struct Row {
    const char* uid;
    int32_t start, end;
    bool all_day;
    const char* zone;
    const char* compclass;
    unsigned marks;
  } rows[] = {
      {"timed", kS + kHour, kS + 3 * kHour, false, "Europe/Berlin", nullptr, 0},
      {"overlapping", kS + 2 * kHour, kS + 5 * kHour, false, nullptr, "PUBLIC", 0},
      {"across-start", kS - kHour, kS + kHour, false, nullptr, nullptr, 0},
      {"paris-day", kS + 2 * kDay - 2 * kHour, kS + 3 * kDay - 2 * kHour, true, "Europe/Paris",
       nullptr, 0},
      {"new-york-days", kS + 4 * kDay + 4 * kHour, kS + 6 * kDay + 4 * kHour, true,
       "America/New_York", nullptr, kTransparent},
      {"day-after", kE + 4 * kHour, kE + kDay + 4 * kHour, true, "America/New_York", nullptr, 0},
      {"transparent", kS + kDay, kS + kDay + kHour, false, nullptr, nullptr, kTransparent},
      {"cancelled", kS + kDay + 2 * kHour, kS + kDay + 3 * kHour, false, nullptr, nullptr,
       kCancelled},
      {"tentative", kS + 3 * kDay, kS + 3 * kDay + kHour, false, nullptr, nullptr, kTentative},
      {"private", kS + 4 * kDay, kS + 4 * kDay + kHour, false, nullptr, "PRIVATE", 0},
      {"confidential", kS + 5 * kDay, kS + 5 * kDay + kHour, false, nullptr, "CONFIDENTIAL", 0},
      {"deleted", kS + 5 * kDay, kS + 5 * kDay + 2 * kHour, false, nullptr, nullptr, kDeleted},
      {"declined", kS + 6 * kDay, kS + 6 * kDay + kHour, false, nullptr, nullptr, kDeclined},
      {"delegated", kS + 6 * kDay + 2 * kHour, kS + 6 * kDay + 3 * kHour, false, nullptr,
       nullptr, kDelegated},
      {"declined-later", kS + 6 * kDay + 4 * kHour, kS + 6 * kDay + 5 * kHour, false, nullptr,
       nullptr, kDeclinedLater},
      {"cancel-method", kS + 6 * kDay + 6 * kHour, kS + 6 * kDay + 7 * kHour, false, nullptr,
       nullptr, kCancelMethod},
  };
  for (const Row& e : rows) {
    CompPtr c = Event(e.uid, e.start, e.end, e.all_day);
    if (e.zone != nullptr) c->starttzid = strdup(e.zone);
    if (e.zone != nullptr) reinterpret_cast<CALDB_VEVENT*>(c.get())->endtzid = strdup(e.zone);
    if (e.compclass != nullptr) c->compclass = strdup(e.compclass);
    if (e.marks & kTransparent) c->flags2 |= CALDB_FLAGS2_TRANSP;
    if (e.marks & kCancelled) c->flags.status = CAL_STATUS_CANCELLED;
    if (e.marks & kTentative)
      c->state = CALDB_COMPSTATE(CALDB_METHOD_REQUEST, CALDB_STATE_TENTATIVE);
    if (e.marks & kDeleted) c->flags.tombstone = 1;
    if (e.marks & kCancelMethod) c->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_ACCEPTED);
    c->summary = strdup("Planning");
    c->description = strdup("Agenda and notes");
    c->organizer = caldb_NewOrganizer();
    c->organizer->caladdress = strdup("mailto:org@example.com");
    attend(c.get(), "mailto:ann@example.com", CALDB_PARTSTAT_ACCEPTED);
    attend(c.get(), "jo@example.com",
           (e.marks & kDeclined)    ? CALDB_PARTSTAT_DECLINED
           : (e.marks & kDelegated) ? CALDB_PARTSTAT_DELEGATED
                                    : CALDB_PARTSTAT_ACCEPTED);
    if (e.marks & kDeclinedLater) attend(c.get(), "jo@example.com", CALDB_PARTSTAT_DECLINED);
    AddAlarm(c.get(), "reminder", e.start - 900);
    AddString(&c->categories, "WORK");
    ASSERT_EQ(Write(c.get(), (e.marks & kDeleted) ? 0x80000 : 0), 0) << e.uid;
  }
  CalPropsPtr team = NewCal("team@example.com");
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), team.get(), 0, 0), 0);
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  CompPtr shared = Event("shared", kS + 2 * kHour, kS + 4 * kHour);
  ASSERT_EQ(Write(shared.get(), 0, team.get()), 0);
  ASSERT_EQ(caldb_pvt_LinkEvent(r(), team.get(), "shared", 0, cal(), 0), 0);

  const uint32_t kAllButCancel = 0xffffffffu & ~0x80000u;
  struct Asked {
    const char* name;
    uint32_t options;
    uint32_t statemask;
  } queries[] = {
      {"free/busy", CALDB_QUERY_FREEBUSY, kAllButCancel},
      {"free/busy, series expanded", CALDB_QUERY_FREEBUSY | CALDB_QUERY_EXPAND, kAllButCancel},
      {"free/busy of another's calendar", CALDB_QUERY_FREEBUSY | 0x6000, kAllButCancel},
      {"no cancelled, deleted too", CALDB_QUERY_FREEBUSY | 0x800 | CALDB_QUERY_DELETED, 0},
      {"every event", 0, 0},
  };
  struct Window {
    const char* name;
    int32_t start, end;
  } windows[] = {{"week", kS, kE}, {"a day", kS + 2 * kDay, kS + 3 * kDay},
                 {"month", kS - 10 * kDay, kS + 20 * kDay}};
  unsigned in_arena = 0;
  for (const Asked& query : queries) {
    for (const Window& w : windows) {
      for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
        SCOPED_TRACE(std::string(query.name) + ", " + w.name + ", " + zone);
        CALDB_COMPQUERYDATA q = Q(w.start, w.end, query.options);
        q.statemask = query.statemask;
        q.tzid = const_cast<char*>(zone);
        List whole, busy, printed;
        ASSERT_EQ(Query(1003, &q, &whole), 0);
        CALDB_COMPQUERYDATA print = q;
        print.options |= CALDB_QUERY_PRINT;
        ASSERT_EQ(Query(1003, &print, &printed), 0);
        ASSERT_EQ(whole.size(), printed.size());
        for (unsigned i = 0; i < whole.size(); i++) {
          EXPECT_EQ(Record(whole.at(i)), Record(printed.at(i))) << printed.at(i)->uid;
          const bool arena = zrledger::ser::Arena::Of(printed.at(i)) != nullptr;
          in_arena += arena;
          if (q.options & CALDB_QUERY_EXPAND) {
            EXPECT_FALSE(arena) << "an expansion reads as before";
          }
        }
        q.options |= CALDB_QUERY_BUSY_FIELDS;
        ASSERT_EQ(Query(1003, &q, &busy), 0);
        ASSERT_EQ(whole.size(), busy.size());
        EXPECT_GT(whole.size(), 0u);
        for (unsigned i = 0; i < whole.size(); i++) {
          EXPECT_EQ(BusyView(whole.at(i)), BusyView(busy.at(i))) << i;
          if (busy.at(i)->flags.link == 0 && busy.at(i)->type == CALDB_COMP_EVENT) {
            EXPECT_EQ(busy.at(i)->summary, nullptr) << "not read: " << busy.at(i)->uid;
            if (!AnyDeclined(whole.at(i))) {
              EXPECT_EQ(busy.at(i)->attendees, nullptr) << "not read: " << busy.at(i)->uid;
            }
          }
        }
        EXPECT_EQ(BusyList(*whole.out(), w.start, w.end), BusyList(*busy.out(), w.start, w.end));
      }
    }
  }
  EXPECT_GT(in_arena, 0u) << "the events read for printing hold their fields in an arena";
}

// The events of a read for printing hold their fields themselves: they stay as stored
// after the store's read buffer took the records that follow them, and after the query.
TEST_F(Queries, EventsReadForPrintingKeepTheirFieldsPastTheReadBuffer) {
  constexpr unsigned kEvents = 400;  // records of more than one bulk read of the range
  for (unsigned i = 0; i < kEvents; i++) {
    const std::string uid = "print-" + std::to_string(i);
    const int32_t start = kS + static_cast<int32_t>(i) * 600;
    CompPtr c = Event(uid.c_str(), start, start + 1800);
    c->summary = strdup(("summary " + std::to_string(i)).c_str());
    c->description = strdup(std::string(900, static_cast<char>('a' + i % 26)).c_str());
    AddString(&c->categories, uid.c_str());
    AddAlarm(c.get(), uid.c_str(), start - 900);
    ASSERT_EQ(Write(c.get()), 0) << uid;
  }
  CALDB_COMPQUERYDATA q = Q(kS, kE);
  List whole, printed;
  ASSERT_EQ(Query(1003, &q, &whole), 0);
  q.options |= CALDB_QUERY_PRINT;
  ASSERT_EQ(Query(1003, &q, &printed), 0);
  ASSERT_EQ(whole.size(), kEvents);
  ASSERT_EQ(printed.size(), kEvents);
  for (unsigned i = 0; i < kEvents; i++) {
    EXPECT_NE(zrledger::ser::Arena::Of(printed.at(i)), nullptr) << i;
    EXPECT_EQ(Record(whole.at(i)), Record(printed.at(i))) << printed.at(i)->uid;
  }
}

TEST_F(Queries, DeletionQueries) {
  CompPtr a = Event("a", kS, kS + kHour);
  CompPtr b = Event("b", kS + kDay, kS + kDay + kHour);
  CompPtr pending = Event("pending", kS + kDay, kS + kDay + kHour);
  pending->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_PENDING);
  CompPtr gone = Event("gone", kS, kS + kHour);
  gone->flags.tombstone = 1;
  for (CALDB_COMPONENT* c : {a.get(), b.get(), pending.get()}) ASSERT_EQ(Write(c), 0);
  ASSERT_EQ(Write(gone.get(), 0x80000), 0);
  int logged = Records(r()->pDeleteLogDB);

  CALDB_COMPQUERYDATA inside = Q(kS + kDay, kE);
  List none;
  ASSERT_EQ(Query(3001, &inside, &none), 0);
  EXPECT_EQ(none.size(), 0u) << "deletion queries return no list";
  EXPECT_EQ(inside.deleted, 2);
  EXPECT_EQ(Records(r()->pDeleteLogDB), logged + 1) << "the cancelled pending one is not logged";

  CALDB_COMPQUERYDATA mark = Q(0, 0, CALDB_QUERY_MARK);
  ASSERT_EQ(Query(3001, &mark, &none), 0);
  EXPECT_EQ(mark.deleted, 1);
  CompPtr back;
  ASSERT_EQ(Read("a", 0, 0x1, &back), 0);
  EXPECT_EQ(back->flags.tombstone, 1);

  CALDB_COMPQUERYDATA all = Q(0, 0, CALDB_QUERY_DELETED);
  ASSERT_EQ(Query(3001, &all, &none), 0);
  EXPECT_EQ(all.deleted, 2) << "the marked and the tombstone";
  EXPECT_EQ(Records(r()->pEventsDB), 0);

  CALDB_COMPQUERYDATA by_id = Q();
  by_id.uid = const_cast<char*>("nothing");
  ASSERT_EQ(Query(3000, &by_id, &none), 0);
  EXPECT_EQ(by_id.deleted, 0);
}

TEST_F(Queries, TodosCompletedInsideTheRangeAreDeleted) {
  CompPtr a = Todo("done-inside", kS - kDay, kS, kS + kHour);
  CompPtr b = Todo("done-later", kS - kDay, kS, kE + kHour);
  ASSERT_EQ(Write(a.get()), 0);
  ASSERT_EQ(Write(b.get()), 0);
  CALDB_COMPQUERYDATA q = Q(kS, kE);
  List none;
  ASSERT_EQ(Query(4001, &q, &none), 0);
  EXPECT_EQ(q.deleted, 1);
  CompPtr back;
  EXPECT_EQ(Read("done-later", 0, 0, &back, CALDB_COMP_TODO), 0);
}

TEST_F(Queries, UnknownIdsAndMissingRecords) {
  for (int id : {5000, 999, 1006, 2999, 3002, 4999, 7999, 7006}) {
    SCOPED_TRACE(id);
    CALDB_COMPQUERYDATA q = Q();
    List list;
    EXPECT_EQ(Query(id, &q, &list), 10004);
  }
  List list;
  EXPECT_EQ(Query(1003, nullptr, &list), 1);
  int type = -1;
  EXPECT_EQ(caldb_pvt_ComponentTypeFromQuery(7505, &type), 0);
  EXPECT_EQ(type, 11);
  EXPECT_EQ(caldb_pvt_ComponentTypeFromQuery(5000, &type), 10004);
}

// A reader that Berkeley DB fails to break a deadlock (here: its lock wait timed out
// against a writer) reads again, so it never answers with part of the calendar.
TEST_F(Queries, AWalkChosenToBreakADeadlockStartsOver) {
  for (const char* uid : {"first", "second"}) {
    CompPtr c = Event(uid, kS + kHour, kS + 2 * kHour);
    ASSERT_EQ(Write(c.get()), 0);
  }
  ASSERT_EQ(r()->pEnv->set_timeout(r()->pEnv, 20000, DB_SET_LOCK_TIMEOUT), 0);
  for (bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "range index" : "full walk");
    std::string uid = std::string("late-") + (indexed ? "indexed" : "walked");
    DB_TXN* txn = nullptr;
    ASSERT_EQ(caldb_pvt_TxnBegin(r(), nullptr, &txn), 0);
    ASSERT_NE(txn, nullptr);
    CompPtr late = Event(uid.c_str(), kS + kHour, kS + 2 * kHour);
    ASSERT_EQ(caldb_pvt_WriteComponent(r(), cal(), late.get(), 0, txn), 0);
    // The writer's locks stay until it commits, well after the reader's waits time out.
    std::thread writer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(caldb_pvt_TxnCommitOrAbort(r(), &txn, 0), 0);
    });
    DB* idx = r()->pRangeIndexDB;
    if (!indexed) r()->pRangeIndexDB = nullptr;
    CALDB_COMPQUERYDATA q = Q(kS, kE);
    List list;
    EXPECT_EQ(Query(1003, &q, &list), 0);
    r()->pRangeIndexDB = idx;
    writer.join();
    std::vector<std::string> got = list.uids();
    std::set<std::string> uids(got.begin(), got.end());
    EXPECT_EQ(got.size(), uids.size()) << "nothing read twice";
    EXPECT_TRUE(uids.count("first") && uids.count("second") && uids.count(uid)) << got.size();
  }
}

// A cursor error that is not a deadlock (here: a lock wait that timed out against a
// writer, answered as "not granted") is the query's answer, never part of the calendar
// as a success; a later query, the writer gone, reads the whole calendar.
TEST_F(Queries, ACursorErrorOtherThanADeadlockIsTheAnswer) {
  std::set<std::string> written;
  for (const char* uid : {"first", "second"}) {
    CompPtr c = Event(uid, kS + kHour, kS + 2 * kHour);
    ASSERT_EQ(Write(c.get()), 0);
    written.insert(uid);
  }
  ASSERT_EQ(r()->pEnv->set_timeout(r()->pEnv, 20000, DB_SET_LOCK_TIMEOUT), 0);
  ASSERT_EQ(r()->pEnv->set_flags(r()->pEnv, DB_TIME_NOTGRANTED, 1), 0);
  struct Case {
    const char* name;
    bool indexed;
    int id;
    uint32_t options;
  };
  const Case cases[] = {
      {"range index", true, 1003, 0},
      {"full walk", false, 1003, 0},
      {"by uid", false, 1000, 0},
      {"series scan", false, 1003, CALDB_QUERY_EXPAND},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::string uid = std::string("late-") + k.name;
    DB_TXN* txn = nullptr;
    ASSERT_EQ(caldb_pvt_TxnBegin(r(), nullptr, &txn), 0);
    ASSERT_NE(txn, nullptr);
    CompPtr late = Event(uid.c_str(), kS + kHour, kS + 2 * kHour);
    ASSERT_EQ(caldb_pvt_WriteComponent(r(), cal(), late.get(), 0, txn), 0);
    written.insert(uid);
    DB* idx = r()->pRangeIndexDB;
    if (!k.indexed) r()->pRangeIndexDB = nullptr;
    CALDB_COMPQUERYDATA q = Q(kS, kE, k.options);
    if (k.id == 1000) q.uid = const_cast<char*>(uid.c_str());
    List list;
    {
      // The waits that outlast the lock timeout end as a detector finds them.
      ExpiredLockDetector detector(r()->pEnv);
      EXPECT_EQ(Query(k.id, &q, &list), -30994);
    }
    EXPECT_EQ(q.more, 0);
    EXPECT_EQ(caldb_pvt_TxnCommitOrAbort(r(), &txn, 0), 0);
    q = Q(kS, kE, k.options);
    if (k.id == 1000) q.uid = const_cast<char*>(uid.c_str());
    List again;
    EXPECT_EQ(Query(k.id, &q, &again), 0);
    r()->pRangeIndexDB = idx;
    std::vector<std::string> got = again.uids();
    EXPECT_EQ(std::set<std::string>(got.begin(), got.end()),
              k.id == 1000 ? std::set<std::string>{uid} : written);
  }
}

// The driver of deletions in parts: the parts it makes, from where, at which sizes.
TEST(DeleteInParts, PartsSizesAndEnds) {
  constexpr int kDeadlock = -30993;
  struct Case {
    const char* name;
    std::vector<int> codes;  // each attempt's code, the last one repeated
    std::vector<int> more;   // what each attempt leaves in more, the last one repeated
    int stop_after;          // next() answers false after so many parts; 0: never
    int result;
    std::vector<uint32_t> limits;  // the limit of each attempt
    std::vector<int> starts;       // the resume byte each attempt started from
  };
  const Case cases[] = {
      {"parts until one leaves more at 0", {0}, {1, 1, 0}, 0, 0, {8, 8, 8}, {0, 1, 2}},
      {"a failure ends it", {0, 5}, {1}, 0, 5, {8, 8}, {0, 1}},
      {"a deadlocked part again at half its size, from its start", {kDeadlock, kDeadlock, 0},
       {1, 1, 1, 0}, 0, 0, {8, 4, 2, 2}, {0, 0, 0, 3}},
      {"down to a single component", {kDeadlock}, {1}, 0, kDeadlock, {8, 4, 2, 1}, {0, 0, 0, 0}},
      {"next ends it", {0}, {1}, 2, 0, {8, 8}, {0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    q.limit = 8;
    std::vector<uint32_t> limits, halved;
    std::vector<int> starts;
    int parts = 0;
    auto pick = [](const std::vector<int>& v, size_t i) { return v[std::min(i, v.size() - 1)]; };
    int rc = zrledger::DeleteInParts(
        &q,
        [&](CALDB_COMPQUERYDATA* p, const uint8_t* from) {
          size_t attempt = limits.size();
          limits.push_back(p->limit);
          starts.push_back(from[0]);
          // A part moves resume on, whether it succeeds or not.
          p->resume[0] = static_cast<uint8_t>(attempt + 1);
          p->more = pick(k.more, attempt);
          return pick(k.codes, attempt);
        },
        [&](int code) { return code == kDeadlock; },
        [&](uint32_t limit) { halved.push_back(limit); },
        [&](int) { return ++parts != k.stop_after; });
    EXPECT_EQ(rc, k.result);
    EXPECT_EQ(limits, k.limits);
    EXPECT_EQ(starts, k.starts);
    std::vector<uint32_t> smaller;
    for (size_t i = 1; i < k.limits.size(); i++)
      if (k.limits[i] < k.limits[i - 1]) smaller.push_back(k.limits[i]);
    EXPECT_EQ(halved, smaller);
  }
}

TEST_F(Queries, OtherCalendarsAreNotSeen) {
  CalPropsPtr other = NewCal("other@example.com");
  CompPtr mine = Event("mine", kS, kS + kHour);
  CompPtr theirs = Event("theirs", kS, kS + kHour);
  ASSERT_EQ(Write(mine.get()), 0);
  ASSERT_EQ(Write(theirs.get(), 0, other.get()), 0);
  CALDB_COMPQUERYDATA q = Q();
  List list;
  ASSERT_EQ(Query(1003, &q, &list), 0);
  EXPECT_EQ(list.uids(), std::vector<std::string>{"mine"});
}

}  // namespace

namespace {

TEST(QueriesWithoutTransactions, DeletionScanStillDeletes) {
  ledgertest::Instance inst;
  inst.cfg().Set("caldb.enabletransactions", "no");
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  ASSERT_EQ(rec->bTransactions, 0);
  CalPropsPtr cal = NewCal("jo@example.com");
  int32_t now = static_cast<int32_t>(time(nullptr));
  CompPtr a = Event("a", now + kDay, now + kDay + kHour);
  AddAlarm(a.get(), "a1", now + kHour);
  CompPtr b = Event("b", now + kDay, now + kDay + kHour);
  ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), a.get(), 0, nullptr), 0);
  ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), b.get(), 0, nullptr), 0);
  CALDB_COMPQUERYDATA mark;
  memset(&mark, 0, sizeof mark);
  mark.options = CALDB_QUERY_MARK;
  mark.uid = const_cast<char*>("b");
  array_t* none = nullptr;
  ASSERT_EQ(caldb_pvt_QueryComponents(rec.get(), cal.get(), 3000, &mark, &none), 0);
  EXPECT_EQ(mark.deleted, 1);
  CALDB_COMPQUERYDATA all;
  memset(&all, 0, sizeof all);
  all.options = CALDB_QUERY_DELETED;
  ASSERT_EQ(caldb_pvt_QueryComponents(rec.get(), cal.get(), 3001, &all, &none), 0);
  EXPECT_EQ(all.deleted, 2);
  EXPECT_EQ(Records(rec->pEventsDB), 0);
  EXPECT_EQ(Records(rec->pAlarmsDB), 0);
  EXPECT_EQ(Records(rec->pDeleteLogDB), 2) << "marking logs nothing; removing logs both";
}

}  // namespace

namespace {

std::set<std::string> RangeUids(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int32_t s, int32_t e) {
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.start = s;
  q.end = e;
  List list;
  EXPECT_EQ(caldb_pvt_QueryComponents(r, cal, 1003, &q, list.out()), 0);
  std::vector<std::string> got = list.uids();
  return std::set<std::string>(got.begin(), got.end());
}

// What a range query answers, in its order: uid, summary and deletion mark of each.
std::vector<std::string> RangeItems(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int32_t s, int32_t e,
                                    uint32_t options) {
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.start = s;
  q.end = e;
  q.options = options;
  List list;
  EXPECT_EQ(caldb_pvt_QueryComponents(r, cal, 1003, &q, list.out()), 0);
  std::vector<std::string> got;
  for (unsigned i = 0; i < list.size(); i++) {
    const CALDB_COMPONENT* c = list.at(i);
    got.push_back(std::string(c->uid ? c->uid : "") + " " + (c->summary ? c->summary : "") +
                  (c->flags.tombstone ? " deleted" : ""));
  }
  return got;
}

TEST(RangeIndex, AnswersAsTheFullScanDoes) {
  ledgertest::Instance inst;
  CalPropsPtr cal = NewCal("jo@example.com");
  {
    ledgertest::OpenRecord indexed;
    ASSERT_EQ(indexed.Open(0, inst.home().c_str()), 0);
    ASSERT_NE(indexed->pRangeIndexDB, nullptr) << "on by default";
    CompPtr early = Event("early", kE + kHour, kE + 2 * kHour);
    ASSERT_EQ(caldb_pvt_WriteComponent(indexed.get(), cal.get(), early.get(), 0, nullptr), 0);
    ASSERT_EQ(caldb_pvt_CloseDB(indexed.get()), 0);
    indexed.Forget();
  }
  // Moved while the index is off: the next open with the index builds it again.
  inst.cfg().Set("caldb.berkeleydb.rangeindex", "no");
  ledgertest::OpenRecord plain;
  ASSERT_EQ(plain.Open(0, inst.home().c_str()), 0);
  ASSERT_EQ(plain->pRangeIndexDB, nullptr);
  CompPtr early = Event("early", kS + kHour, kS + 2 * kHour);
  ASSERT_EQ(caldb_pvt_WriteComponent(plain.get(), cal.get(), early.get(), 0, nullptr), 0);
  ASSERT_EQ(caldb_pvt_CloseDB(plain.get()), 0);
  plain.Forget();

  inst.cfg().Set("caldb.berkeleydb.rangeindex", "yes");
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  ASSERT_NE(rec->pRangeIndexDB, nullptr);
  struct Row {
    const char* uid;
    int32_t start, end;
    bool all_day;
  } events[] = {
      {"week-before", kS - 7 * kDay, kS - 6 * kDay, false},
      {"ends-at-start", kS - kHour, kS, false},
      {"crosses-start", kS - kHour, kS + kHour, false},
      {"long", kS - 30 * kDay, kE + 30 * kDay, false},
      {"three-days-before", kS - 3 * kDay - kHour, kS - kHour, false},
      {"three-days-across", kS - 3 * kDay, kS + kHour, false},
      {"a-week-across", kS - 7 * kDay + kHour, kS + kHour, false},
      {"a-day-across", kS - kDay + kHour, kS + kHour, false},
      {"all-day-before", kS - kDay, kS - 1, true},
      {"inside", kS + 2 * kDay, kS + 2 * kDay + kHour, false},
      {"after", kE + kDay, kE + kDay + kHour, false},
      {"no-times", 0, 0, false},
  };
  for (const Row& e : events) {
    CompPtr c = Event(e.uid, e.start, e.end, e.all_day);
    ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), c.get(), 0, nullptr), 0) << e.uid;
  }
  CompPtr link = Event("link", 0, 0);
  link->flags.link = 1;
  link->url = strdup("nowhere@example.com");
  ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), link.get(), 0, nullptr), 0);

  // Same components, same order, with and without the index.
  auto compare = [&](const char* name) {
    SCOPED_TRACE(name);
    for (int32_t s : {kS - 8 * kDay, kS - 1, kS, kS + kDay, kE}) {
      for (int32_t len : {kHour, kDay, 7 * kDay, 31 * kDay}) {
        for (uint32_t options : {0u, CALDB_QUERY_DELETED}) {
          std::vector<std::string> indexed = RangeItems(rec.get(), cal.get(), s, s + len, options);
          DB* idx = rec->pRangeIndexDB;
          rec->pRangeIndexDB = nullptr;
          std::vector<std::string> scanned = RangeItems(rec.get(), cal.get(), s, s + len, options);
          rec->pRangeIndexDB = idx;
          EXPECT_EQ(indexed, scanned) << "window " << s << " + " << len << " options " << options;
        }
      }
    }
  };
  compare("written");
  EXPECT_EQ(RangeUids(rec.get(), cal.get(), kS, kE),
            (std::set<std::string>{"early", "crosses-start", "long", "all-day-before", "inside",
                                   "three-days-across", "a-week-across", "a-day-across"}));

  // Changed in place, moved, deleted, then marked deleted: the index follows.
  CompPtr renamed = Event("early", kS + kHour, kS + 2 * kHour);
  renamed->summary = strdup("renamed");
  ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), renamed.get(), 0, nullptr), 0);
  CompPtr moved = Event("inside", kE + 3 * kDay, kE + 3 * kDay + kHour);
  ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), moved.get(), 0, nullptr), 0);
  ASSERT_EQ(caldb_pvt_DeleteEvent(rec.get(), cal.get(), "crosses-start", 0, 0, nullptr, nullptr), 0);
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.end = kS + 10;
  array_t* none = nullptr;
  ASSERT_EQ(caldb_pvt_QueryComponents(rec.get(), cal.get(), 3001, &q, &none), 0);
  EXPECT_EQ(q.deleted, 5) << "week-before, ends-at-start, all-day-before, no-times, three-days-before";
  compare("changed");
  EXPECT_EQ(RangeUids(rec.get(), cal.get(), kS, kE),
            (std::set<std::string>{"early", "long", "three-days-across", "a-week-across",
                                   "a-day-across"}));
  EXPECT_EQ(RangeItems(rec.get(), cal.get(), kS + kHour, kS + 2 * kHour, 0),
            (std::vector<std::string>{"long ", "early renamed"}))
      << "in component-key order";

  memset(&q, 0, sizeof q);
  q.start = kS - 7 * kDay + kHour;
  q.end = kS + kHour;
  q.options = CALDB_QUERY_MARK;
  ASSERT_EQ(caldb_pvt_QueryComponents(rec.get(), cal.get(), 3001, &q, &none), 0);
  EXPECT_EQ(q.deleted, 3) << "three-days-across, a-week-across, a-day-across";
  compare("marked");
  EXPECT_EQ(RangeUids(rec.get(), cal.get(), kS, kE), (std::set<std::string>{"early", "long"}));
}

// A write that checks the stored version first (as an import writes) reads the stored
// record once for its checks and for the index: the entry of the stored event, deleted
// or not, moves with it, and a refused write leaves it where it was.
TEST(RangeIndex, AVersionCheckedWriteMovesTheStoredEventsEntry) {
  const uint32_t kChecked =
      CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_SEQ_LOWER | CALDB_WRITE_CREATE;  // 0xe0
  struct Case {
    const char* name;
    bool stored;       // an event is stored first
    bool marked;       // and then marked deleted
    int32_t sequence;  // of the write, against the stored 1
    uint32_t options;
    int rc;
    bool moved;
  } cases[] = {
      {"live", true, false, 1, kChecked, 0, true},
      {"live, later sequence", true, false, 2, kChecked, 0, true},
      {"live, older sequence refused", true, false, 0, kChecked, CALDB_ERR_SEQUENCE, false},
      {"live, equal sequence only", true, false, 1, CALDB_WRITE_SEQ_EQUAL, 0, true},
      {"marked deleted", true, true, 1, kChecked, 0, true},
      {"marked deleted, older sequence", true, true, 0, kChecked, 0, true},
      {"absent", false, false, 1, kChecked, 0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ledgertest::Instance inst;
    ledgertest::OpenRecord rec;
    ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
    ASSERT_NE(rec->pRangeIndexDB, nullptr);
    CalPropsPtr cal = NewCal("jo@example.com");
    CompPtr other = Event("other", kS + 3 * kHour, kS + 4 * kHour);
    ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), other.get(), 0, nullptr), 0);
    if (k.stored) {
      CompPtr first = Event("ev", kS + kHour, kS + 2 * kHour);
      first->sequence = 1;
      ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), first.get(), 0, nullptr), 0);
    }
    if (k.marked) {
      ASSERT_EQ(caldb_pvt_DeleteEvent(rec.get(), cal.get(), "ev", 0, CALDB_DELETE_MARK, nullptr,
                                      nullptr),
                0);
    }
    CompPtr again = Event("ev", kE + kDay, kE + kDay + kHour);
    again->sequence = k.sequence;
    again->summary = strdup("again");
    EXPECT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), again.get(), k.options, nullptr),
              k.rc);

    for (uint32_t options : {0u, CALDB_QUERY_DELETED}) {
      for (int32_t s : {kS, kE}) {
        std::vector<std::string> indexed = RangeItems(rec.get(), cal.get(), s, s + 2 * kDay, options);
        DB* idx = rec->pRangeIndexDB;
        rec->pRangeIndexDB = nullptr;
        std::vector<std::string> scanned = RangeItems(rec.get(), cal.get(), s, s + 2 * kDay, options);
        rec->pRangeIndexDB = idx;
        EXPECT_EQ(indexed, scanned) << "window " << s << " options " << options;
      }
    }
    std::set<std::string> first_window = RangeUids(rec.get(), cal.get(), kS, kS + 2 * kDay);
    std::set<std::string> later_window = RangeUids(rec.get(), cal.get(), kE, kE + 2 * kDay);
    EXPECT_EQ(later_window.count("ev"), k.moved ? 1u : 0u);
    EXPECT_EQ(first_window.count("ev"), !k.moved && k.stored && !k.marked ? 1u : 0u);
    EXPECT_EQ(first_window.count("other"), 1u);
  }
}

}  // namespace

namespace {

// Something wrote the events file with plain Berkeley DB calls (a tool, a restore, a
// chore): the next open finds that the index holds other events and builds it again.
TEST(RangeIndex, EventsFileWrittenBehindItsBackIsIndexedAgainAtTheNextOpen) {
  ledgertest::Instance inst;
  CalPropsPtr cal = NewCal("jo@example.com");
  {
    ledgertest::OpenRecord rec;
    ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
    for (const char* uid : {"first", "second", "third"}) {
      CompPtr c = Event(uid, kS + kHour, kS + 2 * kHour);
      c->summary = strdup(uid);
      ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), c.get(), 0, nullptr), 0) << uid;
    }
    ASSERT_EQ(caldb_pvt_CloseDB(rec.get()), 0);
    rec.Forget();
  }
  // In the environment, outside the store: the first event deleted, the second one's
  // bytes replaced by the first one's.
  DB_ENV* env = nullptr;
  ASSERT_EQ(db_env_create(&env, 0), 0);
  ASSERT_EQ(env->open(env, inst.home().c_str(),
                      DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN, 0),
            0);
  DB* db = nullptr;
  ASSERT_EQ(db_create(&db, env, 0), 0);
  db->set_bt_compare(db, EventKeyCompare);
  ASSERT_EQ(db->open(db, nullptr, "ovk50events.db", nullptr, DB_BTREE, DB_AUTO_COMMIT, 0), 0);
  DB_TXN* txn = nullptr;
  ASSERT_EQ(env->txn_begin(env, nullptr, &txn, 0), 0);
  DBC* cursor = nullptr;
  ASSERT_EQ(db->cursor(db, txn, &cursor, 0), 0);
  DBT key;
  DBT data;
  memset(&key, 0, sizeof key);
  memset(&data, 0, sizeof data);
  ASSERT_EQ(cursor->get(cursor, &key, &data, DB_FIRST), 0);
  std::string bytes(static_cast<const char*>(data.data), data.size);
  ASSERT_EQ(cursor->del(cursor, 0), 0);
  ASSERT_EQ(cursor->get(cursor, &key, &data, DB_NEXT), 0);
  DBT replaced;
  memset(&replaced, 0, sizeof replaced);
  replaced.data = bytes.data();
  replaced.size = static_cast<uint32_t>(bytes.size());
  ASSERT_EQ(cursor->put(cursor, &key, &replaced, DB_CURRENT), 0);
  cursor->close(cursor);
  ASSERT_EQ(txn->commit(txn, 0), 0);
  ASSERT_EQ(db->close(db, 0), 0);
  ASSERT_EQ(env->close(env, 0), 0);

  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  ASSERT_NE(rec->pRangeIndexDB, nullptr);
  std::vector<std::string> indexed = RangeItems(rec.get(), cal.get(), kS, kE, 0);
  DB* idx = rec->pRangeIndexDB;
  rec->pRangeIndexDB = nullptr;
  std::vector<std::string> scanned = RangeItems(rec.get(), cal.get(), kS, kE, 0);
  rec->pRangeIndexDB = idx;
  EXPECT_EQ(scanned.size(), 2u) << testing::PrintToString(scanned);
  EXPECT_EQ(indexed, scanned);
}

}  // namespace

namespace {

// A program that opens the home without the store plug-in (so that it cannot make the
// events it reads) builds no index: the index is not marked current empty, and the next
// open with the plug-in builds it from every event.
TEST(RangeIndex, AnOpenThatCannotReadTheEventsDoesNotMarkTheIndexCurrent) {
  ledgertest::Instance inst;
  CalPropsPtr cal = NewCal("jo@example.com");
  {
    ledgertest::OpenRecord rec;
    ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
    for (const char* uid : {"first", "second", "third"}) {
      CompPtr c = Event(uid, kS + kHour, kS + 2 * kHour);
      ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), c.get(), 0, nullptr), 0) << uid;
    }
    ASSERT_EQ(caldb_pvt_CloseDB(rec.get()), 0);
    rec.Forget();
  }
  // The index is gone (a home restored without it): the next open builds it.
  DB_ENV* env = nullptr;
  ASSERT_EQ(db_env_create(&env, 0), 0);
  ASSERT_EQ(env->open(env, inst.home().c_str(),
                      DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN, 0),
            0);
  ASSERT_EQ(env->dbremove(env, nullptr, CALDB_RANGEINDEX_FILE, nullptr, DB_AUTO_COMMIT), 0);
  ASSERT_EQ(env->close(env, 0), 0);

  ovktest::Child::Options options;
  options.cwd = inst.dir().path();
  options.stdout_path = inst.dir().file("bare.out");
  options.stderr_path = inst.dir().file("bare.err");
  ovktest::Child bare({std::string(ZRLEDGER_TEST_PROGDIR) + "/ledgerwriter", inst.home(), "0"},
                      options);
  auto status = bare.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(status->exited && status->code == 0) << ovktest::ReadFile(options.stderr_path);

  env = nullptr;
  ASSERT_EQ(db_env_create(&env, 0), 0);
  ASSERT_EQ(env->open(env, inst.home().c_str(),
                      DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN, 0),
            0);
  DB* idx = nullptr;
  ASSERT_EQ(db_create(&idx, env, 0), 0);
  const int opened =
      idx->open(idx, nullptr, CALDB_RANGEINDEX_FILE, nullptr, DB_BTREE, DB_AUTO_COMMIT, 0);
  std::string mark;
  const int got = opened == 0 ? ledgertest::Get(idx, "ovk-rangeindex", &mark) : CALDB_DB_NOTFOUND;
  idx->close(idx, 0);
  ASSERT_EQ(env->close(env, 0), 0);
  EXPECT_EQ(got, CALDB_DB_NOTFOUND) << "an index of no events was marked current";

  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  ASSERT_NE(rec->pRangeIndexDB, nullptr);
  std::vector<std::string> indexed = RangeItems(rec.get(), cal.get(), kS, kE, 0);
  EXPECT_EQ(indexed.size(), 3u) << testing::PrintToString(indexed);
}

// Indexed and scanned answers of windows of every length from every start of the grid.
void ExpectIndexedAsScanned(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, int32_t from, int32_t to) {
  for (int32_t s = from; s <= to; s += kHour / 2) {
    for (int32_t len : {kHour / 2, 2 * kHour, kDay, 7 * kDay}) {
      std::vector<std::string> indexed = RangeItems(r, cal, s, s + len, 0);
      DB* idx = r->pRangeIndexDB;
      r->pRangeIndexDB = nullptr;
      std::vector<std::string> scanned = RangeItems(r, cal, s, s + len, 0);
      r->pRangeIndexDB = idx;
      ASSERT_EQ(indexed, scanned) << "window " << s - kS << " + " << len;
    }
  }
}

// Events of every length the index tells apart, timed and all-day, each crossing the
// grid's windows' edges.
const struct Lasting {
  const char* uid;
  int32_t start, end;
  bool all_day;
} kLasting[] = {
    {"half-hour", kS + kHour / 2, kS + kHour, false},
    {"hour", kS - kHour / 2, kS + kHour / 2, false},
    {"hour-and-a-half", kS - kHour, kS + kHour / 2, false},
    {"five-hours", kS - 5 * kHour + 1, kS + 1, false},
    {"twenty-hours", kS - 20 * kHour, kS + kHour, false},
    {"three-days", kS - 3 * kDay + kHour, kS + kHour, false},
    {"month", kS - 20 * kDay, kS + 10 * kDay, false},
    {"all-day", kS - kDay, kS, true},
    {"all-day-next", kS + kDay, kS + 2 * kDay, true},
    {"all-day-three-days", kS - 2 * kDay, kS + kDay, true},
};

TEST(RangeIndex, EventsOfEveryLengthAnswerAsTheFullScanDoes) {
  ledgertest::Instance inst;
  CalPropsPtr cal = NewCal("jo@example.com");
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  for (const Lasting& e : kLasting) {
    CompPtr c = Event(e.uid, e.start, e.end, e.all_day);
    ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), c.get(), 0, nullptr), 0) << e.uid;
  }
  ExpectIndexedAsScanned(rec.get(), cal.get(), kS - 2 * kDay, kS + kDay);
}

// A busy calendar: what the index reads for a short window is its events and few
// others, not the day or more around it.
TEST(RangeIndex, CandidatesOfAShortWindowStayNearIt) {
  ledgertest::Instance inst;
  CalPropsPtr cal = NewCal("jo@example.com");
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  int n = 0;
  for (int32_t t = kS - 5 * kDay; t < kS + 5 * kDay; t += kHour / 2) {
    std::string uid = "timed-" + std::to_string(n++);
    CompPtr c = Event(uid.c_str(), t, t + kHour / 2);
    ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), c.get(), 0, nullptr), 0) << uid;
  }
  for (int32_t d = kS - 5 * kDay; d < kS + 5 * kDay; d += kDay) {
    std::string uid = "day-" + std::to_string(n++);
    CompPtr c = Event(uid.c_str(), d, d + kDay, true);
    ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), c.get(), 0, nullptr), 0) << uid;
  }
  const int32_t s = kS + 12 * kHour, e = s + 2 * kHour;
  std::set<std::string> indexed = RangeUids(rec.get(), cal.get(), s, e);
  DB* idx = rec->pRangeIndexDB;
  rec->pRangeIndexDB = nullptr;
  EXPECT_EQ(indexed, RangeUids(rec.get(), cal.get(), s, e));
  rec->pRangeIndexDB = idx;
  caldb_pvt_CalPropsHash(cal.get());
  size_t found = 0;
  ASSERT_EQ(zrledger::RangeIndexVisit(
                rec.get(), cal->calidhash, s, e,
                [](void* n, const uint8_t*, const void*, uint32_t) {
                  ++*static_cast<size_t*>(n);
                  return true;
                },
                &found),
            0);
  // Timed: the window and the hour before it; all-day: the days of the widened window.
  EXPECT_LE(found, 7u + 5u) << indexed.size() << " in the window";
}

// An index built by the earlier format (one class for a day, one for a week, timed
// and all-day alike) is built again when the store opens, so it answers right.
TEST(RangeIndex, IndexOfTheEarlierFormatIsBuiltAgain) {
  ledgertest::Instance inst;
  CalPropsPtr cal = NewCal("jo@example.com");
  {
    ledgertest::OpenRecord rec;
    ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
    for (const Lasting& e : kLasting) {
      CompPtr c = Event(e.uid, e.start, e.end, e.all_day);
      ASSERT_EQ(caldb_pvt_WriteComponent(rec.get(), cal.get(), c.get(), 0, nullptr), 0)
          << e.uid;
    }
    ASSERT_EQ(caldb_pvt_CloseDB(rec.get()), 0);
    rec.Forget();
  }
  // Rewritten as the earlier format had it: events of at most a day in class 1,
  // longer ones of at most a week in class 2, and its format mark.
  DB_ENV* env = nullptr;
  ASSERT_EQ(db_env_create(&env, 0), 0);
  ASSERT_EQ(env->open(env, inst.home().c_str(),
                      DB_INIT_LOCK | DB_INIT_LOG | DB_INIT_MPOOL | DB_INIT_TXN, 0),
            0);
  DB* db = nullptr;
  ASSERT_EQ(db_create(&db, env, 0), 0);
  ASSERT_EQ(db->open(db, nullptr, CALDB_RANGEINDEX_FILE, nullptr, DB_BTREE, DB_AUTO_COMMIT, 0),
            0);
  DB_TXN* txn = nullptr;
  ASSERT_EQ(env->txn_begin(env, nullptr, &txn, 0), 0);
  std::vector<std::pair<std::string, std::string>> entries;
  DBC* cursor = nullptr;
  ASSERT_EQ(db->cursor(db, txn, &cursor, 0), 0);
  DBT key;
  DBT data;
  memset(&key, 0, sizeof key);
  memset(&data, 0, sizeof data);
  while (cursor->get(cursor, &key, &data, DB_NEXT) == 0) {
    entries.emplace_back(std::string(static_cast<const char*>(key.data), key.size),
                         std::string(static_cast<const char*>(data.data), data.size));
    ASSERT_EQ(cursor->del(cursor, 0), 0);
  }
  cursor->close(cursor);
  auto put = [&](std::string k, std::string v) {
    DBT pk = zrledger::UserKey(k.data(), static_cast<uint32_t>(k.size()));
    DBT pv = zrledger::UserKey(v.data(), static_cast<uint32_t>(v.size()));
    ASSERT_EQ(db->put(db, txn, &pk, &pv, 0), 0);
  };
  for (auto& [k, v] : entries) {
    if (k.size() != CALDB_RANGEINDEX_KEY_SIZE) {
      uint8_t two[4];
      zrledger::PutU32(two, 2);
      put(k, std::string(reinterpret_cast<char*>(two), sizeof two));
      continue;
    }
    auto* at = reinterpret_cast<uint8_t*>(k.data());
    uint32_t cls = zrledger::GetU32(at + CALDB_HASH_SIZE);
    if (cls != 0) zrledger::PutU32(at + CALDB_HASH_SIZE, cls == 5 || cls == 7 ? 2 : 1);
    put(k, v);
  }
  ASSERT_EQ(txn->commit(txn, 0), 0);
  ASSERT_EQ(db->close(db, 0), 0);
  ASSERT_EQ(env->close(env, 0), 0);

  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  ASSERT_NE(rec->pRangeIndexDB, nullptr);
  ExpectIndexedAsScanned(rec.get(), cal.get(), kS - 2 * kDay, kS + kDay);
}

}  // namespace
