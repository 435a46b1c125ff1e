// Compaction of the store's files: pages left part-empty by writes in random key order
// and by removals are filled and the file's free end is given back, every record
// intact; the checkpoint thread compacts once enough log was written.

#include <gtest/gtest.h>
#include <prinrval.h>
#include <prthread.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <prmon.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "compstore.h"
#include "dbenv.h"
#include "ledger_fixture.h"

namespace {

using ledgertest::Get;
using ledgertest::Instance;
using ledgertest::OpenRecord;
using ledgertest::Put;

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

int Del(DB* db, const std::string& key) {
  DBT k;
  memset(&k, 0, sizeof k);
  k.data = const_cast<char*>(key.data());
  k.size = static_cast<u_int32_t>(key.size());
  return caldb_pvt_DbCode(db->del(db, nullptr, &k, DB_AUTO_COMMIT));
}

// Writes count records of the given sizes in random key order, removes all but every
// keep_every-th and flushes the cache: with the default, the file holds mostly free and
// part-empty pages.
std::map<std::string, std::string> Scatter(DB_SUBSYSTEM* r, int count, std::vector<size_t> sizes,
                                           int keep_every = 10) {
  std::mt19937 rng(7);
  std::vector<int> order(count);
  for (int i = 0; i < count; i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  std::map<std::string, std::string> kept;
  for (int i : order) {
    char key[32];
    snprintf(key, sizeof key, "event-%08d", i);
    std::string value(sizes[i % sizes.size()], static_cast<char>('a' + i % 26));
    value += std::to_string(i);
    EXPECT_EQ(Put(r, r->pEventsDB, key, value), 0);
    if (i % keep_every == 0) kept[key] = value;
  }
  for (int i : order) {
    char key[32];
    snprintf(key, sizeof key, "event-%08d", i);
    if (i % keep_every != 0) {
      EXPECT_EQ(Del(r->pEventsDB, key), 0);
    }
  }
  EXPECT_EQ(r->pEnv->memp_sync(r->pEnv, nullptr), 0);
  return kept;
}

void ExpectExactly(DB_SUBSYSTEM* r, const std::map<std::string, std::string>& kept) {
  EXPECT_EQ(ledgertest::Keys(r->pEventsDB).size(), kept.size());
  for (const auto& [key, value] : kept) {
    std::string read;
    ASSERT_EQ(Get(r->pEventsDB, key, &read), 0) << key;
    EXPECT_EQ(read, value) << key;
  }
}

u_int32_t LeafPages(DB* db) {
  DB_BTREE_STAT* st = nullptr;
  if (db->stat(db, nullptr, &st, 0) != 0) return 0;
  const u_int32_t n = st->bt_leaf_pg;
  free(st);
  return n;
}

class Compaction : public ::testing::Test {
 protected:
  void SetUp() override { inst_.cfg().Set("caldb.berkeleydb.txnnosync", "yes"); }
  void TearDown() override { EXPECT_EQ(gpCalDB, nullptr) << "a record outlived its test"; }
  Instance inst_;
};

TEST_F(Compaction, FillsPagesAndGivesTheFreeEndBackKeepingEveryRecord) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  // Leaf records and records of overflow pages (beyond a quarter page) alike.
  auto kept = Scatter(r.get(), 4000, {300, 700, 1500, 3000});
  const off_t before = SizeOf(inst_.file("ovk50events.db"));
  DB_BTREE_STAT* st = nullptr;
  ASSERT_EQ(r->pEventsDB->stat(r->pEventsDB, nullptr, &st, 0), 0);
  const u_int32_t leaf_before = st->bt_leaf_pg;
  free(st);

  ASSERT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  ASSERT_EQ(r->pEnv->memp_sync(r->pEnv, nullptr), 0);
  ASSERT_EQ(r->pEventsDB->stat(r->pEventsDB, nullptr, &st, 0), 0);
  EXPECT_LT(st->bt_leaf_pg, leaf_before / 2);
  free(st);
  EXPECT_LT(SizeOf(inst_.file("ovk50events.db")), before / 3);
  ExpectExactly(r.get(), kept);
  // A second run finds nothing to do and changes nothing.
  ASSERT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  ExpectExactly(r.get(), kept);
  // The record writes and closes as before; the files reopen with the same records.
  ASSERT_EQ(Put(r.get(), r->pEventsDB, "after", "compaction"), 0);
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
  OpenRecord again;
  ASSERT_EQ(again.Open(0, inst_.home().c_str()), 0);
  kept["after"] = "compaction";
  ExpectExactly(again.get(), kept);
  ASSERT_EQ(caldb_pvt_CloseDB(again.get()), 0);
  again.Forget();
}

// The most locks and lock objects held at once since the last call.
std::pair<u_int32_t, u_int32_t> LockHighWater(DB_ENV* env) {
  DB_LOCK_STAT* st = nullptr;
  if (env->lock_stat(env, &st, DB_STAT_CLEAR) != 0 || st == nullptr) return {0, 0};
  std::pair<u_int32_t, u_int32_t> n{st->st_maxnlocks, st->st_maxnobjects};
  free(st);
  return n;
}

// Writes count records of size bytes in key order and removes all but every third:
// every leaf page is left a third full and none empty, so that compaction merges and
// then moves pages all over the file.
std::map<std::string, std::string> Thin(DB_SUBSYSTEM* r, int count, size_t size) {
  std::map<std::string, std::string> kept;
  for (int i = 0; i < count; i++) {
    char key[32];
    snprintf(key, sizeof key, "event-%08d", i);
    std::string value(size, static_cast<char>('a' + i % 26));
    EXPECT_EQ(Put(r, r->pEventsDB, key, value), 0);
    if (i % 3 == 0) kept[key] = value;
  }
  for (int i = 0; i < count; i++) {
    char key[32];
    snprintf(key, sizeof key, "event-%08d", i);
    if (i % 3 != 0) {
      EXPECT_EQ(Del(r->pEventsDB, key), 0);
    }
  }
  EXPECT_EQ(r->pEnv->memp_sync(r->pEnv, nullptr), 0);
  return kept;
}

// Berkeley DB holds the locks of the pages a call moves until the call ends: in one
// call the compaction of this file holds about 1,900 locks at a time, and more the
// larger the file, against the environment's 50,000 shared with every writer.
TEST_F(Compaction, HoldsTheLocksOfAStepNotOfTheFile) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  auto kept = Thin(r.get(), 50000, 900);
  const off_t before = SizeOf(inst_.file("ovk50events.db"));
  LockHighWater(r->pEnv);
  ASSERT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  const auto peak = LockHighWater(r->pEnv);
  EXPECT_LT(peak.first, 1000u) << "objects " << peak.second;
  ASSERT_EQ(r->pEnv->memp_sync(r->pEnv, nullptr), 0);
  EXPECT_LT(SizeOf(inst_.file("ovk50events.db")), before / 3);
  ExpectExactly(r.get(), kept);
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
}

// A file compacted once and then again: its pages are full but for a few bytes, the
// filling pass moves a record into one here and there without freeing any page, and
// Berkeley DB keeps the lock of every page a call's transaction read once it moved one.
// In one call for the file, the locks of nearly every page (on a store of 100,000
// events more than the environment's 50,000, so that every writer failed meanwhile).
TEST_F(Compaction, HoldsTheLocksOfAStepWhenTheFileWasCompactedBefore) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  auto kept = Scatter(r.get(), 60000, {200, 300, 500, 700, 1500}, 1);
  ASSERT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  LockHighWater(r->pEnv);
  ASSERT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  // A range's pages: about 1,000 here, some 6,000 for the file.
  const auto peak = LockHighWater(r->pEnv);
  EXPECT_LT(peak.first, 2000u) << "objects " << peak.second;
  ExpectExactly(r.get(), kept);
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
}

// Lock waits that ended at the lock timeout since the last call.
u_int32_t LockTimeouts(DB_ENV* env) {
  DB_LOCK_STAT* st = nullptr;
  if (env->lock_stat(env, &st, DB_STAT_CLEAR) != 0 || st == nullptr) return 0;
  const u_int32_t n = st->st_nlocktimeouts;
  free(st);
  return n;
}

// A visit of a walk that waits for the compaction of the file it walks, as the reads of
// a series expansion wait for the pages a compaction step holds: the compaction moves
// the pages under the walk and ends, neither waits out the lock timeout, and the walk
// still visits every record once, in key order.
TEST_F(Compaction, GoesOnWhileAVisitOfAWalkWaitsForIt) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  auto kept = Thin(r.get(), 20000, 900);
  const u_int32_t leaf_before = LeafPages(r->pEventsDB);
  ASSERT_EQ(r->pEnv->set_timeout(r->pEnv, 100 * 1000, DB_SET_LOCK_TIMEOUT), 0);
  LockTimeouts(r->pEnv);
  struct Walk {
    DB_SUBSYSTEM* r;
    std::future<int> compaction;
    bool ended;
    const std::map<std::string, std::string>* kept;
    std::vector<std::string> keys;
    int wrong;  // records whose value is not the one written
  } walk{r.get(), {}, false, &kept, {}, 0};
  char from[32] = "event-";
  DBT key;
  memset(&key, 0, sizeof key);
  key.data = from;
  key.size = 6;
  key.ulen = sizeof from;
  key.flags = DB_DBT_USERMEM;
  DBC* cursor = nullptr;
  ASSERT_EQ(r->pEventsDB->cursor(r->pEventsDB, nullptr, &cursor, 0), 0);
  std::vector<uint32_t> buffer(16 * 1024 / sizeof(uint32_t));
  const int rc = zrledger::BulkWalk(
      r->pEventsDB, &cursor, &key, &buffer,
      [](void* context, const uint8_t* k, uint32_t klen, const void* d, uint32_t dlen) {
        auto* w = static_cast<Walk*>(context);
        w->keys.emplace_back(reinterpret_cast<const char*>(k), klen);
        auto at = w->kept->find(w->keys.back());
        if (at == w->kept->end() || at->second != std::string(static_cast<const char*>(d), dlen))
          w->wrong++;
        if (w->compaction.valid()) return true;
        w->compaction =
            std::async(std::launch::async, [w] { return caldb_pvt_CompactFiles(w->r); });
        // A walk that held the compaction up is left at once, so that it ends.
        w->ended = w->compaction.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        return w->ended;
      },
      &walk);
  if (cursor != nullptr) cursor->close(cursor);
  ASSERT_TRUE(walk.compaction.valid());
  EXPECT_TRUE(walk.ended) << "the compaction waited for the page under the walk";
  EXPECT_EQ(walk.compaction.get(), 0);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(LockTimeouts(r->pEnv), 0u);
  EXPECT_LT(LeafPages(r->pEventsDB), leaf_before / 2);
  std::vector<std::string> keys;
  for (const auto& record : kept) keys.push_back(record.first);
  EXPECT_EQ(walk.keys, keys);
  EXPECT_EQ(walk.wrong, 0);
  ExpectExactly(r.get(), kept);
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
}

// Whole leaves emptied by deletes (a calendar's contiguous keys) are on the free list
// before the compaction starts: the filling pass frees nothing more, and the file is
// still cut down.
TEST_F(Compaction, GivesBackThePagesThatDeletesFreed) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  std::map<std::string, std::string> kept;
  for (int i = 0; i < 20000; i++) {
    char key[32];
    snprintf(key, sizeof key, "event-%08d", i);
    std::string value(700, static_cast<char>('a' + i % 26));
    ASSERT_EQ(Put(r.get(), r->pEventsDB, key, value), 0);
    if (i >= 15000) kept[key] = value;
  }
  ASSERT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  for (int i = 0; i < 15000; i++) {
    char key[32];
    snprintf(key, sizeof key, "event-%08d", i);
    ASSERT_EQ(Del(r->pEventsDB, key), 0);
  }
  ASSERT_EQ(r->pEnv->memp_sync(r->pEnv, nullptr), 0);
  const off_t before = SizeOf(inst_.file("ovk50events.db"));
  ASSERT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  ASSERT_EQ(r->pEnv->memp_sync(r->pEnv, nullptr), 0);
  EXPECT_LT(SizeOf(inst_.file("ovk50events.db")), before / 2);
  ExpectExactly(r.get(), kept);
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
}

TEST_F(Compaction, ReadOnlyRecordIsLeftAlone) {
  {
    OpenRecord w;
    ASSERT_EQ(w.Open(0, inst_.home().c_str()), 0);
    ASSERT_EQ(Put(w.get(), w->pEventsDB, "k", "v"), 0);
    ASSERT_EQ(caldb_pvt_CloseDB(w.get()), 0);
    w.Forget();
  }
  inst_.cfg().Set("caldb.berkeleydb.readonly", "yes");
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  EXPECT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  std::string value;
  EXPECT_EQ(Get(r->pEventsDB, "k", &value), 0);
  EXPECT_EQ(value, "v");
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
}

TEST_F(Compaction, CheckpointThreadCompactsOnceEnoughLogWasWritten) {
  inst_.cfg().Set("caldb.berkeleydb.checkpointinterval", "3600");
  OpenRecord r;
  ASSERT_EQ(r.Open(CALDB_BERKELEY_CHECKPOINTING, inst_.home().c_str()), 0);
  // More than the 32 MiB of log after which the thread compacts.
  auto kept = Scatter(r.get(), 9000, {4000});
  const off_t before = SizeOf(inst_.file("ovk50events.db"));
  ASSERT_GT(before, 30 << 20);
  // The next checkpoint compacts.
  __atomic_store_n(&r->iCheckpointInterval, 0, __ATOMIC_RELAXED);
  auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (SizeOf(inst_.file("ovk50events.db")) >= before / 3 &&
         std::chrono::steady_clock::now() < limit)
    PR_Sleep(PR_MillisecondsToInterval(50));
  EXPECT_LT(SizeOf(inst_.file("ovk50events.db")), before / 3);
  ExpectExactly(r.get(), kept);
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
}

// The compaction waits for the file's writer monitor, as every writer of the process
// does, and goes on once it is free.
TEST_F(Compaction, WaitsForTheWriterMonitorOfTheFile) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  auto kept = Scatter(r.get(), 2000, {300, 1500});
  const u_int32_t leaf_before = LeafPages(r->pEventsDB);
  PR_EnterMonitor(r->pEventsMon);
  auto compaction = std::async(std::launch::async, [&] { return caldb_pvt_CompactFiles(r.get()); });
  EXPECT_EQ(compaction.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout)
      << "the events file was compacted while its writer monitor was held";
  EXPECT_EQ(LeafPages(r->pEventsDB), leaf_before);
  PR_ExitMonitor(r->pEventsMon);
  EXPECT_EQ(compaction.get(), 0);
  EXPECT_LT(LeafPages(r->pEventsDB), leaf_before / 2);
  ExpectExactly(r.get(), kept);
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
}

// One process of a home compacts at a time: while another has the home's turn (here a
// lock taken on the home directory as that process takes it), the files are left to it.
TEST_F(Compaction, IsLeftToTheProcessThatHasTheHomesTurn) {
  OpenRecord r;
  ASSERT_EQ(r.Open(0, inst_.home().c_str()), 0);
  auto kept = Scatter(r.get(), 2000, {300, 1500});
  const u_int32_t leaf_before = LeafPages(r->pEventsDB);
  int other = open(inst_.home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  EXPECT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  EXPECT_EQ(LeafPages(r->pEventsDB), leaf_before);
  close(other);
  EXPECT_EQ(caldb_pvt_CompactFiles(r.get()), 0);
  EXPECT_LT(LeafPages(r->pEventsDB), leaf_before / 2);
  ExpectExactly(r.get(), kept);
  ASSERT_EQ(caldb_pvt_CloseDB(r.get()), 0);
  r.Forget();
}

}  // namespace
