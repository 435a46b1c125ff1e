// Calendar-properties storage: stamping on write, reads, the write-back of a changed
// record when it is freed (to the environment it came from), deletion of a calendar
// with its components, scans, search, queries and the text match.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "alarms.h"
#include "store_fixture.h"

namespace {

using namespace storetest;

auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

using CalProps = Store;

CalPropsPtr ReadCal(DB_SUBSYSTEM* r, const char* calid, int* rc) {
  CALDB_CALPROPS* c = nullptr;
  *rc = caldb_pvt_ReadCalProps(r, calid, &c);
  return CalPropsPtr(c);
}

TEST_F(CalProps, CreateComputesTheDigestAndStoresNothing) {
  EXPECT_NE(cal()->storeflags & CALDB_CALPROPS_HASH_VALID, 0);
  uint8_t digest[16];
  caldb_pvt_MD5Hash("jo@example.com", digest);
  EXPECT_EQ(memcmp(cal()->calidhash, digest, 16), 0);
  EXPECT_EQ(Records(r()->pCalPropsDB), 0);
  int rc = 0;
  EXPECT_EQ(ReadCal(r(), "jo@example.com", &rc), nullptr);
  EXPECT_EQ(rc, -30990);
}

TEST_F(CalProps, WriteStampsTheTimesAndReadsBack) {
  cal()->name = strdup("Jo");
  AddString(&cal()->owners, "ann");
  int32_t before = static_cast<int32_t>(time(nullptr));
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  EXPECT_GE(cal()->created, before);
  EXPECT_EQ(cal()->lastmod, cal()->created);
  EXPECT_EQ(cal()->eventslastmod, cal()->lastmod);
  EXPECT_EQ(cal()->todoslastmod, cal()->lastmod);
  EXPECT_EQ(cal()->deletelogmod, cal()->lastmod);

  int rc = 0;
  CalPropsPtr back = ReadCal(r(), "jo@example.com", &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_STREQ(back->name, "Jo");
  EXPECT_STREQ(strarray_elementat(back->owners, 0), "ann");
  EXPECT_EQ(back->created, cal()->created);
  EXPECT_EQ(back->storeflags & 0x47, 0);
  EXPECT_NE(back->storeflags & CALDB_CALPROPS_HASH_VALID, 0);
}

TEST_F(CalProps, ChangeFlagsStampTheirTimes) {
  cal()->created = 100;
  cal()->lastmod = 200;
  cal()->eventslastmod = 300;
  cal()->todoslastmod = 400;
  cal()->deletelogmod = 500;
  cal()->storeflags |= CALDB_CALPROPS_STAMP2;
  int32_t now = static_cast<int32_t>(time(nullptr));
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  EXPECT_EQ(cal()->created, 100);
  EXPECT_EQ(cal()->lastmod, 200);
  EXPECT_EQ(cal()->eventslastmod, 300);
  EXPECT_GE(cal()->todoslastmod, now);
  EXPECT_EQ(cal()->deletelogmod, 500);
  EXPECT_NE(cal()->storeflags & CALDB_CALPROPS_STAMP2, 0) << "the flags stay";
}

TEST_F(CalProps, DeleteRemovesTheCalendarAndEveryComponent) {
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  CalPropsPtr other = NewCal("other@example.com");
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), other.get(), 0, 0), 0);
  CompPtr e = Event("e", kT0, kT0 + kHour);
  CompPtr t = Todo("t", kT0, kT0 + kDay, kT0 + kHour);
  CompPtr s = Event("s", kT0, kT0 + kHour);
  s->type = CALDB_COMP_RECURRING_EVENT;
  CompPtr gone = Event("gone", kT0, kT0 + kHour);
  gone->flags.tombstone = 1;
  CompPtr kept = Event("kept", kT0, kT0 + kHour);
  for (CALDB_COMPONENT* c : {e.get(), t.get(), s.get(), gone.get()}) ASSERT_EQ(Write(c, 0x80), 0);
  ASSERT_EQ(Write(kept.get(), 0, other.get()), 0);

  ASSERT_EQ(caldb_pvt_DeleteCalProps(r(), "jo@example.com", 0), 0);
  int rc = 0;
  EXPECT_EQ(ReadCal(r(), "jo@example.com", &rc), nullptr);
  EXPECT_EQ(rc, -30990);
  EXPECT_EQ(Records(r()->pEventsDB), 1) << "only the other calendar's event";
  EXPECT_EQ(Records(r()->pToDosDB), 0);
  EXPECT_EQ(Records(r()->pRecurringDB), 0);
  EXPECT_EQ(Records(r()->pCalPropsDB), 1);
  EXPECT_EQ(caldb_pvt_DeleteCalProps(r(), "nobody@example.com", 0), 0);
}

// A calendar whose single-transaction delete holds a lock per page it touches: at a
// hundred thousand events that is more than the environment's lock table has. Its
// delete holds no more locks at a time than a much smaller calendar's would.
class LargeCalendar : public ::testing::Test {
 protected:
  static constexpr int kEvents = 5000;
  static constexpr int kTodos = 300;

  void SetUp() override {
    if (strstr(::testing::UnitTest::GetInstance()->current_test_info()->name(),
               "WithoutTransactions") != nullptr)
      inst_.cfg().Set("caldb.enabletransactions", "no");
    ASSERT_EQ(rec_.Open(0, inst_.home().c_str()), 0);
    for (const char* calid : {"big@example.com", "kept@example.com"}) {
      CalPropsPtr c = NewCal(calid);
      ASSERT_EQ(caldb_pvt_WriteCalProps(r(), c.get(), 0, 0), 0);
    }
    Fill("kept@example.com", 2, 1);
  }
  DB_SUBSYSTEM* r() { return rec_.get(); }

  // Events (every tenth with an alarm, every hundredth a series record) hourly from t0,
  // and todos. Alarms are queued when they are due in the future.
  void Fill(const char* calid, int events, int todos, int32_t t0 = kT0) {
    CalPropsPtr c = NewCal(calid);
    for (int i = 0; i < events; i++) {
      std::string uid = "e" + std::to_string(i);
      CompPtr e = Event(uid.c_str(), t0 + i * kHour, t0 + i * kHour + 1800);
      if (i % 100 == 0) e->type = CALDB_COMP_RECURRING_EVENT;
      if (i % 10 == 0) AddAlarm(e.get(), "a", t0 + i * kHour - 600);
      ASSERT_EQ(caldb_pvt_WriteComponent(r(), c.get(), e.get(), 0x80, nullptr), 0) << uid;
    }
    for (int i = 0; i < todos; i++) {
      std::string uid = "t" + std::to_string(i);
      CompPtr t = Todo(uid.c_str(), kT0, kT0 + i * kHour, 0);
      ASSERT_EQ(caldb_pvt_WriteComponent(r(), c.get(), t.get(), 0x80, nullptr), 0) << uid;
    }
  }
  // The components of a calendar that a range query of each file returns.
  int Held(const char* calid) {
    CalPropsPtr c = NewCal(calid);
    int n = 0;
    for (int id : {1003, 2003, 7003}) {
      CALDB_COMPQUERYDATA q;
      memset(&q, 0, sizeof q);
      q.options = CALDB_QUERY_DELETED;
      List list;
      int rc = caldb_pvt_QueryComponents(r(), c.get(), id, &q, list.out());
      EXPECT_TRUE(rc == 0 || rc == -30990) << id << ": " << rc;
      n += static_cast<int>(list.size());
    }
    return n;
  }
  CalPropsPtr ReadHeld(const char* calid) {
    CALDB_CALPROPS* c = nullptr;
    EXPECT_EQ(caldb_pvt_ReadCalProps(r(), calid, &c), 0);
    return CalPropsPtr(c);
  }
  bool Exists(const char* calid) {
    CALDB_CALPROPS* c = nullptr;
    int rc = caldb_pvt_ReadCalProps(r(), calid, &c);
    caldb_FreeCalProps(&c);
    return rc == 0;
  }

  // The most locks held at once since the last call.
  uint32_t LockHighWater() {
    DB_LOCK_STAT* st = nullptr;
    EXPECT_EQ(r()->pEnv->lock_stat(r()->pEnv, &st, DB_STAT_CLEAR), 0);
    uint32_t n = st != nullptr ? st->st_maxnlocks : 0;
    free(st);
    return n;
  }
  // The lock waits ended by their timeout since the last call.
  uint32_t LockTimeouts() {
    DB_LOCK_STAT* st = nullptr;
    EXPECT_EQ(r()->pEnv->lock_stat(r()->pEnv, &st, DB_STAT_CLEAR), 0);
    uint32_t n = st != nullptr ? st->st_nlocktimeouts : 0;
    free(st);
    return n;
  }
  // What an interrupted delete leaves: the calendar's record gone, its components not.
  void RemoveRecordOnly(const char* calid) {
    uint8_t k[CALDB_CALPROPS_KEY_SIZE];
    caldb_pvt_MD5Hash(calid, k);
    DBT key = zrledger::UserKey(k, sizeof k);
    ASSERT_EQ(r()->pCalPropsDB->del(r()->pCalPropsDB, nullptr, &key, DB_AUTO_COMMIT), 0);
  }
  int AllRecords() {
    return Records(r()->pEventsDB) + Records(r()->pRecurringDB) + Records(r()->pToDosDB);
  }

  ledgertest::Instance inst_;
  ledgertest::OpenRecord rec_;
};

TEST_F(LargeCalendar, DeleteRemovesEveryComponentInBoundedTransactions) {
  Fill("big@example.com", kEvents, kTodos);
  ASSERT_EQ(Held("big@example.com"), kEvents + kTodos);
  LockHighWater();
  ASSERT_EQ(caldb_pvt_DeleteCalProps(r(), "big@example.com", 0), 0);
  // In one transaction this delete holds about 900 locks, and more the larger the
  // calendar.
  EXPECT_LT(LockHighWater(), 600u) << "a part's locks, not the calendar's";
  EXPECT_FALSE(Exists("big@example.com"));
  EXPECT_EQ(Held("big@example.com"), 0);
  EXPECT_TRUE(Exists("kept@example.com"));
  EXPECT_EQ(Held("kept@example.com"), 3);
  EXPECT_EQ(AllRecords(), 3);
  EXPECT_EQ(Records(r()->pCalPropsDB), 1);
}

TEST_F(LargeCalendar, DeleteWithoutTransactionsRemovesEveryPart) {
  Fill("big@example.com", 1200, 10);
  ASSERT_EQ(caldb_pvt_DeleteCalProps(r(), "big@example.com", 0), 0);
  EXPECT_FALSE(Exists("big@example.com"));
  EXPECT_EQ(Held("big@example.com"), 0);
  EXPECT_EQ(AllRecords(), 3);
}

// The parts of a delete meet the store's other users: the reader of the alarm queue's
// head, which holds queue pages while it reads the head's calendar record outside its
// transaction, and a writer of another calendar, which holds event, queue and range
// pages while it reads its calendar's record so. None of them waits for the delete
// while the delete waits for it (a wait the deadlock detector cannot see, which only
// the lock timeout ends): the delete goes through, and what they hold stays.
TEST_F(LargeCalendar, DeleteGoesThroughBesideTheQueueReaderAndAWriter) {
  const int32_t t0 = static_cast<int32_t>(time(nullptr)) + 24 * kHour;
  Fill("big@example.com", 2000, 0, t0);
  ASSERT_EQ(Records(r()->pAlarmsDB), 200);
  ExpiredLockDetector detector(r()->pEnv);
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread reader([&] {
    while (!stop) {
      CALDB_CALPROPS* cal = nullptr;
      CALDB_COMPONENT* c = nullptr;
      CALDB_VALARM* alarm = nullptr;
      CALDB_COMP_HASH hash;
      int32_t trigger = 0;
      caldb_GetNextAlarmFromQueue(r(), &cal, &c, &alarm, &hash, &trigger);
      caldb_FreeComponent(&c);
      caldb_FreeCalProps(&cal);
    }
  });
  std::thread writer([&] {
    CalPropsPtr kept = NewCal("kept@example.com");
    for (int i = 0; !stop; i++) {
      std::string uid = "w" + std::to_string(i);
      CompPtr e = Event(uid.c_str(), t0 + i * kHour, t0 + i * kHour + 1800);
      AddAlarm(e.get(), uid.c_str(), t0 + i * kHour - 600);  // queued by id and time
      // A write chosen to break deadlocks for all its attempts fails, as beside any
      // other large transaction: what counts is that the written are kept.
      if (caldb_pvt_WriteComponent(r(), kept.get(), e.get(), 0x80, nullptr) == 0) written++;
    }
  });
  LockTimeouts();
  int rc = caldb_pvt_DeleteCalProps(r(), "big@example.com", 0);
  stop = true;
  reader.join();
  writer.join();
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(Exists("big@example.com"));
  EXPECT_EQ(Held("big@example.com"), 0);
  EXPECT_EQ(Held("kept@example.com"), 3 + written);
  EXPECT_EQ(Records(r()->pAlarmsDB), written) << "the other calendar's alarms stay queued";
  EXPECT_EQ(LockTimeouts(), 0u) << "waits ended by the lock timeout";
}

// A request holds a calendar's record and writes events to it while the calendar is
// deleted: a write that finds the record gone is refused (not found) and stores
// nothing, so that the delete goes through to its last component and the calendar
// does not come back, neither then nor when the request releases its record.
TEST_F(LargeCalendar, AWriteDuringItsCalendarsDeleteStoresNothing) {
  Fill("big@example.com", 2000, 0);
  CalPropsPtr held = ReadHeld("big@example.com");
  ASSERT_TRUE(held);
  std::atomic<bool> deleted{false};
  std::atomic<int> after{0};
  std::set<int> results;
  std::thread writer([&] {
    for (int i = 0; after < 20; i++) {
      const bool was_deleted = deleted;
      std::string uid = "w" + std::to_string(i);
      CompPtr e = Event(uid.c_str(), kT0 + i * kHour, kT0 + i * kHour + 1800);
      results.insert(caldb_pvt_WriteComponent(r(), held.get(), e.get(), 0, nullptr));
      if (was_deleted) after++;
    }
  });
  int rc = caldb_pvt_DeleteCalProps(r(), "big@example.com", 0);
  deleted = true;
  writer.join();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(results.count(-30990), 1u) << "the writes after the delete";
  // A write chosen to break deadlocks for all its attempts fails, as beside any other
  // large transaction.
  for (int fine : {0, -30990, -30995}) results.erase(fine);
  EXPECT_TRUE(results.empty()) << *results.begin();
  EXPECT_FALSE(Exists("big@example.com"));
  EXPECT_EQ(Held("big@example.com"), 0);
  CALDB_CALPROPS* c = held.release();
  caldb_pvt_FreeCalProps(&c);
  caldb_FreeCalProps(&c);
  EXPECT_FALSE(Exists("big@example.com")) << "brought back by the release";
  EXPECT_EQ(AllRecords(), 3);
}

TEST_F(LargeCalendar, WhatAnInterruptedDeleteLeftIsRemovedByTheNextDeleteOrCreate) {
  Fill("big@example.com", 40, 4);
  for (bool create : {false, true}) {
    SCOPED_TRACE(create ? "create" : "delete");
    if (create) Fill("big@example.com", 40, 4);
    RemoveRecordOnly("big@example.com");
    ASSERT_GT(AllRecords(), 3);
    if (create) {
      // A write of the record that may overwrite (a release, a recovery rebuilding the
      // record of surviving components) keeps them; the create of a new calendar does not.
      CalPropsPtr kept = NewCal("big@example.com");
      ASSERT_EQ(caldb_pvt_WriteCalProps(r(), kept.get(), 0, 0), 0);
      EXPECT_EQ(Held("big@example.com"), 44) << "a record written back over survivors";
      RemoveRecordOnly("big@example.com");
      CalPropsPtr c = NewCal("big@example.com");
      ASSERT_EQ(caldb_pvt_WriteCalProps(r(), c.get(), 22, 0), 0);
      EXPECT_TRUE(Exists("big@example.com"));
    } else {
      ASSERT_EQ(caldb_pvt_DeleteCalProps(r(), "big@example.com", 0), 0);
    }
    EXPECT_EQ(Held("big@example.com"), 0) << "a new calendar starts empty";
    EXPECT_EQ(AllRecords(), 3);
    EXPECT_EQ(Held("kept@example.com"), 3);
  }
  // A delete still emptying the id when the new calendar was stored leaves its events.
  Fill("big@example.com", 1, 0);
  CalPropsPtr stub = NewCal("big@example.com");
  EXPECT_EQ(zrledger::EmptyCalendar(r(), stub.get()), 0);
  EXPECT_EQ(Held("big@example.com"), 1);
}

TEST_F(CalProps, FreeingAChangedRecordWritesItBack) {
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  int rc = 0;
  CALDB_CALPROPS* unchanged = ReadCal(r(), "jo@example.com", &rc).release();
  int32_t stored = unchanged->lastmod;
  free(unchanged->name);
  unchanged->name = strdup("not saved");
  caldb_pvt_FreeCalProps(&unchanged);
  caldb_FreeCalProps(&unchanged);
  CalPropsPtr back = ReadCal(r(), "jo@example.com", &rc);
  EXPECT_EQ(back->name, nullptr) << "an unchanged record writes nothing";

  sleep(1);
  CALDB_CALPROPS* changed = back.release();
  changed->name = strdup("saved");
  changed->storeflags |= CALDB_CALPROPS_CHANGED;
  caldb_pvt_FreeCalProps(&changed);
  EXPECT_EQ(changed->storeflags & 0x47, 0) << "the flags are cleared once written";
  caldb_FreeCalProps(&changed);
  back = ReadCal(r(), "jo@example.com", &rc);
  EXPECT_STREQ(back->name, "saved");
  EXPECT_GT(back->lastmod, stored);
}

// Two requests hold one calendar's record at once and change different properties:
// each write puts only what its request changed onto the record as stored then, so
// the first change stays beside the second whichever way each is written. A property
// both change ends as the later write has it.
TEST_F(CalProps, ChangesOfTwoHoldersOfARecordBothStay) {
  auto replace = [](char** field, const char* text) {
    free(*field);
    *field = strdup(text);
  };
  cal()->name = strdup("Jo");
  cal()->description = strdup("as created");
  AddString(&cal()->owners, "ann");
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  const uint32_t access = cal()->access;
  struct Change {
    const char* what;
    std::function<void(CALDB_CALPROPS*)> make;
    std::function<bool(const CALDB_CALPROPS*)> made;
  };
  const Change changes[] = {
      {"name", [&](CALDB_CALPROPS* c) { replace(&c->name, "Renamed"); },
       [](const CALDB_CALPROPS* c) {
         return c->name != nullptr && strcmp(c->name, "Renamed") == 0;
       }},
      {"description", [&](CALDB_CALPROPS* c) { replace(&c->description, "described"); },
       [](const CALDB_CALPROPS* c) {
         return c->description != nullptr && strcmp(c->description, "described") == 0;
       }},
      {"owners", [](CALDB_CALPROPS* c) { AddString(&c->owners, "bob"); },
       [](const CALDB_CALPROPS* c) { return array_count(c->owners) == 2; }},
      {"access list",
       [](CALDB_CALPROPS* c) {
         CALDB_ACE* a = caldb_NewACE();
         a->who = strdup("@");
         a->rights = strdup("r");
         if (c->acl == nullptr) c->acl = array_new();
         array_append(c->acl, a);
       },
       [](const CALDB_CALPROPS* c) { return array_count(c->acl) == 1; }},
      {"access", [&](CALDB_CALPROPS* c) { c->access = access ^ 0x11000000u; },
       [&](const CALDB_CALPROPS* c) { return c->access == (access ^ 0x11000000u); }},
  };
  // How a holder's change reaches the store.
  const struct {
    const char* name;
    std::function<int(CalPropsPtr&)> write;
  } ways[] = {
      {"written", [&](CalPropsPtr& c) { return caldb_pvt_WriteCalProps(r(), c.get(), 0, 0); }},
      {"released",
       [](CalPropsPtr& c) {
         CALDB_CALPROPS* held = c.release();
         caldb_pvt_FreeCalProps(&held);
         caldb_FreeCalProps(&held);
         return 0;
       }},
      {"with a component",
       [&](CalPropsPtr& c) {
         static int uid = 0;
         CompPtr e = Event(("with-" + std::to_string(uid++)).c_str(), kT0, kT0 + kHour);
         return Write(e.get(), 0, c.get());
       }},
  };
  const size_t n = sizeof changes / sizeof changes[0];
  for (const auto& way : ways) {
    for (size_t i = 0; i < n; i++) {
      const Change& first = changes[i];
      const Change& second = changes[(i + 1) % n];
      SCOPED_TRACE(std::string(way.name) + ": " + first.what + ", then " + second.what);
      int rc = 0;
      CalPropsPtr a = ReadCal(r(), "jo@example.com", &rc);
      CalPropsPtr b = ReadCal(r(), "jo@example.com", &rc);
      ASSERT_TRUE(a && b);
      first.make(a.get());
      second.make(b.get());
      a->storeflags |= CALDB_CALPROPS_CHANGED;
      b->storeflags |= CALDB_CALPROPS_CHANGED;
      ASSERT_EQ(way.write(a), 0);
      ASSERT_EQ(way.write(b), 0);
      CalPropsPtr now = ReadCal(r(), "jo@example.com", &rc);
      ASSERT_EQ(rc, 0);
      EXPECT_TRUE(first.made(now.get())) << "the first change is lost";
      EXPECT_TRUE(second.made(now.get()));
      EXPECT_FALSE(changes[(i + 2) % n].made(now.get())) << "a change no one made";
      // Back as it was for the next pair.
      uint8_t k[CALDB_CALPROPS_KEY_SIZE];
      caldb_pvt_MD5Hash("jo@example.com", k);
      DBT key = zrledger::UserKey(k, sizeof k);
      ASSERT_EQ(r()->pCalPropsDB->del(r()->pCalPropsDB, nullptr, &key, DB_AUTO_COMMIT), 0);
      CalPropsPtr fresh = NewCal("jo@example.com");
      fresh->name = strdup("Jo");
      fresh->description = strdup("as created");
      fresh->access = access;
      AddString(&fresh->owners, "ann");
      ASSERT_EQ(caldb_pvt_WriteCalProps(r(), fresh.get(), 0, 0), 0);
    }
  }
  // The same property changed by both: the later write's value.
  int rc = 0;
  CalPropsPtr a = ReadCal(r(), "jo@example.com", &rc);
  CalPropsPtr b = ReadCal(r(), "jo@example.com", &rc);
  replace(&a->name, "first");
  replace(&b->name, "second");
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), a.get(), 0, 0), 0);
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), b.get(), 0, 0), 0);
  EXPECT_STREQ(ReadCal(r(), "jo@example.com", &rc)->name, "second");
  // A holder's second write changes only what it changed since its first.
  replace(&a->description, "a's second");
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), a.get(), 0, 0), 0);
  CalPropsPtr now = ReadCal(r(), "jo@example.com", &rc);
  EXPECT_STREQ(now->name, "second");
  EXPECT_STREQ(now->description, "a's second");
}

// Two threads change their own property of one calendar, round after round: both
// read the record, then both write at once. Each write reads the record for update
// inside its transaction, so neither puts back the other's older value.
TEST_F(CalProps, WritersOfOneCalendarAtOnceKeepEachOthersChange) {
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  constexpr int kRounds = 40;
  std::barrier both_read(2), both_wrote(2);
  std::atomic<int> failed{0};
  auto writer = [&](char* CALDB_CALPROPS::*field, const char* prefix) {
    for (int i = 1; i <= kRounds; i++) {
      CALDB_CALPROPS* c = nullptr;
      if (caldb_pvt_ReadCalProps(r(), "jo@example.com", &c) != 0) failed++;
      both_read.arrive_and_wait();
      if (c != nullptr) {
        free(c->*field);
        c->*field = strdup((prefix + std::to_string(i)).c_str());
        c->storeflags |= CALDB_CALPROPS_CHANGED;
        if (caldb_pvt_WriteCalProps(r(), c, 0, 0) != 0) failed++;
        c->storeflags &= static_cast<uint8_t>(~CALDB_CALPROPS_CHANGED);
        caldb_FreeCalProps(&c);
      }
      both_wrote.arrive_and_wait();
    }
  };
  std::thread names(writer, &CALDB_CALPROPS::name, "name ");
  std::thread descriptions(writer, &CALDB_CALPROPS::description, "description ");
  names.join();
  descriptions.join();
  EXPECT_EQ(failed, 0);
  int rc = 0;
  CalPropsPtr now = ReadCal(r(), "jo@example.com", &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_STREQ(now->name, ("name " + std::to_string(kRounds)).c_str());
  EXPECT_STREQ(now->description, ("description " + std::to_string(kRounds)).c_str());
}

// However a request that read a calendar's record writes after the calendar was
// deleted, nothing is written: the write answers not found and the calendar stays
// gone. Only a new calendar's record (not read from the store) is written.
TEST_F(CalProps, AWriteOfADeletedCalendarsRecordBringsNothingBack) {
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  auto release = [](CalPropsPtr& c) {
    CALDB_CALPROPS* held = c.release();
    caldb_pvt_FreeCalProps(&held);
    caldb_FreeCalProps(&held);
    return 0;
  };
  const struct {
    const char* name;
    std::function<int(CalPropsPtr&)> write;
    int expected;
  } ways[] = {
      {"an event in its own transaction",
       [&](CalPropsPtr& c) {
         CompPtr e = Event("own", kT0, kT0 + kHour);
         return Write(e.get(), 0, c.get());
       },
       -30990},
      {"a series",
       [&](CalPropsPtr& c) {
         int rc = 0;
         // The parts of a series are the caller's until its last one is written.
         std::vector<CompPtr> parts;
         for (int k = 0; k < 3; k++) {
           parts.push_back(Event("weekly", kT0 + k * 7 * kDay, kT0 + k * 7 * kDay + kHour));
           CALDB_COMPONENT* e = parts.back().get();
           e->rid = e->start;
           rc = zrledger::WriteSeriesPart(r(), c.get(), e, k < 2 ? CALDB_WRITE_SERIES_MORE : 0);
         }
         return rc;
       },
       -30990},
      {"a changed record",
       [&](CalPropsPtr& c) {
         c->name = strdup("renamed");
         c->storeflags |= CALDB_CALPROPS_CHANGED;
         return caldb_pvt_WriteCalProps(r(), c.get(), 0, 0);
       },
       -30990},
      {"a changed record released",
       [&](CalPropsPtr& c) {
         c->storeflags |= CALDB_CALPROPS_CHANGED;
         return release(c);
       },
       0},
      {"an event in the caller's transaction, then the release",
       [&](CalPropsPtr& c) {
         DB_TXN* txn = nullptr;
         EXPECT_EQ(caldb_pvt_TxnBegin(r(), nullptr, &txn), 0);
         CompPtr t = Todo("joined", kT0, kT0 + kDay, 0);
         int rc = caldb_pvt_WriteComponent(r(), c.get(), t.get(), 0, txn);
         EXPECT_EQ(caldb_pvt_TxnCommitOrAbort(r(), &txn, rc), 0);
         return release(c);
       },
       0},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    int rc = 0;
    CalPropsPtr held = ReadCal(r(), "jo@example.com", &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(caldb_pvt_DeleteCalProps(r(), "jo@example.com", 0), 0);
    EXPECT_EQ(way.write(held), way.expected);
    release(held);
    EXPECT_EQ(ReadCal(r(), "jo@example.com", &rc), nullptr);
    EXPECT_EQ(rc, -30990) << "the deleted calendar came back";
    EXPECT_EQ(Records(r()->pCalPropsDB), 0);
    EXPECT_EQ(Records(r()->pEventsDB), 0);
    // A new calendar of the id.
    CalPropsPtr fresh = NewCal("jo@example.com");
    ASSERT_EQ(caldb_pvt_WriteCalProps(r(), fresh.get(), 22, 0), 0);
    EXPECT_EQ(Records(r()->pToDosDB), 0) << "a new calendar starts empty";
  }
  // The record read before the delete, written as a new calendar (the restore of a
  // delete whose owner's lists could not be changed), is stored again.
  int rc = 0;
  CalPropsPtr held = ReadCal(r(), "jo@example.com", &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(caldb_pvt_DeleteCalProps(r(), "jo@example.com", 0), 0);
  EXPECT_EQ(caldb_pvt_WriteCalProps(r(), held.get(), 22, 0), 0);
  release(held);
  EXPECT_NE(ReadCal(r(), "jo@example.com", &rc), nullptr);
}

TEST_F(CalProps, StrFind) {
  struct Row {
    const char* pattern;
    const char* subject;
    int type;
    int expected;
  } rows[] = {
      {"ann", "Joanne", 0, 1},   {"ANN", "Joanne", 0, 1},  {"xyz", "Joanne", 0, 0},
      {"jo", "Joanne", 1, 1},    {"an", "Joanne", 1, 0},   {"NNE", "joanne", 2, 1},
      {"nne", "ne", 2, 0},       {"Joanne", "Joanne", 3, 1}, {"joanne", "Joanne", 3, 0},
      {"ann", "Joanne", 17, 1},  {nullptr, nullptr, 2, 1}, {nullptr, "x", 2, 0},
      {"x", nullptr, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.pattern ? row.pattern : "(null)") + " in " +
                 (row.subject ? row.subject : "(null)") + " type " + std::to_string(row.type));
    EXPECT_EQ(caldb_StrFind(row.pattern, row.subject, row.type), row.expected);
  }
}

class Calendars : public Store {
 protected:
  void SetUp() override {
    Store::SetUp();
    for (int i = 0; i < 10; i++) {
      std::string id = "user" + std::to_string(i) + (i < 4 ? "@east.example" : "@west.example");
      CalPropsPtr c = NewCal(id.c_str());
      c->name = strdup(("Calendar " + std::to_string(i)).c_str());
      c->primaryowner = strdup(i % 2 ? "Owner-Odd" : "owner-even");
      if (i == 3) AddString(&c->categories, "Holidays");
      ASSERT_EQ(caldb_pvt_WriteCalProps(r(), c.get(), 0, 0), 0);
    }
  }
  std::set<std::string> Ids(array_t* list) {
    std::set<std::string> ids;
    for (unsigned i = 0; i < array_count(list); i++)
      ids.insert(static_cast<CALDB_CALPROPS*>(array_elementat(list, i))->calid);
    return ids;
  }
};

TEST_F(Calendars, SearchAndQueries) {
  array_t* list = nullptr;
  ASSERT_EQ(caldb_pvt_SearchCalProps(r(), "user", 1, 0, 2, &list), 0);
  EXPECT_EQ(array_count(list), 2u) << "the limit";
  caldb_FreeList(&list, CALDB_LIST_CALPROPS);
  ASSERT_EQ(caldb_pvt_SearchCalProps(r(), nullptr, 0, 0, 0, &list), 0);
  EXPECT_EQ(array_count(list), 10u);
  caldb_FreeList(&list, CALDB_LIST_CALPROPS);
  ASSERT_EQ(caldb_pvt_SearchCalProps(r(), "ENDAR 7", 2, 2, 0, &list), 0);
  EXPECT_EQ(Ids(list), std::set<std::string>{"user7@west.example"});
  caldb_FreeList(&list, CALDB_LIST_CALPROPS);
  ASSERT_EQ(caldb_pvt_SearchCalProps(r(), "ENDAR 7", 1, 2, 0, &list), 0);
  EXPECT_EQ(array_count(list), 0u) << "the name is not searched without its bit";
  caldb_FreeList(&list, CALDB_LIST_CALPROPS);

  struct Row {
    int id;
    const char* query;
    size_t count;
  } rows[] = {{5000, "OWNER-ODD", 5}, {5001, "holidays", 1}, {5002, "EAST.example", 4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    CALDB_CALPROPS_QUERYDATA q = {const_cast<char*>(row.query), 0, 0, 0};
    ASSERT_EQ(caldb_pvt_QueryCalendars(r(), row.id, &q, &list), 0);
    EXPECT_EQ(array_count(list), row.count);
    caldb_FreeList(&list, CALDB_LIST_CALPROPS);
  }
  CALDB_CALPROPS_QUERYDATA q = {const_cast<char*>("x"), 0, 0, 0};
  for (int id : {4999, 5999, 5003}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(caldb_pvt_QueryCalendars(r(), id, &q, &list), 10004);
  }
  EXPECT_EQ(caldb_pvt_QueryCalendars(r(), 5000, nullptr, &list), 1);
}

// Through the calendar-database layer: the plug-in's own records and environments.
TEST(CalPropsOrigin, AChangedRecordIsWrittenBackToTheEnvironmentItCameFrom) {
  ledgertest::Instance first, second;
  void* a = nullptr;
  void* b = nullptr;
  ASSERT_EQ(caldb_OpenDB(0, 0, first.home().c_str(), &a), 0);
  ASSERT_EQ(caldb_OpenDB(0, 0, second.home().c_str(), &b), 0);
  ASSERT_EQ(caldb_GetCalDB(), a) << "the first is the default";

  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(caldb_NewCalProps(b, "jo@example.com", &c), 0);
  ASSERT_EQ(caldb_WriteCalProps(b, c, 0), 0);
  caldb_FreeCalProps(&c);
  ASSERT_EQ(caldb_ReadCalProps(b, "jo@example.com", &c), 0);
  c->name = strdup("changed in the second");
  c->storeflags |= CALDB_CALPROPS_CHANGED;
  caldb_FreeCalProps(&c);
  EXPECT_EQ(c, nullptr);

  ASSERT_EQ(caldb_ReadCalProps(b, "jo@example.com", &c), 0);
  EXPECT_STREQ(c->name, "changed in the second");
  caldb_FreeCalProps(&c);
  EXPECT_EQ(caldb_ReadCalProps(a, "jo@example.com", &c), -30990) << "not in the default";
  EXPECT_EQ(caldb_CloseDB(b), 0);
  EXPECT_EQ(caldb_CloseDB(a), 0);
}

TEST(CalPropsWriteMode, NoOverwriteInTheOldNumberingWritesANewCalendarOnly) {
  ledgertest::Instance inst;
  void* db = nullptr;
  ASSERT_EQ(caldb_OpenDB(0, 0, inst.home().c_str(), &db), 0);
  CALDB_CALPROPS* c = nullptr;
  ASSERT_EQ(caldb_NewCalProps(db, "new@example.com", &c), 0);
  c->name = strdup("first");
  EXPECT_EQ(caldb_WriteCalProps(db, c, 22), 0) << "a calendar not yet stored";
  free(c->name);
  c->name = strdup("second");
  EXPECT_EQ(caldb_WriteCalProps(db, c, 22), caldb_MapBerkeleyCode(DB_KEYEXIST))
      << "an existing calendar is kept";
  caldb_FreeCalProps(&c);
  ASSERT_EQ(caldb_ReadCalProps(db, "new@example.com", &c), 0);
  EXPECT_STREQ(c->name, "first");
  caldb_FreeCalProps(&c);
  EXPECT_EQ(caldb_CloseDB(db), 0);
}

}  // namespace
