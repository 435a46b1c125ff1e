// Component writes, deletes and queries of a format-5 database on a real home: the
// sequence and last-modified checks, the alarm queue and delete log kept in step,
// deleted markers, the calendar marked for write-back, the query dispatch with its
// range and attendee-error rules, series expansion and links followed on read.

#include <gtest/gtest.h>

#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "calparser_tz.h"
#include "compquery.h"
#include "compstore.h"
#include "dbkeys.h"
#include "ledger_fixture.h"
#include "ovk5.h"
#include "ovk5comp.h"
#include "ovk5db.h"
#include "serialize_fixture.h"
#include "strarray.h"

// Drives the library's write, delete and query calls on a real home and checks them by reading
// components back and by counting entries in the alarm queue and the delete log. Make builds a
// component in memory, a write stores it under the fixture's calendar, and Read or Query brings it
// back as an object of its own, which the test then owns. The calendar structure is shared by the
// calls of a test and changes with them: a write sets bit 0x40 in its storeflags. Several tables
// run against one stored state, so the order of their rows can matter.
OVK_EXPORT int sourceIs511 = 0;

namespace {

using ledgertest::Instance;
using ledgertest::OpenRecord;
using sertest::ComponentPtr;

::testing::Environment* const kStore = ::testing::AddGlobalTestEnvironment(new sertest::StoreLoaded);

// Loads the time zones once, before the first test; if that fails, the tests do not run.
// Environments are torn down in reverse order of registration, so the zones are unloaded before
// the store registered ahead of them. The test framework owns the object and deletes it.
class ZonesLoaded : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(0, calparser_loadTimeZoneListFromFile(OVK5_TIMEZONES_FILE)); }
  void TearDown() override { calparser_unloadTimeZoneList(); }
};
::testing::Environment* const kZones = ::testing::AddGlobalTestEnvironment(new ZonesLoaded);

// 2026-03-10 00:00:00 UTC.
constexpr int32_t kDay = 1773100800;

// Owns the list a query fills and frees it with its components. Keep it in one place, since a copy
// would free the same list again.
struct ListPtr {
  array_t* list = nullptr;
  ~ListPtr() { caldb_FreeList(&list, CALDB_COMP_COMPONENT); }
  std::vector<std::string> Uids() const {
    std::vector<std::string> out;
    for (unsigned i = 0; i < array_count(list); i++) {
      auto* c = static_cast<CALDB_COMPONENT*>(array_elementat(list, i));
      // An instance shows its rid, as in "weekly@1773100800"; a component with rid 0 shows the
      // bare uid.
      out.push_back(std::string(c->uid) + (c->rid != 0 ? "@" + std::to_string(c->rid) : ""));
    }
    return out;
  }
};

class Ovk5CompWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, rec_.Open(OVK5_OPEN_NO_PUBLISHER, inst_.home().c_str()));
    memset(&cal_, 0, sizeof cal_);
    cal_.calid = const_cast<char*>("jo@example.com");
  }
  DB_SUBSYSTEM* r() { return rec_.get(); }

  // A null uid is left unset, which is how a test asks the write to assign one.
  ComponentPtr Make(int type, const char* uid, int32_t start = 0, int32_t end = 0) {
    ComponentPtr c(caldb_NewComponent(type));
    c->type = type;
    if (uid != nullptr) c->uid = strdup(uid);
    c->calid = strdup(cal_.calid);
    c->start = start;
    if (type == CALDB_COMP_TODO || type == CALDB_COMP_RECURRING_TODO)
      reinterpret_cast<CALDB_VTODO*>(c.get())->due = end;
    else
      reinterpret_cast<CALDB_VEVENT*>(c.get())->end = end;
    return c;
  }
  // Gives null when the read finds nothing; a test that cares about the reason passes rc.
  ComponentPtr Read(int type, const char* uid, int32_t rid = 0, uint32_t options = 0,
                    int* rc = nullptr) {
    CALDB_COMPONENT* got = nullptr;
    int result = ovk5_pvt_ReadComponent(r(), &cal_, type, uid, rid, options, nullptr, &got);
    if (rc != nullptr) *rc = result;
    return ComponentPtr(got);
  }
  uint32_t Count(uint32_t item) {
    OVK5_STATISTICS s;
    memset(&s, 0, sizeof s);
    EXPECT_EQ(0, ovk5_pvt_GetStats(r(), &s, item));
    return item == OVK5_STAT_DELETELOG ? s.deletelog : item == OVK5_STAT_ALARMS ? s.alarms : s.events;
  }
  std::vector<std::string> Query(int id, CALDB_COMPQUERYDATA* q, int* rc = nullptr) {
    ListPtr out;
    int result = ovk5_local_QueryComponents(r(), &cal_, id, q, &out.list);
    if (rc != nullptr) *rc = result;
    // The uids are copied out before the list is freed on return.
    return out.Uids();
  }

  Instance inst_;
  OpenRecord rec_;
  CALDB_CALPROPS cal_;
};

TEST_F(Ovk5CompWrite, WriteWithoutUidAssignsOneAndMarksTheCalendar) {
  ComponentPtr c = Make(CALDB_COMP_EVENT, nullptr, kDay, kDay + 3600);
  EXPECT_EQ(0, cal_.storeflags & 0x40) << "not yet written";
  // Option 0x100 would need a stored component: a new uid never reads one.
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, c.get(), 0, nullptr));
  ASSERT_NE(nullptr, c->uid);
  // The write fills in the caller's component: uid, creation time and last-modified can be read
  // from c without fetching it again.
  EXPECT_EQ(64u, strlen(c->uid));
  EXPECT_NE(0, cal_.storeflags & 0x40);
  EXPECT_NE(0, c->created);
  ComponentPtr back = Read(CALDB_COMP_EVENT, c->uid);
  ASSERT_NE(nullptr, back);
  EXPECT_EQ(kDay, back->start);
  EXPECT_EQ(c->lastmod, back->lastmod);

  // Written again within the second: last-modified still moves forward.
  const int32_t before = back->lastmod;
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, back.get(), 0, nullptr));
  // With 1000 stored and the clock still at 1000, the second write has to give 1001. Otherwise two
  // versions would carry the same time and the check under option 0x100 could not tell them apart.
  EXPECT_EQ(before + 1, Read(CALDB_COMP_EVENT, c->uid)->lastmod);

  // Cleared so that the bit seen at the end can come only from the refused write below.
  cal_.storeflags = 0;
  ComponentPtr bad = Make(CALDB_COMP_EVENT, "x");
  bad->type = 42;
  EXPECT_EQ(10003, ovk5_pvt_WriteComponent(r(), &cal_, bad.get(), 0, nullptr));
  // The real type is put back before the component is freed at the end of the test.
  bad->type = CALDB_COMP_EVENT;
  EXPECT_NE(0, cal_.storeflags & 0x40) << "set whatever the outcome";
}

TEST_F(Ovk5CompWrite, SequenceAndLastModifiedChecks) {
  ComponentPtr stored = Make(CALDB_COMP_EVENT, "ev", kDay, kDay + 60);
  stored->sequence = 5;
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, stored.get(), 0, nullptr));
  const int32_t lastmod = stored->lastmod;
  struct Row {
    const char* name;
    uint32_t options;
    uint32_t sequence;
    bool same_lastmod;
    int rc;
  };
  // The stored sequence is 5. 0x20 accepts an equal one, 0x40 a higher one and 0x60 either, else
  // the write ends with 10006. 0x100 asks for the stored last-modified, else 10007. With 0x120 it
  // is enough that one check holds: sequence 6 passes when last-modified agrees, and when neither
  // does the result is 10007. The value 0x80000000 is above 5 only when compared unsigned; as a
  // signed number it would be negative and fail.
  const Row rows[] = {
      {"same sequence asked, differs", 0x20, 6, true, 10006},
      {"same sequence asked, equal", 0x20, 5, true, 0},
      {"higher asked, equal", 0x40, 5, true, 10006},
      {"higher asked, higher", 0x40, 6, true, 0},
      {"higher or equal asked, lower", 0x60, 4, true, 10006},
      {"higher or equal asked, equal", 0x60, 5, true, 0},
      {"higher compares unsigned", 0x40, 0x80000000u, true, 0},
      {"last-modified differs", 0x100, 5, false, 10007},
      {"last-modified equal", 0x100, 5, true, 0},
      {"both checks fail", 0x120, 6, false, 10007},
      {"sequence fails, last-modified holds", 0x120, 6, true, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComponentPtr back = Read(CALDB_COMP_EVENT, "ev");
    ASSERT_NE(nullptr, back);
    // A row that succeeds replaces the stored component, so sequence and start are put back before
    // the next one and the rows do not depend on each other.
    back->sequence = 5;
    back->lastmod = lastmod;
    back->start = kDay;
    ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, back.get(), 0x80, nullptr)) << "reset";
    // Read back because the row needs the last-modified that is really stored, whatever the reset
    // made of the value it was given.
    ComponentPtr reset = Read(CALDB_COMP_EVENT, "ev");
    ComponentPtr c = Make(CALDB_COMP_EVENT, "ev", kDay + 7200, kDay + 7260);
    c->sequence = row.sequence;
    // One second off is enough to count as a different version.
    c->lastmod = row.same_lastmod ? reset->lastmod : reset->lastmod - 1;
    EXPECT_EQ(row.rc, ovk5_pvt_WriteComponent(r(), &cal_, c.get(), row.options, nullptr));
    ComponentPtr now = Read(CALDB_COMP_EVENT, "ev");
    // The start tells which version is stored: kDay + 7200 is the row's, kDay the one from the
    // reset.
    EXPECT_EQ(row.rc == 0 ? kDay + 7200 : kDay, now->start) << "unchanged after a failed check";
  }
  ComponentPtr missing = Make(CALDB_COMP_EVENT, "missing", kDay, kDay + 60);
  // A sequence check has nothing to compare with when no component is stored, and the write ends
  // with 10000. Under 0x200000 the same component is stored.
  EXPECT_EQ(10000, ovk5_pvt_WriteComponent(r(), &cal_, missing.get(), 0x20, nullptr));
  EXPECT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, missing.get(), 0x200000, nullptr));
}

TEST_F(Ovk5CompWrite, AlarmQueueAndDeleteLogKeptInStep) {
  r()->bServerAlarms = 1;
  ComponentPtr c = Make(CALDB_COMP_EVENT, "ev", kDay, kDay + 60);
  c->alarms = array_new();
  CALDB_VALARM* a = caldb_NewAlarm();
  a->alarmid = strdup("a1");
  // An hour ahead, so that the alarm still lies in the future when it is written and gets queued.
  a->trigger = static_cast<int32_t>(time(nullptr)) + 3600;
  array_append(c->alarms, a);
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, c.get(), 0, nullptr));
  EXPECT_EQ(1u, Count(OVK5_STAT_ALARMS));
  // The second write must take out the entry of the first, or the queue would grow with each
  // change of the event.
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, c.get(), 0, nullptr));
  EXPECT_EQ(1u, Count(OVK5_STAT_ALARMS)) << "the stored alarms replaced";
  EXPECT_EQ(0u, Count(OVK5_STAT_DELETELOG));

  // A CANCEL leaves a delete-log entry unless option 0x80000 says otherwise.
  c->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_COMPLETED);
  // The same cancelled component is written twice, first with the option and then without, so the
  // one entry counted afterwards belongs to the second write.
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, c.get(), 0x80000, nullptr));
  EXPECT_EQ(0u, Count(OVK5_STAT_DELETELOG));
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, c.get(), 0, nullptr));
  EXPECT_EQ(1u, Count(OVK5_STAT_DELETELOG));
  EXPECT_EQ(0, c->lastmod) << "written with last-modified 0";

  ASSERT_EQ(0, ovk5_pvt_DeleteComponent(r(), &cal_, CALDB_COMP_EVENT, "ev", 0, 0, nullptr, nullptr));
  EXPECT_EQ(0u, Count(OVK5_STAT_ALARMS));
  int rc = 0;
  // Option 1 would also return a deleted marker, so a null here means that the entry itself is
  // gone.
  EXPECT_EQ(nullptr, Read(CALDB_COMP_EVENT, "ev", 0, 1, &rc));
  EXPECT_EQ(10000, rc);
  ComponentPtr other = Make(CALDB_COMP_EVENT, "other", kDay, kDay + 60);
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, other.get(), 0, nullptr));
  ASSERT_EQ(0, ovk5_pvt_DeleteComponent(r(), &cal_, CALDB_COMP_EVENT, "other", 0, 0, nullptr, nullptr));
  // One entry stems from the CANCEL of "ev" above, the other from the deletion of "other".
  EXPECT_EQ(2u, Count(OVK5_STAT_DELETELOG)) << "a deleted component is logged";
}

TEST_F(Ovk5CompWrite, DeleteOutcomes) {
  ComponentPtr plain = Make(CALDB_COMP_TODO, "plain", kDay, kDay + 60);
  ComponentPtr pending = Make(CALDB_COMP_TODO, "pending", kDay, kDay + 60);
  pending->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_PENDING);
  ComponentPtr secret = Make(CALDB_COMP_TODO, "secret", kDay, kDay + 60);
  secret->compclass = strdup("Private");
  // Option 0x80000 keeps the pending CANCEL out of the delete log while it is set up, so the
  // counts below start from 0.
  for (CALDB_COMPONENT* c : {plain.get(), pending.get(), secret.get()})
    ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, c, 0x80000, nullptr));
  struct Row {
    const char* name;
    const char* uid;
    uint32_t options;
    int rc;
    uint32_t logged;  // delete-log entries after the delete
  };
  // The rows share one stored state and must keep their order. "secret" survives the refused first
  // row and is deleted by the last; "plain" becomes a marker in the third and is therefore not
  // found in the fourth. The logged column is a running total, which stays 0 until the last row
  // adds an entry.
  const Row rows[] = {
      {"private under 0x2000", "secret", 0x2000, 10011, 0},
      {"a pending CANCEL leaves no entry", "pending", 0, 0, 0},
      {"marked deleted under 0x400", "plain", 0x400, 0, 0},
      {"a marker is not found again", "plain", 0, 10000, 0},
      {"not stored", "nothing", 0, 10000, 0},
      {"no uid", nullptr, 0, 1, 0},
      {"private without filter", "secret", 0, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.rc, ovk5_local_DeleteComponent(r(), &cal_, CALDB_COMP_TODO, row.uid, 0,
                                                 row.options, nullptr, nullptr));
    EXPECT_EQ(row.logged, Count(OVK5_STAT_DELETELOG));
  }
  // Option 1 brings back the marker that the table's plain delete could not find.
  ComponentPtr marker = Read(CALDB_COMP_TODO, "plain", 0, 1);
  ASSERT_NE(nullptr, marker);
  EXPECT_EQ(1, marker->flags.tombstone);
}

TEST_F(Ovk5CompWrite, QueryDispatchAndRules) {
  // Takes the component over, so each one is freed as soon as it is stored and the queries work
  // from the files alone.
  auto put = [&](ComponentPtr c) { ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, c.get(), 0, nullptr)); };
  put(Make(CALDB_COMP_EVENT, "morning", kDay + 9 * 3600, kDay + 10 * 3600));
  put(Make(CALDB_COMP_EVENT, "evening", kDay + 18 * 3600, kDay + 19 * 3600));
  // Fills the whole day before kDay, in UTC, and ends exactly at kDay.
  ComponentPtr allday = Make(CALDB_COMP_EVENT, "allday", kDay - 86400, kDay);
  allday->flags.startdate = 1;
  allday->starttzid = strdup("UTC");
  put(std::move(allday));
  ComponentPtr transp = Make(CALDB_COMP_EVENT, "transp", kDay + 12 * 3600, kDay + 13 * 3600);
  transp->flags2 |= CALDB_FLAGS2_TRANSP;
  put(std::move(transp));
  // A week back, outside the event ranges asked for below, so it turns up only in the queries for
  // attendees in error.
  ComponentPtr errored = Make(CALDB_COMP_EVENT, "errored", kDay - 7 * 86400, kDay - 7 * 86400 + 60);
  errored->organizer = caldb_NewOrganizer();
  errored->organizer->caladdress = strdup("boss");
  errored->attendees = array_new();
  CALDB_ATTENDEE* at = caldb_NewAttendee();
  at->calid = strdup("al");
  at->delivery_error = 2;
  array_append(errored->attendees, at);
  put(std::move(errored));
  put(Make(CALDB_COMP_TODO, "open", 0, kDay + 3600));
  // Due 30 days before kDay but completed 29 days before it, so a range around one of the two
  // times does not touch the other.
  ComponentPtr done = Make(CALDB_COMP_TODO, "done", 0, kDay - 30 * 86400);
  reinterpret_cast<CALDB_VTODO*>(done.get())->completed = kDay - 29 * 86400;
  put(std::move(done));
  put(Make(CALDB_COMP_RECURRING_EVENT, "series", kDay, kDay + 60));

  struct Row {
    const char* name;
    int id;
    uint32_t options;
    int32_t start, end;
    const char* uid;
    const char* text;
    int rc;
    std::vector<std::string> uids;
  };
  const Row rows[] = {
      {"by id", 1000, 0, 0, 0, "evening", nullptr, 0, {"evening"}},
      {"range", 1003, 0, kDay + 8 * 3600, kDay + 11 * 3600, nullptr, nullptr, 0, {"morning"}},
      {"timed event ending at the range start", 1003, 0, kDay + 10 * 3600, kDay + 11 * 3600,
       nullptr, nullptr, 0, {}},
      {"all-day event of the day before, in the widening", 1003, 0, kDay + 3600, kDay + 7200,
       nullptr, nullptr, 0, {}},
      {"all-day event on its day", 1003, 0, kDay - 7200, kDay - 3600, nullptr, nullptr, 0,
       {"allday"}},
      {"transparent kept", 1003, 0, kDay + 11 * 3600, kDay + 14 * 3600, nullptr, nullptr, 0,
       {"transp"}},
      {"transparent skipped under 0x200", 1003, 0x200, kDay + 11 * 3600, kDay + 14 * 3600, nullptr,
       nullptr, 0, {}},
      {"attendee in error", 1005, 0, 0, 0, nullptr, nullptr, 0, {"errored"}},
      {"attendee in error, text of the attendee", 1005, 0, 0, 0, nullptr, "al", 0, {"errored"}},
      {"attendee in error, text of the organizer", 1005, 0, 0, 0, nullptr, "boss", 0, {"errored"}},
      {"attendee in error, another text", 1005, 0, 0, 0, nullptr, "zed", 0, {}},
      {"todo range: open todo, completed one out", 2003, 0, kDay, kDay + 86400, nullptr, nullptr,
       0, {"open"}},
      {"todo range: completion inside", 2003, 0, kDay - 29 * 86400 - 60, kDay - 29 * 86400 + 60,
       nullptr, nullptr, 0, {"done"}},
      {"recurring file", 7001, 0, 0, 0, nullptr, nullptr, 0, {"series"}},
      {"no recurring deletion", 3501, 0, 0, 0, nullptr, nullptr, 10004, {}},
      {"unknown id", 1006, 0, 0, 0, nullptr, nullptr, 10004, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CALDB_COMPQUERYDATA q;
    memset(&q, 0, sizeof q);
    q.options = row.options;
    q.start = row.start;
    q.end = row.end;
    q.uid = const_cast<char*>(row.uid);
    q.search = const_cast<char*>(row.text);
    q.tzid = const_cast<char*>("UTC");
    // No query returns -1 in this table, so a result that was never set would show.
    int rc = -1;
    std::vector<std::string> got = Query(row.id, &q, &rc);
    EXPECT_EQ(row.rc, rc);
    // Both lists are sorted because the table says which components come back and not in what
    // order.
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = row.uids;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(want, got);
  }
  EXPECT_EQ(1, ovk5_local_QueryComponents(r(), &cal_, 1000, nullptr, nullptr));

  // A deleting query removes what its rule matches and counts it.
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.uid = const_cast<char*>("evening");
  // The result of a deleting query is the count in q; its list stays empty even though "evening"
  // matched.
  std::vector<std::string> none = Query(3000, &q);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(1, q.deleted);
  EXPECT_EQ(nullptr, Read(CALDB_COMP_EVENT, "evening"));
}

TEST_F(Ovk5CompWrite, ExpandedScanBringsTheWholeSeries) {
  ComponentPtr master = Make(CALDB_COMP_RECURRING_EVENT, "weekly", kDay, kDay + 3600);
  master->rdates = array_new();
  master->exdates = array_new();
  // Three weekly dates, of which the exception below takes out the last.
  for (const char* d : {"20260310T000000Z", "20260317T000000Z", "20260324T000000Z"})
    strarray_append(master->rdates, d);
  strarray_append(master->exdates, "20260324T000000Z");
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, master.get(), 0, nullptr));
  // Instances are stored for the first two dates, with the start as rid: 1773100800 and, 604800
  // seconds later, 1773705600.
  for (int32_t rid : {kDay, kDay + 7 * 86400}) {
    ComponentPtr instance = Make(CALDB_COMP_EVENT, "weekly", rid, rid + 3600);
    instance->rid = rid;
    ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, instance.get(), 0, nullptr));
  }
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.options = 0x40000;
  ListPtr out;
  ASSERT_EQ(0, ovk5_local_QueryComponents(r(), &cal_, 1003, &q, &out.list));
  // Compared without sorting, since the order counts here: master first, then the instances by
  // date. The master has rid 0 and appears as the bare uid.
  EXPECT_EQ((std::vector<std::string>{"weekly", "weekly@" + std::to_string(kDay),
                                      "weekly@" + std::to_string(kDay + 7 * 86400)}),
            out.Uids())
      << "the master once, then the instances that can be read";
  auto* m = static_cast<CALDB_COMPONENT*>(array_elementat(out.list, 0));
  // The three dates less the excluded one leave two. The exception has done its work by then, so
  // its own list comes back empty.
  EXPECT_EQ(2u, array_count(m->rdates)) << "an exception date takes out its recurrence date";
  EXPECT_EQ(0u, array_count(m->exdates));
}

TEST_F(Ovk5CompWrite, LinksFollowedOnReadAndCyclesBounded) {
  CALDB_CALPROPS* made = nullptr;
  for (const char* calid : {"jo@example.com", "al@example.com"}) {
    // A link names its target by calid, so both calendars get stored properties for that calid to
    // lead to.
    ASSERT_EQ(0, ovk5_pvt_CreateCalProps(r(), calid, &made));
    sertest::CalPropsPtr props(made);
    ASSERT_EQ(0, ovk5_pvt_WriteCalProps(r(), props.get(), 0, 0));
  }
  CALDB_CALPROPS al;
  memset(&al, 0, sizeof al);
  al.calid = const_cast<char*>("al@example.com");
  ComponentPtr real = Make(CALDB_COMP_EVENT, "meeting", kDay, kDay + 60);
  real->summary = strdup("budget");
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &al, real.get(), 0, nullptr));
  ComponentPtr link = Make(CALDB_COMP_EVENT, "meeting", kDay, kDay + 60);
  link->flags.link = 1;
  // The url of a link holds the calid of the other calendar; the component there has the same uid.
  link->url = strdup("al@example.com");
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &cal_, link.get(), 0, nullptr));

  ComponentPtr back = Read(CALDB_COMP_EVENT, "meeting");
  ASSERT_NE(nullptr, back);
  // The link itself was stored without a summary, so "budget" can only come from the event it
  // points to. The result is still flagged as a link and carries the target's calid in store_str5.
  EXPECT_STREQ("budget", back->summary);
  EXPECT_EQ(1, back->flags.link);
  EXPECT_STREQ("al@example.com", back->store_str5);

  // Two links pointing at each other: the read ends, the component is not found.
  ComponentPtr loop = Make(CALDB_COMP_EVENT, "meeting", kDay, kDay + 60);
  loop->flags.link = 1;
  loop->url = strdup("jo@example.com");
  // Replaces the real meeting in al's calendar, as uid and rid are the same. The read now goes
  // from jo to al and back to jo, and has to give up with 10000 instead of following the links
  // forever.
  ASSERT_EQ(0, ovk5_pvt_WriteComponent(r(), &al, loop.get(), 0, nullptr));
  int rc = 0;
  EXPECT_EQ(nullptr, Read(CALDB_COMP_EVENT, "meeting", 0, 0, &rc));
  EXPECT_EQ(10000, rc);
}

}  // namespace
