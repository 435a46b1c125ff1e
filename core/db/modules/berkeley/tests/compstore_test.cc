// Component storage: writes and reads, sequence and last-modified tests, tombstones,
// cancellations and the delete log, links, the alarm queue, calendars held by other
// servers, the instances of a series in one transaction, two processes writing one
// home, and an open after processes were killed in it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dbretry.h"
#include "disk_syncs.h"
#include "ovk_testsupport.h"
#include "serialize.h"
#include "store_fixture.h"

namespace {

using namespace storetest;

auto* const kStore = static_cast<ledgertest::StoreLoaded*>(
    ::testing::AddGlobalTestEnvironment(new ledgertest::StoreLoaded));

using Components = Store;

TEST_F(Components, WriteWithoutUidCreatesUnderANewUidAndReadsBack) {
  CompPtr e = Event(nullptr, kT0, kT0 + kHour);
  e->summary = strdup("Planning");
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_NE(e->uid, nullptr);
  EXPECT_GT(strlen(e->uid), 0u);
  EXPECT_LE(strlen(e->uid), 64u);
  EXPECT_NE(e->created, 0);
  EXPECT_NE(cal()->storeflags & CALDB_CALPROPS_STAMP1, 0) << "events-written flag";

  CompPtr back;
  ASSERT_EQ(Read(e->uid, 0, 0, &back), 0);
  EXPECT_STREQ(back->summary, "Planning");
  EXPECT_EQ(back->start, kT0);
  EXPECT_EQ(reinterpret_cast<CALDB_VEVENT*>(back.get())->end, kT0 + kHour);
  EXPECT_STREQ(back->calid, "jo@example.com");
  EXPECT_EQ(back->lastmod, e->lastmod);
}

TEST_F(Components, TwoWritesWithinASecondMoveLastModifiedByOne) {
  CompPtr e = Event("lm", kT0, kT0 + kHour);
  ASSERT_EQ(Write(e.get()), 0);
  int32_t first = e->lastmod;
  ASSERT_EQ(Write(e.get()), 0);
  EXPECT_EQ(e->lastmod, first + 1);
  CompPtr back;
  ASSERT_EQ(Read("lm", 0, 0, &back), 0);
  EXPECT_EQ(back->lastmod, first + 1);
}

TEST_F(Components, SequenceAndLastModifiedTests) {
  struct Row {
    const char* name;
    uint32_t options;
    uint32_t sequence;
    bool same_lastmod;
    int expected;
  };
  const Row rows[] = {
      {"equal wanted, equal", 0x20, 5, false, 0},
      {"equal wanted, higher", 0x20, 6, false, 10006},
      {"equal wanted, higher, last-modified matches", 0x20 | 0x100, 6, true, 0},
      {"equal wanted, higher, last-modified differs", 0x20 | 0x100, 6, false, 10006},
      {"lower wanted, higher", 0x40, 6, false, 0},
      {"lower wanted, equal", 0x40, 5, false, 10006},
      {"lower or equal wanted, equal", 0x60, 5, false, 0},
      {"lower or equal wanted, lower", 0x60, 4, false, 10006},
      {"last-modified wanted, matches", 0x100, 9, true, 0},
      {"last-modified wanted, differs", 0x100, 9, false, 10007},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string uid = std::string("seq-") + row.name;
    CompPtr stored = Event(uid.c_str(), kT0, kT0 + kHour);
    stored->sequence = 5;
    stored->summary = strdup("stored");
    ASSERT_EQ(Write(stored.get()), 0);

    CompPtr next = Event(uid.c_str(), kT0, kT0 + kHour);
    next->sequence = row.sequence;
    next->summary = strdup("next");
    next->lastmod = row.same_lastmod ? stored->lastmod : stored->lastmod - 100;
    EXPECT_EQ(Write(next.get(), row.options), row.expected);
    CompPtr back;
    ASSERT_EQ(Read(uid.c_str(), 0, 0, &back), 0);
    EXPECT_STREQ(back->summary, row.expected == 0 ? "next" : "stored");
  }
}

TEST_F(Components, MissingStoredComponentFailsUnlessCreationIsAllowed) {
  struct Row {
    uint32_t options;
    int expected;
  } rows[] = {{0x20, 10000}, {0x100, 10000}, {0x20 | 0x80, 0}, {0x20 | 0x80000, 0},
              {0x40 | 0x200000, 0}};
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.options);
    std::string uid = "missing-" + std::to_string(n++);
    CompPtr e = Event(uid.c_str(), kT0, kT0 + kHour);
    EXPECT_EQ(Write(e.get(), row.options), row.expected);
    CompPtr back;
    EXPECT_EQ(Read(uid.c_str(), 0, 0, &back), row.expected == 0 ? 0 : 10000);
  }
}

TEST_F(Components, FilteredWritesAreRefused) {
  CompPtr e = Event("private", kT0, kT0 + kHour);
  e->compclass = strdup("private");
  EXPECT_EQ(Write(e.get(), 0x2000), 10011);
  EXPECT_EQ(Records(r()->pEventsDB), 0);
  EXPECT_EQ(Write(e.get(), 0x4000 | 0x80), 0) << "not confidential";
}

TEST_F(Components, ReadOptionsAndFilters) {
  CompPtr cancelled = Event("cancelled", kT0, kT0 + kHour);
  cancelled->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_COMPLETED);
  ASSERT_EQ(Write(cancelled.get()), 0);
  CompPtr master = Event("master", kT0, kT0 + kHour);
  master->flags.master = 1;
  ASSERT_EQ(Write(master.get()), 0);
  CompPtr priv = Event("priv", kT0, kT0 + kHour);
  priv->compclass = strdup("PRIVATE");
  ASSERT_EQ(Write(priv.get()), 0);

  struct Row {
    const char* uid;
    uint32_t flags;
    int expected;
  } rows[] = {
      {"cancelled", 0, 0},         {"cancelled", 0x800, 10000}, {"master", 0, 0},
      {"master", 0x8000, 10000},   {"priv", 0, 0},              {"priv", 0x2000, 10000},
      {"priv", 0x2000 | 0x2000000, 10013}, {"priv", 0x2000 | 0x200, 0}, {"nothing", 0, 10000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.uid) + " " + std::to_string(row.flags));
    CompPtr back;
    EXPECT_EQ(Read(row.uid, 0, row.flags, &back), row.expected);
    EXPECT_EQ(back != nullptr, row.expected == 0);
  }
  CompPtr none;
  EXPECT_EQ(Read(nullptr, 0, 0, &none), 1);
}

TEST_F(Components, TombstonesAreHiddenUnlessAskedFor) {
  CompPtr e = Event("tomb", kT0, kT0 + kHour);
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "tomb", 0, 0x400, nullptr, nullptr), 0);
  CompPtr back;
  EXPECT_EQ(Read("tomb", 0, 0, &back), 10000);
  ASSERT_EQ(Read("tomb", 0, 0x1, &back), 0);
  EXPECT_EQ(back->flags.tombstone, 1);
  EXPECT_EQ(Records(r()->pEventsDB), 1) << "kept in the file";
  EXPECT_EQ(Records(r()->pDeleteLogDB), 0) << "a marked component is not logged";
  // A second delete finds nothing to delete.
  EXPECT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "tomb", 0, 0, nullptr, nullptr), 10000);
}

TEST_F(Components, CancelAndDeleteWriteDeleteLogEntries) {
  CompPtr e = Event("cancel-me", kT0, kT0 + kHour);
  ASSERT_EQ(Write(e.get()), 0);
  EXPECT_EQ(Records(r()->pDeleteLogDB), 0);
  cal()->storeflags = static_cast<uint8_t>(cal()->storeflags & ~CALDB_CALPROPS_STAMP3);

  e->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_COMPLETED);
  ASSERT_EQ(Write(e.get()), 0);
  EXPECT_EQ(Records(r()->pDeleteLogDB), 1);
  EXPECT_EQ(e->lastmod, 0) << "the caller's copy carries the cleared time";
  EXPECT_NE(cal()->storeflags & CALDB_CALPROPS_STAMP3, 0);
  CompPtr back;
  ASSERT_EQ(Read("cancel-me", 0, 0, &back), 0);
  EXPECT_EQ(CALDB_COMPSTATE_METHOD(back->state), 8u);
  EXPECT_NE(back->lastmod, 0) << "the stored copy keeps its time";

  // Cancelled but not pending: the delete is logged again (another second, another key).
  sleep(1);
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "cancel-me", 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Records(r()->pDeleteLogDB), 2);
  EXPECT_EQ(Read("cancel-me", 0, 0x1, &back), 10000);

  // A CANCEL written with 0x80000 is not logged; deleting a cancelled pending one neither.
  CompPtr quiet = Event("quiet", kT0, kT0 + kHour);
  quiet->state = CALDB_COMPSTATE(CALDB_METHOD_CANCEL, CALDB_STATE_PENDING);
  ASSERT_EQ(Write(quiet.get(), 0x80000), 0);
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "quiet", 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Records(r()->pDeleteLogDB), 2);
}

TEST_F(Components, DeleteLogEntryDescribesTheDeletedComponent) {
  CompPtr e = Event("logged", kT0, kT0 + kHour);
  e->compclass = strdup("PUBLIC");
  ASSERT_EQ(Write(e.get()), 0);
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "logged", 0, 0, nullptr, nullptr), 0);
  std::vector<std::string> keys = ledgertest::Keys(r()->pDeleteLogDB);
  ASSERT_EQ(keys.size(), 1u);
  std::string value;
  ASSERT_EQ(ledgertest::Get(r()->pDeleteLogDB, keys[0], &value), 0);
  CALDB_DELETELOG_ENTRY* entry = caldb_NewDeleteLogEntry();
  ASSERT_EQ(caldb_pvt_DeserializeDeleteLogEntry(entry, value.data(),
                                                static_cast<uint32_t>(value.size()), nullptr),
            0);
  EXPECT_EQ(entry->word1, 12);
  EXPECT_STREQ(entry->uid, "logged");
  EXPECT_STREQ(entry->calid, "jo@example.com");
  EXPECT_STREQ(entry->compclass, "PUBLIC");
  EXPECT_EQ(entry->start, kT0);
  EXPECT_EQ(entry->end, kT0 + kHour);
  int32_t now = static_cast<int32_t>(time(nullptr));
  EXPECT_LE(now - entry->deleted, 2) << "the time of deleting";
  caldb_FreeDeleteLogEntry(&entry);
}

TEST_F(Components, LinksAreFollowedToTheLinkedCalendar) {
  CalPropsPtr team = NewCal("team@example.com");
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), team.get(), 0, 0), 0);
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  CompPtr e = Event("shared", kT0, kT0 + kHour);
  e->summary = strdup("Team meeting");
  ASSERT_EQ(Write(e.get(), 0, team.get()), 0);

  ASSERT_EQ(caldb_pvt_LinkEvent(r(), team.get(), "shared", 0, cal(), 0), 0);
  CompPtr back;
  ASSERT_EQ(Read("shared", 0, 0, &back), 0);
  EXPECT_STREQ(back->summary, "Team meeting");
  EXPECT_EQ(back->flags.link, 1);
  EXPECT_STREQ(back->store_str5, "team@example.com");

  // A link that points back at the reader's own calendar.
  CompPtr self = Event("self", kT0, kT0 + kHour);
  self->url = strdup("jo@example.com");
  self->flags.link = 1;
  CompPtr linked;
  CALDB_COMPONENT* out = nullptr;
  EXPECT_EQ(caldb_pvt_ReadLinkedComponent(r(), cal(), self.get(), &out, 0, nullptr), 3);
  self->url[0] = 'x';
  EXPECT_EQ(caldb_pvt_ReadLinkedComponent(r(), cal(), self.get(), &out, 0, nullptr), 1);
  EXPECT_EQ(caldb_pvt_LinkEvent(r(), team.get(), "", 0, cal(), 0), 1);
}

TEST_F(Components, AlarmsAreQueuedReplacedAndRemoved) {
  int32_t now = static_cast<int32_t>(time(nullptr));
  CompPtr e = Event("alarmed", now + kDay, now + kDay + kHour);
  AddAlarm(e.get(), nullptr, now + kDay - 600);
  AddAlarm(e.get(), "past", now - 600);
  ASSERT_EQ(Write(e.get()), 0);
  EXPECT_EQ(Records(r()->pAlarmsDB), 1) << "a past alarm is not queued";
  auto* first = static_cast<CALDB_VALARM*>(array_elementat(e->alarms, 0));
  ASSERT_NE(first->alarmid, nullptr) << "the write gave the alarm an id";
  EXPECT_EQ(first->kind, 3);

  // A rewrite replaces the queued alarms; 0x4 leaves them alone.
  first->trigger = now + kDay - 1200;
  ASSERT_EQ(Write(e.get()), 0);
  std::vector<std::string> keys = ledgertest::Keys(r()->pAlarmsDB);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(zrledger::GetU32(reinterpret_cast<const uint8_t*>(keys[0].data())),
            static_cast<uint32_t>(now + kDay - 1200));
  first->trigger = now + kDay - 1800;
  ASSERT_EQ(Write(e.get(), 0x4), 0);
  EXPECT_EQ(ledgertest::Keys(r()->pAlarmsDB), keys);

  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "alarmed", 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Records(r()->pAlarmsDB), 1) << "the queued key was filed at the older time";
}

TEST_F(Components, DeletingRemovesQueuedAlarms) {
  int32_t now = static_cast<int32_t>(time(nullptr));
  CompPtr e = Event("alarmed2", now + kDay, now + kDay + kHour);
  AddAlarm(e.get(), "a1", now + kDay - 600);
  AddAlarm(e.get(), "a2", now + kDay - 300);
  ASSERT_EQ(Write(e.get()), 0);
  EXPECT_EQ(Records(r()->pAlarmsDB), 2);
  ASSERT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "alarmed2", 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(Records(r()->pAlarmsDB), 0);
}

// One thread's writes of records small and larger than a page, of two uids in turn:
// each is stored under its own uid as its serialisation, whatever the write before it.
TEST_F(Components, RecordsOfEverySizeAreStoredAsWritten) {
  struct Row {
    const char* uid;
    size_t description;
  };
  const Row rows[] = {{"small", 10}, {"large", 5000}, {"small", 20}, {"large", 20000},
                      {"other", 100}, {"small", 9000}, {"large", 1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.uid) + ", " + std::to_string(row.description));
    CompPtr e = Event(row.uid, kT0, kT0 + kHour);
    e->description = strdup(std::string(row.description, 'd').c_str());
    ASSERT_EQ(Write(e.get()), 0);

    char* block = static_cast<char*>(calloc(1, 64));
    uint32_t length = 0;
    ASSERT_EQ(caldb_pvt_SerializeComponent(e.get(), &block, 64, &length, CALDB_SERIALIZE_MODE_PLAIN), 0);
    const std::string want(block, length);
    free(block);
    CALDB_COMP_HASH hash;
    caldb_pvt_CompHashCore(cal(), row.uid, 0, &hash);
    uint8_t k[CALDB_COMP_KEY_SIZE];
    zrledger::ComponentKey(hash, k);
    DBT key = zrledger::UserKey(k, sizeof k);
    DBT data = zrledger::MallocData();
    ASSERT_EQ(r()->pEventsDB->get(r()->pEventsDB, nullptr, &key, &data, 0), 0);
    EXPECT_EQ(std::string(static_cast<const char*>(data.data), data.size), want);
    free(data.data);

    CompPtr back;
    ASSERT_EQ(Read(row.uid, 0, 0, &back), 0);
    EXPECT_STREQ(back->uid, row.uid);
    EXPECT_EQ(strlen(back->description), row.description);
  }
  EXPECT_EQ(Records(r()->pEventsDB), 3);
}

TEST_F(Components, TodosAndRecurringTypesUseTheirFiles) {
  CompPtr t = Todo("todo", kT0, kT0 + kDay, 0);
  ASSERT_EQ(Write(t.get()), 0);
  EXPECT_NE(cal()->storeflags & CALDB_CALPROPS_STAMP2, 0);
  CompPtr series = Event("series", kT0, kT0 + kHour);
  series->type = CALDB_COMP_RECURRING_EVENT;
  ASSERT_EQ(Write(series.get()), 0);
  EXPECT_EQ(Records(r()->pToDosDB), 1);
  EXPECT_EQ(Records(r()->pRecurringDB), 1);
  EXPECT_EQ(Records(r()->pEventsDB), 0);
  CompPtr back;
  EXPECT_EQ(Read("todo", 0, 0, &back, CALDB_COMP_TODO), 0);
  EXPECT_EQ(Read("series", 0, 0, &back, CALDB_COMP_RECURRING_EVENT), 0);
  EXPECT_EQ(back->type, CALDB_COMP_RECURRING_EVENT);
  CompPtr bad = Event("bad", kT0, kT0 + kHour);
  bad->type = 5;
  EXPECT_EQ(Write(bad.get()), 10003);
  bad->type = CALDB_COMP_EVENT;  // so that it can be released
}

TEST_F(Components, JoinedTransactionCommitsOnlyWithTheCaller) {
  DB_TXN* txn = nullptr;
  ASSERT_EQ(caldb_pvt_TxnBegin(r(), nullptr, &txn), 0);
  CompPtr e = Event("joined", kT0, kT0 + kHour);
  ASSERT_EQ(caldb_pvt_WriteComponent(r(), cal(), e.get(), 0, txn), 0);
  EXPECT_EQ(caldb_pvt_TxnCommitOrAbort(r(), &txn, 1), 1) << "the caller aborts";
  CompPtr back;
  EXPECT_EQ(Read("joined", 0, 0, &back), 10000);
}

// ---- Calendars held by other servers ------------------------------------------------

TEST_F(Components, RemoteCalendarsGetTheServerCannotBeReachedCode) {
  FakeLookup lookup(r());
  lookup.Place("localhost");  // resolves, and is not this server
  CompPtr e = Event("remote", kT0, kT0 + kHour);
  EXPECT_EQ(Write(e.get()), 11004);
  CompPtr back;
  EXPECT_EQ(Read("remote", 0, 0, &back), 11004);
  EXPECT_EQ(caldb_pvt_DeleteEvent(r(), cal(), "remote", 0, 0, nullptr, nullptr), 11004);
  CALDB_COMPQUERYDATA q = Q();
  List list;
  EXPECT_EQ(Query(1003, &q, &list), 11004);
  EXPECT_EQ(Records(r()->pEventsDB), 0);

  lookup.Place("");  // the lookup names no server
  EXPECT_EQ(Write(e.get()), 11002);
  EXPECT_EQ(Read("remote", 0, 0, &back), 11002);

  lookup.Place("localhost");
  lookup.ThisHost("LOCALHOST");  // this server: everything local
  EXPECT_EQ(Write(e.get()), 0);
  EXPECT_EQ(Read("remote", 0, 0, &back), 0);
}

TEST_F(Components, LocalAddressNeedsTheWholeCanonicalName) {
  FakeLookup lookup(r());
  struct Row {
    const char* url;
    const char* this_host;
    int expected;
  } rows[] = {
      {"dwp://localhost/jo", "localhost", 1},
      {"dwp://localhost:59779/jo", "LocalHost", 1},
      {"dwp://localhost/jo", "localhos", 0},  // a prefix of the name is another server
      {"dwp://localhost/jo", "localhost.other", 0},
      {"dwp://localhost", "elsewhere", 1},  // no "/" after the host
      {"jo@example.com", "elsewhere", 1},
      {"", "elsewhere", 1},
      {"dwp://localhost/jo:work", "elsewhere", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.url) + " on " + row.this_host);
    lookup.ThisHost(row.this_host);
    EXPECT_EQ(caldb_pvt_isLocalUrl(r(), row.url), row.expected);
  }
  EXPECT_EQ(caldb_pvt_isLocalUrl(r(), nullptr), 1);
}

// ---- Concurrent writers of one process ----------------------------------------------

// Berkeley DB's disk syncs, held at the first one after Hold() until Release().
class SyncGate {
 public:
  SyncGate() {
    current() = this;
    db_env_set_func_fsync(Sync);
  }
  ~SyncGate() {
    Release();
    db_env_set_func_fsync(nullptr);
    current() = nullptr;
  }
  void Hold() { held_ = true; }
  // Whether a sync reached the gate within the time.
  bool WaitForHeldSync(std::chrono::seconds limit) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return waiting_; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
    cv_.notify_all();
  }

 private:
  static SyncGate*& current() {
    static SyncGate* g = nullptr;
    return g;
  }
  static int Sync(int fd) {
    SyncGate* g = current();
    if (g != nullptr && g->held_) {
      std::unique_lock<std::mutex> lock(g->mu_);
      g->waiting_ = true;
      g->cv_.notify_all();
      g->cv_.wait(lock, [g] { return !g->held_; });
    }
    return fdatasync(fd);
  }
  std::atomic<bool> held_{false};
  bool waiting_ = false;
  std::mutex mu_;
  std::condition_variable cv_;
};

// A writer waiting for the disk holds no monitor or lock: the next writer of the same
// file commits meanwhile, and one sync can cover both. Neither returns before its
// commit is on disk.
TEST_F(Components, AWriterWaitingForTheDiskLetsTheNextOneCommit) {
  struct Row {
    const char* name;
    std::function<int(const char*)> write;
    std::function<bool(const char*)> present;
  };
  const Row rows[] = {
      {"events",
       [this](const char* uid) {
         CompPtr e = Event(uid, kT0, kT0 + kHour);
         return Write(e.get());
       },
       [this](const char* uid) {
         CompPtr back;
         return Read(uid, 0, 0, &back) == 0;
       }},
      {"calendar properties",
       [this](const char* calid) {
         CalPropsPtr cal = NewCal(calid);
         return caldb_pvt_WriteCalProps(r(), cal.get(), 0, 0);
       },
       [this](const char* calid) {
         CALDB_CALPROPS* back = nullptr;
         bool found = caldb_pvt_ReadCalProps(r(), calid, &back) == 0;
         caldb_FreeCalProps(&back);
         return found;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string first_name = std::string("first-") + row.name;
    const std::string second_name = std::string("second-") + row.name;
    SyncGate gate;
    gate.Hold();
    std::atomic<int> first_rc{-1}, second_rc{-1};
    std::thread first([&] { first_rc = row.write(first_name.c_str()); });
    ASSERT_TRUE(gate.WaitForHeldSync(std::chrono::seconds(30)));
    std::thread second([&] { second_rc = row.write(second_name.c_str()); });
    bool committed = false;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!committed && std::chrono::steady_clock::now() < limit) {
      committed = row.present(second_name.c_str());
      if (!committed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(committed) << "the second write commits while the first waits for the disk";
    EXPECT_EQ(first_rc.load(), -1) << "the first write waits for its sync";
    EXPECT_EQ(second_rc.load(), -1) << "the second write waits for a sync after its commit";
    gate.Release();
    first.join();
    second.join();
    EXPECT_EQ(first_rc.load(), 0);
    EXPECT_EQ(second_rc.load(), 0);
  }
}

// ---- Series written by one request ------------------------------------------------

// A weekly series of n instances of uid, sequence 0.
std::vector<CompPtr> Series(const char* uid, int n) {
  std::vector<CompPtr> series;
  for (int k = 0; k < n; k++) {
    const int32_t rid = kT0 + k * 7 * 86400;
    CompPtr e = Event(uid, rid, rid + kHour);
    e->rid = rid;
    series.push_back(std::move(e));
  }
  return series;
}

// Writes the series through the store's series write; the last write's result, and
// the results of the others in *kept.
int WriteSeries(DB_SUBSYSTEM* r, CALDB_CALPROPS* cal, std::vector<CompPtr>& series,
                uint32_t options, std::vector<int>* kept = nullptr) {
  int rc = 0;
  for (size_t k = 0; k < series.size(); k++) {
    const bool last = k + 1 == series.size();
    rc = zrledger::WriteSeriesPart(r, cal, series[k].get(),
                                   options | (last ? 0 : CALDB_WRITE_SERIES_MORE));
    if (!last && kept != nullptr) kept->push_back(rc);
  }
  return rc;
}

// A failure on any instance leaves the calendar as it was, and every component as the
// caller gave it: the instance stored before with another sequence fails the sequence
// test of the series' write.
TEST_F(Components, ASeriesFailingOnAnInstanceWritesNoneOfIt) {
  constexpr int kInstances = 10;
  const struct {
    const char* name;
    int failing;
  } rows[] = {{"first", 0}, {"middle", 4}, {"last", kInstances - 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string uid = std::string("series-") + row.name;
    std::vector<CompPtr> series = Series(uid.c_str(), kInstances);
    const int32_t rid = series[row.failing]->rid;
    CompPtr before = Event(uid.c_str(), rid, rid + kHour);
    before->rid = rid;
    before->sequence = 5;
    ASSERT_EQ(Write(before.get()), 0);
    constexpr int32_t kGivenLastmod = kT0 - kHour;  // earlier than now: a write moves it
    for (auto& e : series) e->lastmod = kGivenLastmod;
    std::vector<int> kept;
    EXPECT_EQ(WriteSeries(r(), cal(), series, CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_CREATE, &kept),
              10006);
    EXPECT_EQ(kept, std::vector<int>(kInstances - 1, 0)) << "kept until the last write";
    for (int k = 0; k < kInstances; k++) {
      EXPECT_EQ(series[k]->created, 0) << "instance " << k;
      EXPECT_EQ(series[k]->lastmod, kGivenLastmod) << "instance " << k;
    }
    for (int k = 0; k < kInstances; k++) {
      CompPtr back;
      int rc = Read(uid.c_str(), series[k]->rid, 0, &back);
      if (k == row.failing) {
        ASSERT_EQ(rc, 0) << k;
        EXPECT_EQ(back->sequence, 5u);
      } else {
        EXPECT_EQ(rc, 10000) << "instance " << k;
      }
    }
    EXPECT_EQ(WriteSeries(r(), cal(), series, CALDB_WRITE_SEQ_LOWER | CALDB_WRITE_CREATE), 10006)
        << "a series written again fails alike";
    for (auto& e : series) e->sequence = 6;
    EXPECT_EQ(WriteSeries(r(), cal(), series, CALDB_WRITE_SEQ_LOWER | CALDB_WRITE_CREATE), 0);
    for (int k = 0; k < kInstances; k++) {
      CompPtr back;
      EXPECT_EQ(Read(uid.c_str(), series[k]->rid, 0, &back), 0) << "instance " << k;
    }
  }
}

// A series written again over its stored instances, at other times and with its
// alarms moved, leaves each instance once in the range index and its alarm once in the
// queue; the series of another uid written between them is stored as new.
TEST_F(Components, ASeriesWrittenAgainReplacesWhatItsInstancesFiled) {
  const int32_t now = static_cast<int32_t>(time(nullptr));
  constexpr int kInstances = 6;
  auto series_at = [&](const char* uid, int32_t shift) {
    std::vector<CompPtr> series;
    for (int k = 0; k < kInstances; k++) {
      const int32_t rid = now + kDay + k * 7 * kDay;
      CompPtr e = Event(uid, rid + shift, rid + shift + kHour);
      e->rid = rid;
      AddAlarm(e.get(), nullptr, rid + shift - 600);
      series.push_back(std::move(e));
    }
    return series;
  };
  std::vector<CompPtr> first = series_at("moved", 0);
  ASSERT_EQ(WriteSeries(r(), cal(), first, 0), 0);
  std::vector<CompPtr> beside = series_at("beside", 0);
  ASSERT_EQ(WriteSeries(r(), cal(), beside, 0), 0);
  std::vector<CompPtr> again = series_at("moved", 3 * kHour);
  ASSERT_EQ(WriteSeries(r(), cal(), again, 0), 0);
  EXPECT_EQ(Records(r()->pEventsDB), 2 * kInstances);
  ASSERT_NE(r()->pRangeIndexDB, nullptr);
  EXPECT_EQ(Records(r()->pRangeIndexDB), 2 * kInstances + 1) << "and the index's format record";
  EXPECT_EQ(Records(r()->pAlarmsDB), 2 * kInstances);
  for (int k = 0; k < kInstances; k++) {
    CompPtr back;
    ASSERT_EQ(Read("moved", again[k]->rid, 0, &back), 0) << "instance " << k;
    EXPECT_EQ(back->start, again[k]->start);
  }
}

// Whatever order the store writes a series' parts in, each instance is stored as
// given, and an instance given twice in one series is stored as its later copy.
TEST_F(Components, ASeriesStoresEachInstanceAndTheLaterCopyOfARepeatedOne) {
  const struct {
    const char* name;
    int instances;
    int repeated;  // the instance given again at the end, or -1
  } rows[] = {
      {"one", 1, -1},   {"two", 2, -1},   {"three", 3, -1},
      {"seven", 7, -1}, {"eight", 8, -1}, {"nine", 9, -1},
      {"three, the first again", 3, 0},   {"nine, the middle again", 9, 4},
      {"two, the last again", 2, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string uid = std::string("spread-") + row.name;
    std::vector<CompPtr> series = Series(uid.c_str(), row.instances);
    for (int k = 0; k < row.instances; k++) series[k]->summary = strdup(std::to_string(k).c_str());
    if (row.repeated >= 0) {
      const int32_t rid = series[row.repeated]->rid;
      CompPtr again = Event(uid.c_str(), rid, rid + 2 * kHour);
      again->rid = rid;
      again->summary = strdup("again");
      series.push_back(std::move(again));
    }
    ASSERT_EQ(WriteSeries(r(), cal(), series, 0), 0);
    for (int k = 0; k < row.instances; k++) {
      CompPtr back;
      ASSERT_EQ(Read(uid.c_str(), series[k]->rid, 0, &back), 0) << "instance " << k;
      const bool again = k == row.repeated;
      EXPECT_STREQ(back->summary, again ? "again" : std::to_string(k).c_str()) << "instance " << k;
      EXPECT_EQ(reinterpret_cast<CALDB_VEVENT*>(back.get())->end - back->start,
                again ? 2 * kHour : kHour)
          << "instance " << k;
    }
  }
}

// A series costs the disk syncs of one write, whatever its length.
TEST_F(Components, ASeriesIsCommittedWithOneLogFlush) {
  CompPtr single = Event("single", kT0, kT0 + kHour);
  int one = 0;
  {
    ovktest::DiskSyncCount count;
    ASSERT_EQ(Write(single.get()), 0);
    one = count.syncs();
  }
  ASSERT_GE(one, 1);
  std::vector<CompPtr> series = Series("weekly", 52);
  ovktest::DiskSyncCount count;
  ASSERT_EQ(WriteSeries(r(), cal(), series, 0), 0);
  EXPECT_EQ(count.syncs(), one);
  EXPECT_EQ(Records(r()->pEventsDB), 53);
}

// A write writes its calendar's written times in its own transaction: on disk with it
// before the record is released, one disk sync for both, and the release writes no more
// unless the record changed since. A write that fails leaves the times as they were.
TEST_F(Components, AWriteStampsItsCalendarInItsOwnTransaction) {
  auto stored = [&]() {
    CALDB_CALPROPS* c = nullptr;
    EXPECT_EQ(caldb_pvt_ReadCalProps(r(), "jo@example.com", &c), 0);
    return CalPropsPtr(c);
  };
  // Through the store that handed the record out (the loaded plug-in keeps its own).
  auto release = [&]() {
    CALDB_CALPROPS* c = cal_.release();
    caldb_pvt_FreeCalProps(&c);
    caldb_FreeCalProps(&c);
  };
  const int32_t before = static_cast<int32_t>(time(nullptr));
  CompPtr e = Event("stamped", kT0, kT0 + kHour);
  {
    ovktest::DiskSyncCount count;
    ASSERT_EQ(Write(e.get()), 0);
    CalPropsPtr on_disk = stored();
    ASSERT_NE(on_disk, nullptr);
    EXPECT_GE(on_disk->eventslastmod, before);
    EXPECT_EQ(on_disk->eventslastmod, cal()->eventslastmod);
    EXPECT_NE(cal()->storeflags & CALDB_CALPROPS_STAMP1, 0) << "events-written flag";
    release();
    EXPECT_EQ(count.syncs(), 1) << "the write and its calendar's times in one";
  }

  // Changed after the write: the release writes the change.
  cal_ = stored();
  CompPtr todo = Todo("stamped-todo", kT0, kT0 + kDay, 0);
  ASSERT_EQ(Write(todo.get()), 0);
  free(cal()->name);
  cal()->name = strdup("Renamed");
  cal()->storeflags |= CALDB_CALPROPS_CHANGED;
  const int32_t todos = cal()->todoslastmod;
  release();
  CalPropsPtr renamed = stored();
  EXPECT_STREQ(renamed->name, "Renamed");
  EXPECT_GE(renamed->todoslastmod, todos);

  // A failed write: the record's times as given, nothing written.
  cal_ = stored();
  cal()->eventslastmod = 1000;
  e->sequence = 7;
  ASSERT_EQ(Write(e.get(), CALDB_WRITE_SEQ_EQUAL), 10006);
  EXPECT_EQ(cal()->eventslastmod, 1000);
  EXPECT_EQ(cal()->storeflags & CALDB_CALPROPS_STAMP1, 0);
  EXPECT_GE(stored()->eventslastmod, before);
}

// A request holds its calendar's record from its first write to its release; the
// calendar's properties changed and written by another meanwhile (before or after the
// request's writes) stay as changed: the stamp of the writes and the release put back
// only the written times. Own transactions, a series, and the caller's transaction.
TEST_F(Components, ARequestsWritesKeepPropertiesChangedMeanwhile) {
  auto stored = [&]() {
    CALDB_CALPROPS* c = nullptr;
    EXPECT_EQ(caldb_pvt_ReadCalProps(r(), "jo@example.com", &c), 0);
    return CalPropsPtr(c);
  };
  auto release = [](CalPropsPtr& held) {
    CALDB_CALPROPS* c = held.release();
    caldb_pvt_FreeCalProps(&c);
    caldb_FreeCalProps(&c);
  };
  auto replace = [](char** field, const std::string& text) {
    free(*field);
    *field = strdup(text.c_str());
  };
  replace(&cal()->name, "Jo");
  cal()->storeflags |= CALDB_CALPROPS_CHANGED;
  ASSERT_EQ(caldb_pvt_WriteCalProps(r(), cal(), 0, 0), 0);
  const uint32_t access = cal()->access;
  int uids = 0;
  const struct {
    const char* name;
    std::function<int(CALDB_CALPROPS*)> write;
  } writes[] = {
      {"own transaction",
       [&](CALDB_CALPROPS* held) {
         CompPtr e = Event(("own-" + std::to_string(uids++)).c_str(), kT0, kT0 + kHour);
         return Write(e.get(), 0, held);
       }},
      {"series",
       [&](CALDB_CALPROPS* held) {
         std::vector<CompPtr> series = Series(("series-" + std::to_string(uids++)).c_str(), 3);
         return WriteSeries(r(), held, series, 0);
       }},
      {"caller's transaction",
       [&](CALDB_CALPROPS* held) {
         DB_TXN* txn = nullptr;
         EXPECT_EQ(caldb_pvt_TxnBegin(r(), nullptr, &txn), 0);
         CompPtr t = Todo(("joined-" + std::to_string(uids++)).c_str(), kT0, kT0 + kDay, 0);
         int rc = caldb_pvt_WriteComponent(r(), held, t.get(), 0, txn);
         return caldb_pvt_TxnCommitOrAbort(r(), &txn, rc);
       }},
  };
  for (const auto& w : writes) {
    for (bool before_writes : {true, false}) {
      const std::string name =
          std::string(w.name) + (before_writes ? ", changed first" : ", changed last");
      SCOPED_TRACE(name);
      const int32_t start = static_cast<int32_t>(time(nullptr));
      CalPropsPtr held = stored();
      auto change = [&]() {
        CalPropsPtr other = stored();
        replace(&other->name, name);
        replace(&other->description, "by another request");
        other->access = access ^ 0x11000000u;
        other->storeflags |= CALDB_CALPROPS_CHANGED;
        ASSERT_EQ(caldb_pvt_WriteCalProps(r(), other.get(), 0, 0), 0);
        other->storeflags &= static_cast<uint8_t>(~CALDB_CALPROPS_CHANGED);
      };
      if (before_writes) change();
      ASSERT_EQ(w.write(held.get()), 0);
      ASSERT_EQ(w.write(held.get()), 0);
      if (!before_writes) change();
      release(held);
      CalPropsPtr now = stored();
      EXPECT_EQ(std::string(now->name ? now->name : ""), name);
      EXPECT_STREQ(now->description, "by another request");
      EXPECT_EQ(now->access, access ^ 0x11000000u);
      EXPECT_GE(w.name[0] == 'c' ? now->todoslastmod : now->eventslastmod, start);
      replace(&now->description, "");
      now->access = access;
      now->storeflags |= CALDB_CALPROPS_CHANGED;
      ASSERT_EQ(caldb_pvt_WriteCalProps(r(), now.get(), 0, 0), 0);
      now->storeflags &= static_cast<uint8_t>(~CALDB_CALPROPS_CHANGED);
    }
  }
}

// A calendar of another server gets each instance as a request of its own; a write of
// another series drops the one kept, unwritten.
TEST_F(Components, ASeriesKeptOnlyForALocalCalendarAndItsOwnWrites) {
  {
    FakeLookup lookup(r());
    lookup.Place("localhost");
    std::vector<CompPtr> series = Series("remote", 3);
    std::vector<int> kept;
    EXPECT_EQ(WriteSeries(r(), cal(), series, 0, &kept), 11004);
    EXPECT_EQ(kept, std::vector<int>(2, 11004)) << "each instance a request of its own";
  }
  std::vector<CompPtr> given_up = Series("given-up", 3);
  EXPECT_EQ(zrledger::WriteSeriesPart(r(), cal(), given_up[0].get(), CALDB_WRITE_SERIES_MORE), 0);
  given_up.clear();
  CompPtr other = Event("other", kT0, kT0 + kHour);
  EXPECT_EQ(zrledger::WriteSeriesPart(r(), cal(), other.get(), 0), 0);
  EXPECT_EQ(Records(r()->pEventsDB), 1);
  CompPtr back;
  EXPECT_EQ(Read("given-up", kT0, 0, &back), 10000);
}

// A series is held only for a local calendar; given up, nothing of it is written, nor
// the scheduling entry of its uid that waited for it; ended, that entry is written with
// it.
TEST_F(Components, ASeriesHeldIsGivenUpOrWrittenWithItsSchedulingEntry) {
  auto held = [&] { return zrledger::WriteSeriesPart(r(), cal(), nullptr, CALDB_WRITE_SERIES_HELD); };
  auto entry = [](const char* uid) {
    CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
    e->type = CALDB_COMP_GSE;
    e->scheduled = kT0;
    e->calid = strdup("shared@example.com");
    e->uid = strdup(uid);
    return e;
  };
  {
    FakeLookup lookup(r());
    lookup.Place("localhost");
    std::vector<CompPtr> series = Series("remote", 2);
    zrledger::WriteSeriesPart(r(), cal(), series[0].get(), CALDB_WRITE_SERIES_MORE);
    EXPECT_NE(held(), 0) << "each instance went as it came";
  }
  EXPECT_NE(held(), 0);
  for (bool end : {false, true}) {
    SCOPED_TRACE(end ? "ended" : "given up");
    const std::string uid = end ? "ended" : "abandoned";
    std::vector<CompPtr> series = Series(uid.c_str(), 3);
    for (int k = 0; k < 2; k++)
      ASSERT_EQ(zrledger::WriteSeriesPart(r(), cal(), series[k].get(), CALDB_WRITE_SERIES_MORE), 0);
    EXPECT_EQ(held(), 0);
    CALDB_GSE_ENTRY* own = entry(uid.c_str());
    CALDB_GSE_ENTRY* other = entry("someone-else");
    EXPECT_TRUE(zrledger::KeepSeriesEntry(r(), own));
    EXPECT_FALSE(zrledger::KeepSeriesEntry(r(), other)) << "another uid is not kept";
    caldb_FreeGseEntry(&own);
    caldb_FreeGseEntry(&other);
    const int events = Records(r()->pEventsDB);
    const int queued = Records(r()->pGseDB);
    if (end) {
      EXPECT_EQ(zrledger::WriteSeriesPart(r(), cal(), series[2].get(), 0), 0);
      EXPECT_EQ(Records(r()->pEventsDB), events + 3);
      EXPECT_EQ(Records(r()->pGseDB), queued + 1);
    } else {
      EXPECT_EQ(zrledger::WriteSeriesPart(r(), cal(), nullptr, CALDB_WRITE_SERIES_ABANDON), 0);
      series.clear();
      EXPECT_EQ(Records(r()->pEventsDB), events);
      EXPECT_EQ(Records(r()->pGseDB), queued);
    }
    EXPECT_NE(held(), 0);
  }
}

// A series whose write fails still writes the scheduling entry kept with it: the entry's
// write was answered already, and the caller's fallback writes only the components.
TEST_F(Components, ASchedulingEntryKeptWithASeriesWhoseWriteFailsIsWrittenAlone) {
  std::vector<CompPtr> series = Series("refused", 3);
  const int32_t rid = series[1]->rid;
  CompPtr before = Event("refused", rid, rid + kHour);
  before->rid = rid;
  before->sequence = 5;
  ASSERT_EQ(Write(before.get()), 0);
  const int queued = Records(r()->pGseDB);
  for (int k = 0; k < 2; k++)
    ASSERT_EQ(zrledger::WriteSeriesPart(r(), cal(), series[k].get(),
                                        CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_CREATE |
                                            CALDB_WRITE_SERIES_MORE),
              0);
  CALDB_GSE_ENTRY* e = caldb_NewGseEntry();
  e->type = CALDB_COMP_GSE;
  e->scheduled = kT0;
  e->calid = strdup("shared@example.com");
  e->uid = strdup("refused");
  ASSERT_TRUE(zrledger::KeepSeriesEntry(r(), e));
  caldb_FreeGseEntry(&e);
  EXPECT_EQ(zrledger::WriteSeriesPart(r(), cal(), series[2].get(),
                                      CALDB_WRITE_SEQ_EQUAL | CALDB_WRITE_CREATE),
            10006);
  EXPECT_EQ(Records(r()->pGseDB), queued + 1) << "the kept entry was dropped";
  EXPECT_NE(zrledger::WriteSeriesPart(r(), cal(), nullptr, CALDB_WRITE_SERIES_HELD), 0);
}

// The lock waits of the environment that ended as deadlocks (timed out) so far.
uint32_t LockTimeouts(DB_ENV* env) {
  DB_LOCK_STAT* st = nullptr;
  if (env->lock_stat(env, &st, 0) != 0) return 0;
  const uint32_t n = st->st_nlocktimeouts;
  free(st);
  return n;
}

// A write whose transaction is chosen to break deadlocks again and again waits between
// its attempts and, after a bounded number of them, answers the deadlock and has
// written nothing; one whose blocker goes away in the meantime goes through. Another
// transaction holds the page of one instance, and every lock wait ends almost at once
// as a deadlock would (a lock time-out of 1 ms, expired by a detector that runs all
// along).
TEST_F(Components, AWriteChosenToBreakDeadlocksRetriesABoundedNumberOfTimes) {
  DB_ENV* env = r()->pEnv;
  db_timeout_t saved = 0;
  ASSERT_EQ(env->get_timeout(env, &saved, DB_SET_LOCK_TIMEOUT), 0);
  ASSERT_EQ(env->set_timeout(env, 1000, DB_SET_LOCK_TIMEOUT), 0);
  std::atomic<bool> detecting{true};
  std::thread detector([&] {
    while (detecting.load()) {
      env->lock_detect(env, 0, DB_LOCK_EXPIRE, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const struct {
    const char* name;
    int instances;
    int release_after;  // lock time-outs before the blocker ends; -1: it never does
    int want;
  } rows[] = {
      {"single write, blocked throughout", 1, -1, CALDB_DB_DEADLOCK},
      {"series, blocked throughout", 30, -1, CALDB_DB_DEADLOCK},
      {"single write, blocker gone after three attempts", 1, 3, 0},
      {"series, blocker gone after three attempts", 30, 3, 0},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string uid = "blocked-" + std::to_string(n++);
    std::vector<CompPtr> series = Series(uid.c_str(), row.instances);
    // The blocker writes the record of one instance and keeps its transaction open.
    DB_TXN* blocker = nullptr;
    ASSERT_EQ(env->txn_begin(env, nullptr, &blocker, 0), 0);
    CALDB_COMP_HASH hash;
    caldb_pvt_CompHashCore(cal(), uid.c_str(), series[row.instances / 2]->rid, &hash);
    uint8_t k[CALDB_COMP_KEY_SIZE];
    zrledger::ComponentKey(hash, k);
    DBT key = zrledger::UserKey(k, sizeof k);
    char junk[8] = {0};
    DBT data;
    memset(&data, 0, sizeof data);
    data.data = junk;
    data.size = sizeof junk;
    ASSERT_EQ(r()->pEventsDB->put(r()->pEventsDB, blocker, &key, &data, 0), 0);
    auto end_blocker = [&] {
      if (blocker != nullptr) blocker->abort(blocker);
      blocker = nullptr;
    };

    const uint32_t before = LockTimeouts(env);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int rc = -1;
    std::thread writer([&] {
      const int result = row.instances == 1 ? Write(series[0].get()) : WriteSeries(r(), cal(), series, 0);
      std::lock_guard<std::mutex> lock(m);
      rc = result;
      done = true;
      cv.notify_all();
    });
    if (row.release_after >= 0) {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (LockTimeouts(env) - before < static_cast<uint32_t>(row.release_after) &&
             std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      end_blocker();
    }
    bool returned;
    {
      std::unique_lock<std::mutex> lock(m);
      returned = cv.wait_for(lock, std::chrono::seconds(60), [&] { return done; });
    }
    end_blocker();
    writer.join();
    EXPECT_TRUE(returned) << "the write did not return while blocked";
    EXPECT_EQ(rc, row.want);
    const uint32_t attempts = LockTimeouts(env) - before;
    EXPECT_LE(attempts, static_cast<uint32_t>(zrledger::kDeadlockAttempts)) << "bounded";
    if (row.want != 0) {
      EXPECT_GE(attempts, 2u) << "tried again";
    }
    for (int i = 0; i < row.instances; i++) {
      CompPtr back;
      EXPECT_EQ(Read(uid.c_str(), series[i]->rid, 0, &back), row.want == 0 ? 0 : 10000)
          << "instance " << i;
    }
  }
  detecting.store(false);
  detector.join();
  env->set_timeout(env, saved, DB_SET_LOCK_TIMEOUT);
}

// A scan chosen to break a deadlock starts over and answers the whole calendar; the
// deadlock it got over is a debug line, not an error. A writer's transaction holds a
// page of the calendar while the scan walks it.
TEST_F(Components, AScanThatGetsOverADeadlockLogsNoError) {
  for (int i = 0; i < 5; i++) {
    CompPtr e = Event(("scanned-" + std::to_string(i)).c_str(), kT0 + i * kHour, kT0 + i * kHour + 600);
    ASSERT_EQ(Write(e.get()), 0);
  }
  DB_ENV* env = r()->pEnv;
  db_timeout_t saved = 0;
  ASSERT_EQ(env->get_timeout(env, &saved, DB_SET_LOCK_TIMEOUT), 0);
  ASSERT_EQ(env->set_timeout(env, 1000, DB_SET_LOCK_TIMEOUT), 0);
  std::atomic<bool> detecting{true};
  std::thread detector([&] {
    while (detecting.load()) {
      env->lock_detect(env, 0, DB_LOCK_EXPIRE, nullptr);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  DB_TXN* blocker = nullptr;
  ASSERT_EQ(env->txn_begin(env, nullptr, &blocker, 0), 0);
  CALDB_COMP_HASH hash;
  caldb_pvt_CompHashCore(cal(), "scanned-2", 0, &hash);
  uint8_t k[CALDB_COMP_KEY_SIZE];
  zrledger::ComponentKey(hash, k);
  k[CALDB_COMP_KEY_SIZE - 1] ^= 1;  // beside the event, on its page
  DBT key = zrledger::UserKey(k, sizeof k);
  char junk[8] = {0};
  DBT data;
  memset(&data, 0, sizeof data);
  data.data = junk;
  data.size = sizeof junk;
  ASSERT_EQ(r()->pEventsDB->put(r()->pEventsDB, blocker, &key, &data, 0), 0);

  ledgertest::LogCapture log;
  const uint32_t before = LockTimeouts(env);
  int rc = -1;
  size_t found = 0;
  std::thread scan([&] {
    List list;
    CALDB_COMPQUERYDATA q = Q(kT0 - kDay, kT0 + kDay);
    q.options |= CALDB_QUERY_EXPAND;  // the walk of the file, not of the range index
    rc = Query(1003, &q, &list);
    found = list.size();
  });
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (LockTimeouts(env) - before < 2 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  blocker->abort(blocker);
  scan.join();
  detecting.store(false);
  detector.join();
  env->set_timeout(env, saved, DB_SET_LOCK_TIMEOUT);

  EXPECT_GE(LockTimeouts(env) - before, 2u) << "the scan met the writer's lock";
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(found, 5u);
  const std::string text = log.Text();
  std::istringstream lines(text);
  bool logged = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("caldb_pvt_ScanComponents: get: -30995") == std::string::npos) continue;
    logged = true;
    EXPECT_EQ(line.find("Error"), std::string::npos) << line;
  }
  EXPECT_TRUE(logged) << text;
}

// ---- Several processes on one home ----------------------------------------------------

// Writers in several processes, one calendar: every write lands. Each write reads the
// stored record first; read without a write lock, writers of one page deadlocked on
// the upgrade over and over.
TEST(SeveralProcesses, WritingOneHomeLosesNothing) {
  constexpr int kWriters = 8;
  constexpr int kEach = 40;
  ledgertest::Instance inst;
  // The environment exists before the writers join it, as a service's home does.
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  const std::string prog = std::string(ZRLEDGER_TEST_PROGDIR) + "/compwriter";
  const std::string plugins = kStore->path().substr(0, kStore->path().rfind('/'));
  const std::string each = std::to_string(kEach);
  pid_t pids[kWriters];
  for (int i = 0; i < kWriters; i++) {
    pids[i] = fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) {
      std::string prefix = "p" + std::to_string(i) + "-";
      execl(prog.c_str(), prog.c_str(), inst.home().c_str(), plugins.c_str(), prefix.c_str(),
            each.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  for (pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(Records(rec->pEventsDB), kWriters * kEach);
  EXPECT_EQ(Records(rec->pAlarmsDB), kWriters * kEach);
  CalPropsPtr cal = NewCal("shared@example.com");
  for (int i = 0; i < kWriters; i++) {
    for (int n : {0, kEach / 2, kEach - 1}) {
      std::string uid = "p" + std::to_string(i) + "-" + std::to_string(n);
      SCOPED_TRACE(uid);
      CALDB_COMPONENT* c = nullptr;
      EXPECT_EQ(caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, uid.c_str(), 0, 0, nullptr, &c), 0);
      caldb_FreeComponent(&c);
    }
  }
}

// The test program compwriter writing into inst's home in a process of its own, its
// output lines the writes that returned; killed with SIGKILL once enough returned.
struct KilledWriter {
  KilledWriter(ledgertest::Instance& inst, const std::vector<std::string>& mode)
      : out(inst.dir().file("writer.out")), err(inst.dir().file("writer.err")) {
    ovktest::Child::Options options;
    options.cwd = inst.dir().path();
    options.stdout_path = out;
    options.stderr_path = err;
    const std::string plugins = kStore->path().substr(0, kStore->path().rfind('/'));
    std::vector<std::string> args{std::string(ZRLEDGER_TEST_PROGDIR) + "/compwriter",
                                  inst.home(), plugins};
    args.insert(args.end(), mode.begin(), mode.end());
    child.emplace(args, options);
  }
  ::testing::AssertionResult KillOnceReturned(const std::function<bool()>& enough) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!enough() && child->running() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!child->running()) return ::testing::AssertionFailure() << ovktest::ReadFile(err);
    child->Signal(SIGKILL);
    if (!child->Wait(std::chrono::seconds(30)).has_value())
      return ::testing::AssertionFailure() << "the writer did not end";
    return ::testing::AssertionSuccess();
  }
  std::string out;
  std::string err;
  std::optional<ovktest::Child> child;
};

// Writers in many threads of a process killed in the middle of their writes: after
// recovery every event whose write had returned is there.
TEST(SeveralProcesses, EveryReturnedWriteOfManyThreadsSurvivesAKill) {
  ledgertest::Instance inst;
  KilledWriter writer(inst, {"t", "forever", "8"});
  const std::string& out = writer.out;
  // The complete lines of the writer's output: the writes that returned.
  auto returned = [&] {
    std::string text = ovktest::ReadFile(out);
    std::vector<std::string> uids;
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    std::string word, uid;
    while (lines >> word >> uid) uids.push_back(uid);
    return uids;
  };
  ASSERT_TRUE(writer.KillOnceReturned([&] { return returned().size() >= 400; }));
  std::vector<std::string> uids = returned();
  ASSERT_GE(uids.size(), 400u);
  ASSERT_EQ(ledgertest::Recover(inst.home()), 0);

  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  CalPropsPtr cal = NewCal("shared@example.com");
  int missing = 0;
  for (const std::string& uid : uids) {
    CALDB_COMPONENT* c = nullptr;
    if (caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, uid.c_str(), 0, 0, nullptr, &c) != 0)
      missing++;
    caldb_FreeComponent(&c);
  }
  EXPECT_EQ(missing, 0) << "of " << uids.size() << " returned writes";
}

// A weekly series of killed writes: after recovery every series the writer finished is
// whole, and the one it was writing is whole or absent.
TEST(SeveralProcesses, AKilledSeriesWriterLeavesEachSeriesWholeOrAbsent) {
  constexpr int kInstances = 20;
  ledgertest::Instance inst;
  KilledWriter writer(inst, {"s", "series", std::to_string(kInstances)});
  const std::string& out = writer.out;
  // The series whose write returned, with their first recurrence id.
  auto returned = [&] {
    std::string text = ovktest::ReadFile(out);
    std::vector<std::pair<std::string, int32_t>> series;
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    std::string word, uid;
    long start = 0;
    while (lines >> word >> uid >> start) series.emplace_back(uid, static_cast<int32_t>(start));
    return series;
  };
  ASSERT_TRUE(writer.KillOnceReturned([&] { return returned().size() >= 5; }));
  auto series = returned();
  ASSERT_GE(series.size(), 5u);
  ASSERT_EQ(ledgertest::Recover(inst.home()), 0);

  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  CalPropsPtr cal = NewCal("shared@example.com");
  auto stored = [&](const std::string& uid, int32_t start) {
    int n = 0;
    for (int k = 0; k < kInstances; k++) {
      CALDB_COMPONENT* c = nullptr;
      if (caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, uid.c_str(), start + k * 7 * 86400, 0,
                                  nullptr, &c) == 0)
        n++;
      caldb_FreeComponent(&c);
    }
    return n;
  };
  for (const auto& [uid, start] : series) EXPECT_EQ(stored(uid, start), kInstances) << uid;
  // The series under way when the writer was killed starts an hour after the last one.
  const int next = stored("s" + std::to_string(series.size()), series.back().second + 3600);
  EXPECT_TRUE(next == 0 || next == kInstances) << next << " of " << kInstances << " instances";
}

// The same with each series' master written first: a series is its master and its
// instances, all in one transaction, so a kill leaves no instances without their master
// (they would read back as a series of an import) and no master without its instances.
TEST(SeveralProcesses, AKilledWriterLeavesEachSeriesAndItsMasterWholeOrAbsent) {
  constexpr int kInstances = 20;
  ledgertest::Instance inst;
  KilledWriter writer(inst, {"m", "master", std::to_string(kInstances)});
  auto returned = [&] {
    std::string text = ovktest::ReadFile(writer.out);
    std::vector<std::pair<std::string, int32_t>> series;
    std::istringstream lines(text.substr(0, text.rfind('\n') + 1));
    std::string word, uid;
    long start = 0;
    while (lines >> word >> uid >> start) series.emplace_back(uid, static_cast<int32_t>(start));
    return series;
  };
  ASSERT_TRUE(writer.KillOnceReturned([&] { return returned().size() >= 5; }));
  auto series = returned();
  ASSERT_GE(series.size(), 5u);
  ASSERT_EQ(ledgertest::Recover(inst.home()), 0);

  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  CalPropsPtr cal = NewCal("shared@example.com");
  // The parts of the series stored: its master and its instances.
  auto stored = [&](const std::string& uid, int32_t start) {
    int n = 0;
    CALDB_COMPONENT* c = nullptr;
    if (caldb_pvt_ReadComponent(rec.get(), cal.get(), CALDB_COMP_RECURRING_EVENT, uid.c_str(), 0,
                                CALDB_READ_RECURRING_ONLY, nullptr, &c) == 0)
      n++;
    caldb_FreeComponent(&c);
    for (int k = 0; k < kInstances; k++) {
      if (caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, uid.c_str(), start + k * 7 * 86400, 0,
                                  nullptr, &c) == 0)
        n++;
      caldb_FreeComponent(&c);
    }
    return n;
  };
  for (const auto& [uid, start] : series) EXPECT_EQ(stored(uid, start), kInstances + 1) << uid;
  const int next = stored("m" + std::to_string(series.size()), series.back().second + 3600);
  EXPECT_TRUE(next == 0 || next == kInstances + 1) << next << " of " << kInstances + 1 << " parts";
}

// An import's writes commit without waiting for the disk and its last flush makes them
// durable: killed right after that flush answered, the writer leaves every series whole.
TEST(SeveralProcesses, AKilledWriterKeepsEverySeriesOfTheImportItFlushed) {
  constexpr int kInstances = 20;
  constexpr int kSeries = 200;
  ledgertest::Instance inst;
  KilledWriter writer(inst, {"i", "import", std::to_string(kInstances), std::to_string(kSeries)});
  long first = 0;
  auto imported = [&] {
    std::istringstream line(ovktest::ReadFile(writer.out));
    std::string word;
    int count = 0;
    return line >> word >> count >> first && word == "imported" && count == kSeries;
  };
  ASSERT_TRUE(writer.KillOnceReturned(imported));
  ASSERT_TRUE(imported()) << ovktest::ReadFile(writer.out);
  ASSERT_EQ(ledgertest::Recover(inst.home()), 0);

  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  CalPropsPtr cal = NewCal("shared@example.com");
  int missing = 0;
  for (int n = 0; n < kSeries; n++) {
    const std::string uid = "i" + std::to_string(n);
    const int32_t start = static_cast<int32_t>(first) + n * 3600;
    for (int k = 0; k < kInstances; k++) {
      CALDB_COMPONENT* c = nullptr;
      if (caldb_pvt_ReadComponent(rec.get(), cal.get(), 0, uid.c_str(), start + k * 7 * 86400, 0,
                                  nullptr, &c) != 0)
        missing++;
      caldb_FreeComponent(&c);
    }
  }
  EXPECT_EQ(missing, 0) << "of " << kSeries * kInstances << " imported instances";
  EXPECT_EQ(Records(rec->pEventsDB), kSeries * kInstances);
}

// A child that opens the home and, in a transaction on the plain database "waits.db",
// writes (holder) or reads (waiter) key "k", telling `ready` just before; then stays.
[[noreturn]] void LockInChild(const std::string& home, bool holder, int ready) {
  ledgertest::OpenRecord rec;
  if (rec.Open(0, home.c_str()) != 0) _exit(2);
  DB_ENV* env = rec->pEnv;
  DB* db = nullptr;
  DB_TXN* txn = nullptr;
  if (db_create(&db, env, 0) != 0 ||
      db->open(db, nullptr, "waits.db", nullptr, DB_BTREE,
               DB_CREATE | DB_THREAD | DB_AUTO_COMMIT, 0600) != 0 ||
      env->txn_begin(env, nullptr, &txn, 0) != 0)
    _exit(3);
  char k[] = "k";
  char v[] = "v";
  DBT key;
  DBT value;
  memset(&key, 0, sizeof key);
  memset(&value, 0, sizeof value);
  key.data = k;
  key.size = 1;
  value.data = v;
  value.size = 1;
  if (!holder) value.flags = DB_DBT_MALLOC;
  char b = 1;
  if (!holder && write(ready, &b, 1) != 1) _exit(4);
  int rc = holder ? db->put(db, txn, &key, &value, 0) : db->get(db, txn, &key, &value, 0);
  if (holder && (rc != 0 || write(ready, &b, 1) != 1)) _exit(4);
  for (;;) pause();
}

// Whether the process sleeps on a futex (a waiter blocked on the holder's lock).
bool OnFutex(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string wchan;
  std::getline(in, wchan);
  return wchan.find("futex") != std::string::npos;
}

// A process killed while it waited for a lock, and the holder killed too: the next
// process, alone, opens the home in bounded time. Checking the environment instead of
// recovering it freed the dead waiter's lock by destroying a condition variable that
// still counted the waiter, which never ends.
TEST(SeveralProcesses, OpenAfterAKilledLockWaiterDoesNotHang) {
  ledgertest::Instance inst;
  {
    ledgertest::OpenRecord rec;
    ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  }
  int pipes[2][2];
  pid_t pids[2];
  for (int i = 0; i < 2; i++) {
    ASSERT_EQ(pipe(pipes[i]), 0);
    pids[i] = fork();
    ASSERT_GE(pids[i], 0);
    if (pids[i] == 0) LockInChild(inst.home(), i == 0, pipes[i][1]);
    close(pipes[i][1]);
    char b;
    ASSERT_EQ(read(pipes[i][0], &b, 1), 1) << "child " << i << " did not get to its lock";
    close(pipes[i][0]);
  }
  EXPECT_TRUE(ovktest::WaitUntil([&] { return OnFutex(pids[1]); }, std::chrono::seconds(4)));
  for (pid_t pid : pids) {
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  }

  pid_t opener = fork();
  ASSERT_GE(opener, 0);
  if (opener == 0) {
    ledgertest::OpenRecord rec;
    _exit(rec.Open(0, inst.home().c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  bool ended = ovktest::WaitUntil([&] { return waitpid(opener, &status, WNOHANG) == opener; },
                                  std::chrono::seconds(30));
  if (!ended) {
    kill(opener, SIGKILL);
    waitpid(opener, nullptr, 0);
  }
  ASSERT_TRUE(ended) << "the open after the killed waiter hangs";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A process keeps its line in the environment's list of processes locked while it has
// the environment open, so the next one to open it does not take itself for alone and
// recover the environment under the first. Reading the list after the open closed a
// descriptor of the file, which dropped the reader's own lock.
TEST(SeveralProcesses, ASecondOpenerFindsTheFirstOneThere) {
  ledgertest::Instance inst;
  // Forked before the open: a child of an open record would count its open on it.
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    char b;
    if (read(go[0], &b, 1) != 1) _exit(3);
    ledgertest::OpenRecord other;
    if (other.Open(0, inst.home().c_str()) != 0) _exit(2);
    _exit(other->bAloneAtOpen ? 1 : 0);
  }
  close(go[0]);
  ledgertest::OpenRecord rec;
  ASSERT_EQ(rec.Open(0, inst.home().c_str()), 0);
  EXPECT_EQ(rec->bAloneAtOpen, 1);
  char b = 1;
  ASSERT_EQ(write(go[1], &b, 1), 1);
  close(go[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "exit " << WEXITSTATUS(status) << " (1: the second opener took itself for alone)";
}

}  // namespace
