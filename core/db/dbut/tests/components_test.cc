// Component chores: single reads, writes and deletes through the policy, range
// listings and deletions handed to callbacks, delete-log listings and the purge.

#include "dbut_fixture.h"
#include "compquery.h"
#include "dbutchores.h"

namespace {

using dbuttest::Handle;
using dbuttest::Instance;

const auto* const kStore = ::testing::AddGlobalTestEnvironment(new dbuttest::StoreLoaded);

constexpr int32_t kStart = 1700000000;

CALDB_VEVENT* NewEvent(const char* uid, int32_t start) {
  CALDB_VEVENT* e = caldb_NewEvent();
  e->comp.uid = strdup(uid);
  e->comp.start = start;
  e->end = start + 1800;
  e->comp.state = CALDB_COMPSTATE(CALDB_METHOD_PUBLISH, CALDB_STATE_COMPLETED);
  return e;
}

// A database held open in fast mode with a calendar of `events` events, one an hour.
class Components : public ::testing::Test {
 protected:
  void SetUp() override {
    dbut_FastDB(h_.get(), 1);
    dbut_CmdOpenDB(h_.get(), 0);
    ASSERT_EQ(caldb_NewCalProps(nullptr, "jo@example.com", &cal_), 0);
    ASSERT_EQ(caldb_WriteCalProps(nullptr, cal_, 0), 0);
    for (int i = 0; i < kEvents; i++) {
      CALDB_VEVENT* e = NewEvent(("ev" + std::to_string(i)).c_str(), kStart + i * 3600);
      ASSERT_EQ(dbut_StoreEvent(h_.get(), cal_, e, 0), 0);
      caldb_FreeEvent(&e);
    }
  }
  void TearDown() override {
    caldb_FreeCalProps(&cal_);
    dbut_CmdCloseDB(h_.get());
  }

  static constexpr int kEvents = 6;
  Instance inst_;
  Handle h_;
  CALDB_CALPROPS* cal_ = nullptr;
};

struct Seen {
  int calls = 0;
  unsigned count = 0;
  double elapsed = -1;
  void* extra = nullptr;
};

int Record(array_t* list, void* argument, double elapsed, void* extra) {
  auto* seen = static_cast<Seen*>(argument);
  seen->calls++;
  seen->count = array_count(list);
  seen->elapsed = elapsed;
  seen->extra = extra;
  return 7;
}

TEST_F(Components, RangeListingsHandTheListToTheCallback) {
  struct Case {
    const char* name;
    CALDB_CALPROPS* cal;  // NULL: the fixture's
    int32_t start, end;
    int kind;
    int result;  // -2: any non-zero other than the callback's
    int calls;
    unsigned count;
  };
  const Case cases[] = {
      {"every event", nullptr, 0, 0, 0, 7, 1, kEvents},
      {"the first three hours", nullptr, kStart, kStart + 3 * 3600, 0, 7, 1, 3},
      {"todos: none", nullptr, 0, 0, 1, 7, 1, 0},
      {"kind 2", nullptr, 0, 0, 2, -1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seen seen;
    int extra = 0;
    EXPECT_EQ(dbut_ReadComponentRange(c.cal != nullptr ? c.cal : cal_, c.start, c.end, 0, c.kind,
                                      &seen, Record, &extra),
              c.result);
    EXPECT_EQ(seen.calls, c.calls);
    if (c.calls > 0) {
      EXPECT_EQ(seen.count, c.count);
      EXPECT_GE(seen.elapsed, 0.0);
      EXPECT_EQ(seen.extra, &extra);
    }
  }
  EXPECT_EQ(dbut_ReadComponentRange(cal_, 0, 0, 0, 0, nullptr, nullptr, nullptr), 0)
      << "no callback";
}

TEST_F(Components, AFailingQueryCallsNoCallback) {
  Seen seen;
  int rc = dbut_ReadComponentRange(nullptr, 0, 0, 0, 0, &seen, Record, nullptr);
  EXPECT_NE(rc, 0);
  EXPECT_NE(rc, 7);
  EXPECT_EQ(seen.calls, 0);
}

TEST_F(Components, RangeDeletionsCountWhatTheyDeleteAndTheDeleteLogListsAndPurgesThem) {
  uint32_t count = 99;
  double elapsed = -1;
  EXPECT_EQ(dbut_DeleteComponentRange(cal_, 0, 0, 0, 2, &count, &elapsed), -1);
  EXPECT_EQ(count, 99u) << "outputs untouched for an unknown kind";
  EXPECT_EQ(dbut_DeleteComponentRange(cal_, kStart, kStart + 2 * 3600, 0, 0, &count, &elapsed), 0);
  EXPECT_EQ(count, 2u);
  EXPECT_GE(elapsed, 0.0);
  EXPECT_EQ(dbut_DeleteComponentRange(cal_, 0, 0, 0, 0, &count, &elapsed), 0);
  EXPECT_EQ(count, static_cast<uint32_t>(kEvents - 2)) << "start and end 0: every event";
  Seen seen;
  EXPECT_EQ(dbut_ReadComponentRange(cal_, 0, 0, 0, 0, &seen, Record, nullptr), 7);
  EXPECT_EQ(seen.count, 0u);

  Seen logged;
  int32_t now = static_cast<int32_t>(time(nullptr));
  EXPECT_EQ(dbut_ReadDeleteLogRange(cal_, 0, now + 3600, 0, 0, &logged, Record, nullptr), 7);
  EXPECT_EQ(logged.count, static_cast<unsigned>(kEvents));
  EXPECT_EQ(dbut_purgeDeleteLog(0, now + 3600, &count, &elapsed), 0);
  EXPECT_EQ(count, static_cast<uint32_t>(kEvents));
  logged = Seen();
  EXPECT_EQ(dbut_ReadDeleteLogRange(cal_, 0, now + 3600, 0, 0, &logged, Record, nullptr), 7);
  EXPECT_EQ(logged.count, 0u);
}

TEST_F(Components, DeleteEventFreesOnlyTheCallersEventOfThatUid) {
  CALDB_VEVENT* other = NewEvent("ev1", kStart);
  EXPECT_EQ(dbut_DeleteEvent(h_.get(), cal_, &other, "ev0", 0, 0), 0);
  ASSERT_NE(other, nullptr) << "an event of another uid stays the caller's";
  caldb_FreeEvent(&other);
  CALDB_VEVENT* read = nullptr;
  EXPECT_NE(dbut_ReadEvent(h_.get(), cal_, &read, "ev0", 0, 0), 0);

  CALDB_VEVENT* same = nullptr;
  ASSERT_EQ(dbut_ReadEvent(h_.get(), cal_, &same, "ev2", 0, 0), 0);
  EXPECT_EQ(dbut_DeleteEvent(h_.get(), cal_, &same, "ev2", 0, 0), 0);
  EXPECT_EQ(same, nullptr);
  EXPECT_EQ(dbut_DeleteEvent(h_.get(), cal_, nullptr, "ev3", 0, 0), 0);
  EXPECT_NE(dbut_ReadEvent(h_.get(), cal_, &read, "ev3", 0, 0), 0);
}

// Calendars of a few thousand events, one an hour: a range deletion over one of them
// in a single transaction holds a lock for every page it touches, which at a hundred
// thousand events is more than the environment's lock table has.
class LargeRange : public ::testing::Test {
 protected:
  static constexpr int kEvents = 3000;
  // Of the calendars whose locks are counted.
  static constexpr int kLarge = 20000;

  void SetUp() override {
    inst_.cfg().Set("caldb.berkeleydb.txnnosync", "yes");
    dbut_FastDB(h_.get(), 1);
    dbut_CmdOpenDB(h_.get(), 0);
  }
  void TearDown() override {
    for (CALDB_CALPROPS*& c : cals_) caldb_FreeCalProps(&c);
    dbut_CmdCloseDB(h_.get());
  }
  CALDB_CALPROPS* Fill(const char* calid, int events = kEvents) {
    CALDB_CALPROPS* cal = nullptr;
    EXPECT_EQ(caldb_NewCalProps(nullptr, calid, &cal), 0);
    EXPECT_EQ(caldb_WriteCalProps(nullptr, cal, 0), 0);
    cals_.push_back(cal);
    for (int i = 0; i < events; i++) {
      CALDB_VEVENT* e = NewEvent(("ev" + std::to_string(i)).c_str(), kStart + i * 3600);
      EXPECT_EQ(caldb_WriteEvent(nullptr, cal, e, 0), 0) << i;
      caldb_FreeEvent(&e);
    }
    return cal;
  }
  // The events a listing of the whole calendar finds, tombstones too when asked.
  unsigned Listed(CALDB_CALPROPS* cal, uint32_t flags = 0) {
    Seen seen;
    EXPECT_EQ(dbut_ReadComponentRange(cal, 0, 0, flags, 0, &seen, Record, nullptr), 7);
    return seen.count;
  }
  // The most locks held at once since the last call.
  static uint32_t LockHighWater() {
    DB_ENV* env = dbuttest::DefaultEnv();
    DB_LOCK_STAT* st = nullptr;
    EXPECT_EQ(env->lock_stat(env, &st, DB_STAT_CLEAR), 0);
    uint32_t n = st != nullptr ? st->st_maxnlocks : 0;
    free(st);
    return n;
  }

  Instance inst_;
  Handle h_;
  std::vector<CALDB_CALPROPS*> cals_;
};

TEST_F(LargeRange, DeletionHoldsAPartsLocksNotTheCalendars) {
  // The same deletion as one query in one transaction.
  CALDB_CALPROPS* whole = Fill("whole@example.com", kLarge);
  LockHighWater();
  CALDB_COMPQUERYDATA q;
  memset(&q, 0, sizeof q);
  q.options = 0x1;
  array_t* none = nullptr;
  ASSERT_EQ(caldb_QueryComponents(nullptr, whole, 3001, &q, &none), 0);
  caldb_FreeList(&none, CALDB_COMP_COMPONENT);
  ASSERT_EQ(q.deleted, kLarge);
  const uint32_t one_go = LockHighWater();

  CALDB_CALPROPS* cal = Fill("big@example.com", kLarge);
  CALDB_CALPROPS* other = Fill("other@example.com");
  LockHighWater();
  uint32_t count = 0;
  double elapsed = -1;
  ASSERT_EQ(dbut_DeleteComponentRange(cal, 0, 0, 0, 0, &count, &elapsed), 0);
  const uint32_t parts = LockHighWater();
  // At this size one transaction holds about 3,500 locks, the parts about 700: a part's
  // events lie scattered over the range index and the delete log.
  EXPECT_LT(parts * 3, one_go) << "in parts: " << parts << ", in one transaction: " << one_go;
  EXPECT_EQ(count, static_cast<uint32_t>(kLarge));
  EXPECT_GE(elapsed, 0.0);
  EXPECT_EQ(Listed(cal, 0x1), 0u) << "every event gone";
  EXPECT_EQ(Listed(other), static_cast<unsigned>(kEvents)) << "another calendar's untouched";
}

// Ranges and tombstones across part boundaries: each event is deleted or marked once,
// exactly those of the range.
TEST_F(LargeRange, DeletionsInPartsCoverExactlyTheRange) {
  struct Case {
    const char* name;
    int first, last;  // the hours of the range's events; -1: the whole calendar
    int keep_tombstones;
  };
  const Case cases[] = {
      {"a range of several parts", 200, 1899, 0},
      {"the whole calendar, marked", -1, -1, 1},
      {"a range of several parts, marked", 700, 2599, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CALDB_CALPROPS* cal = Fill((std::string(c.name) + "@example.com").c_str());
    const bool whole = c.first < 0;
    const int32_t start = whole ? 0 : kStart + c.first * 3600;
    const int32_t end = whole ? 0 : kStart + c.last * 3600 + 1800;
    const unsigned in_range = whole ? kEvents : c.last - c.first + 1;
    uint32_t count = 0;
    double elapsed = -1;
    ASSERT_EQ(dbut_DeleteComponentRange(cal, start, end, c.keep_tombstones, 0, &count, &elapsed),
              0);
    EXPECT_EQ(count, in_range);
    EXPECT_GE(elapsed, 0.0);
    EXPECT_EQ(Listed(cal), kEvents - in_range);
    EXPECT_EQ(Listed(cal, 0x1), c.keep_tombstones ? kEvents : kEvents - in_range);
    if (!whole) {
      Seen around;
      EXPECT_EQ(dbut_ReadComponentRange(cal, kStart + (c.first - 1) * 3600,
                                        kStart + (c.last + 2) * 3600, 0, 0, &around, Record,
                                        nullptr),
                7);
      EXPECT_EQ(around.count, 2u) << "the events next to the range are kept";
    }
  }
}

TEST(ComponentReads, PerCallModeOpensAndClosesAroundEachRead) {
  Instance inst;
  dbuttest::CreateHome(inst);
  Handle h;
  dbut_CmdOpenDB(h.get(), 0);
  CALDB_CALPROPS* cal = nullptr;
  ASSERT_EQ(caldb_NewCalProps(nullptr, "jo@example.com", &cal), 0);
  ASSERT_EQ(caldb_WriteCalProps(nullptr, cal, 0), 0);
  dbut_CmdCloseDB(h.get());

  CALDB_VEVENT* e = NewEvent("one", kStart);
  EXPECT_EQ(dbut_StoreEvent(h.get(), cal, e, 0), 0);
  caldb_FreeEvent(&e);
  EXPECT_EQ(caldb_GetCalDB(), nullptr);
  CALDB_VEVENT* read = nullptr;
  ASSERT_EQ(dbut_ReadEvent(h.get(), cal, &read, "one", 0, 0), 0);
  EXPECT_EQ(read->comp.start, kStart);
  caldb_FreeEvent(&read);
  CALDB_VTODO* todo = nullptr;
  EXPECT_NE(dbut_ReadToDo(h.get(), cal, &todo, "one", 0, 0), 0);
  EXPECT_EQ(caldb_GetCalDB(), nullptr);
  caldb_FreeCalProps(&cal);
}

TEST(ComponentWrites, APerCallStoreReachesTheCalendarsStampWhenItsRecordIsFreedLater) {
  Instance inst;
  dbuttest::CreateHome(inst);
  Handle h;
  // A calendar whose stamps are a day after the epoch.
  dbut_CmdOpenDB(h.get(), 0);
  CALDB_CALPROPS* cal = nullptr;
  ASSERT_EQ(caldb_NewCalProps(nullptr, "jo@example.com", &cal), 0);
  cal->storeflags = 0;
  cal->created = cal->lastmod = cal->eventslastmod = cal->todoslastmod = cal->deletelogmod = 86400;
  ASSERT_EQ(caldb_WriteCalProps(nullptr, cal, 0), 0);
  caldb_FreeCalProps(&cal);
  dbut_CmdCloseDB(h.get());

  // Read, written to and freed as a tool in per-call mode does: the record outlives
  // the opening it came from, and is freed while the next one is open.
  ASSERT_EQ(dbut_ReadCalProps(h.get(), "jo@example.com", &cal), 0);
  CALDB_VEVENT* e = NewEvent("one", kStart);
  EXPECT_EQ(dbut_StoreEvent(h.get(), cal, e, 0), 0);
  caldb_FreeEvent(&e);
  EXPECT_EQ(caldb_GetCalDB(), nullptr);
  dbut_CmdOpenDB(h.get(), 0);
  caldb_FreeCalProps(&cal);
  dbut_CmdCloseDB(h.get());

  CALDB_CALPROPS* back = nullptr;
  ASSERT_EQ(dbut_ReadCalProps(h.get(), "jo@example.com", &back), 0);
  EXPECT_GT(back->eventslastmod, 86400) << "the store's stamp was written back";
  EXPECT_EQ(back->created, 86400);
  caldb_FreeCalProps(&back);
}

}  // namespace
