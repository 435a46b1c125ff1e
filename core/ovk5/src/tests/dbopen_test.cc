// Opening and closing format-5 handles on real homes: made, reopened and their
// version checked; the current store's database refused; the handles-only open; the
// registry; the statistics; a deadlock between two processes retried and resolved.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dbkeys.h"
#include "dbretry.h"
#include "ledger_fixture.h"
#include "ovk5db.h"

OVK_EXPORT int sourceIs511 = 0;

namespace {

using ledgertest::Get;
using ledgertest::Instance;
using ledgertest::OpenRecord;
using ledgertest::Put;

const char* const kVersionLine = "caldb.version= \"2.0.0 [BerkeleyDB]\"\n";

class Ovk5Open : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(gpCalDB, nullptr) << "a handle outlived its test"; }
  Instance inst_;
};

TEST_F(Ovk5Open, MadeReopenedAndItsVersionChecked) {
  {
    OpenRecord r;
    ASSERT_EQ(0, r.Open(0, inst_.home().c_str()));
    EXPECT_EQ(ovktest::ReadFile(inst_.file("ovk50caldb.conf")), kVersionLine);
    for (int i = 0; i < CALDB_DB_FILE_COUNT; i++) {
      SCOPED_TRACE(asDBFiles[i]);
      EXPECT_TRUE(ovktest::FileExists(inst_.file(asDBFiles[i])));
    }
    for (DB* db : {r->pEventsDB, r->pToDosDB, r->pCalPropsDB, r->pAlarmsDB, r->pJournalsDB,
                   r->pGseDB, r->pRecurringDB, r->pDeleteLogDB})
      EXPECT_NE(nullptr, db);
    EXPECT_NE(nullptr, r->pCalPropsMon) << "monitors made at the end of the open";
    EXPECT_EQ(1, r->iAlarmDispatchType) << "smtp by default";
    ASSERT_EQ(0, Put(r.get(), r->pCalPropsDB, "0123456789abcdef", "kept"));
  }
  OpenRecord again;
  ASSERT_EQ(0, again.Open(0, inst_.home().c_str()));
  std::string value;
  EXPECT_EQ(0, Get(again->pCalPropsDB, "0123456789abcdef", &value));
  EXPECT_EQ("kept", value);
  char text[64];
  ASSERT_EQ(0, ovk5_pvt_GetDBVersion(again.get(), text, sizeof text));
  EXPECT_STREQ("2.0.0 [BerkeleyDB]", text);
  ASSERT_EQ(0, ovk5_pvt_GetDBPluginVersion(again.get(), text, sizeof text));
  EXPECT_STREQ("1.2.0", text);
}

TEST_F(Ovk5Open, AVersionOtherThanThisEditionsIsRefused) {
  struct Row {
    const char* name;
    const char* file;
  };
  const Row rows[] = {
      {"the current store's", "caldb.version= \"3.0.0 [BerkeleyDB]\"\n"},
      {"no version line", "caldb.other= \"2.0.0 [BerkeleyDB]\"\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ovktest::WriteFile(inst_.file("ovk50caldb.conf"), row.file);
    OpenRecord r;
    EXPECT_EQ(10012, r.Open(0, inst_.home().c_str()));
    EXPECT_EQ(nullptr, r.get()) << "nothing stays registered";
    EXPECT_EQ(nullptr, gpCalDB);
  }
}

TEST_F(Ovk5Open, HandlesOnlyOpensNeitherEnvironmentNorFiles) {
  OpenRecord r;
  ASSERT_EQ(0, r.Open(OVK5_OPEN_HANDLES_ONLY, inst_.home().c_str()));
  EXPECT_NE(nullptr, r->pEnv);
  EXPECT_NE(nullptr, r->pEventsDB);
  EXPECT_FALSE(ovktest::FileExists(inst_.file("ovk50caldb.conf")));
  EXPECT_FALSE(ovktest::FileExists(inst_.file("ovk50events.db")));
}

TEST_F(Ovk5Open, OneHandlePerHomeCountedByItsHolders) {
  OpenRecord a, b;
  ASSERT_EQ(0, a.Open(CALDB_BERKELEY_CHECKPOINTING | CALDB_BERKELEY_DEADLOCKDETECTION,
                      inst_.home().c_str()));
  EXPECT_EQ(2, __atomic_load_n(&a->iThreadCount, __ATOMIC_SEQ_CST)) << "both threads run";
  ASSERT_EQ(0, b.Open(0, inst_.home().c_str()));
  EXPECT_EQ(a.get(), b.get());
  EXPECT_EQ(2, ovk5_pvt_RegistryCount(a.get()));
  EXPECT_EQ(0, ovk5_pvt_CloseDB(b.get()));
  b.Forget();
  EXPECT_NE(nullptr, a->pEnv) << "the other holder keeps it open";
  EXPECT_EQ(2, __atomic_load_n(&a->iThreadCount, __ATOMIC_SEQ_CST));
}

TEST_F(Ovk5Open, StatisticsOfEachSelection) {
  OpenRecord r;
  ASSERT_EQ(0, r.Open(0, inst_.home().c_str()));
  ASSERT_EQ(0, Put(r.get(), r->pCalPropsDB, "0123456789abcdef", "cal"));
  ASSERT_EQ(0, Put(r.get(), r->pEventsDB, std::string(36, 'e'), "event"));
  ASSERT_EQ(0, Put(r.get(), r->pEventsDB, std::string(36, 'f'), "event"));
  ASSERT_EQ(0, Put(r.get(), r->pDeleteLogDB, std::string(44, 'd'), "gone"));
  OVK5_STATISTICS s;
  memset(&s, 0xff, sizeof s);
  ASSERT_EQ(0, ovk5_pvt_GetStats(r.get(), &s, 0x1ff | 0x200));
  EXPECT_EQ(1u, s.calendars);
  EXPECT_EQ(2u, s.events);
  EXPECT_EQ(0u, s.todos);
  EXPECT_EQ(1u, s.deletelog);
  EXPECT_EQ(0u, s.unused) << "recurring masters are not counted";
  EXPECT_GT(s.logsize, 0u);
  uint32_t seven = 0;
  for (int i = 0; i < 7; i++) {
    struct stat st;
    ASSERT_EQ(0, stat(inst_.file(asDBFiles[i]).c_str(), &st));
    seven += static_cast<uint32_t>(st.st_size);
  }
  EXPECT_EQ(seven, s.dbsize) << "the delete log is not in the size";

  memset(&s, 0xff, sizeof s);
  ASSERT_EQ(0, ovk5_pvt_GetStats(r.get(), &s, OVK5_STAT_EVENTS));
  EXPECT_EQ(2u, s.events);
  EXPECT_EQ(0u, s.calendars) << "what is not asked for is 0";
  EXPECT_EQ(0, ovk5_pvt_GetStats(r.get(), nullptr, 0x1ff));
}

// Two processes on one home, each with its deadlock-detection thread: each writes
// one record in one file and then one in the other, in opposite orders, so that each
// waits for the other. The detector aborts one; that write runs again and both end.
TEST_F(Ovk5Open, DeadlockBetweenTwoProcessesRetriedAndResolved) {
  int to_child[2], to_parent[2], result[2];
  ASSERT_EQ(0, pipe(to_child));
  ASSERT_EQ(0, pipe(to_parent));
  ASSERT_EQ(0, pipe(result));
  const std::string cal_key(16, 'c');
  const std::string gse_key(48, 'g');

  // Both sides: the first record, a signal to the other side and a wait for its
  // signal (first attempt only), then the second record.
  auto side = [&](DB_SUBSYSTEM* r, bool cal_first, int signal_fd, int wait_fd, int* attempts) {
    PRMonitor* mon = cal_first ? r->pCalPropsMon : r->pGseMon;
    return zrledger::InOwnTransaction(r, mon, nullptr, [&](DB_TXN* txn) {
      ++*attempts;
      DB* first = cal_first ? r->pCalPropsDB : r->pGseDB;
      DB* second = cal_first ? r->pGseDB : r->pCalPropsDB;
      const std::string& k1 = cal_first ? cal_key : gse_key;
      const std::string& k2 = cal_first ? gse_key : cal_key;
      const std::string value = cal_first ? "parent" : "child";
      DBT k, v;
      memset(&k, 0, sizeof k);
      memset(&v, 0, sizeof v);
      v.data = const_cast<char*>(value.data());
      v.size = static_cast<uint32_t>(value.size());
      k.data = const_cast<char*>(k1.data());
      k.size = static_cast<uint32_t>(k1.size());
      int rc = ovk5_pvt_DbCode(first->put(first, txn, &k, &v, 0));
      if (rc != 0) return rc;
      if (*attempts == 1) {
        char byte = 1;
        if (write(signal_fd, &byte, 1) != 1 || read(wait_fd, &byte, 1) != 1) return -1;
      }
      k.data = const_cast<char*>(k2.data());
      k.size = static_cast<uint32_t>(k2.size());
      return ovk5_pvt_DbCode(second->put(second, txn, &k, &v, 0));
    });
  };

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    DB_SUBSYSTEM* c = nullptr;
    int attempts = 0;
    char byte = 0;
    // The parent has made the home once this byte arrives.
    int rc = read(to_child[0], &byte, 1) == 1 ? 0 : -1;
    if (rc == 0) rc = ovk5_pvt_OpenDB(&c, CALDB_BERKELEY_DEADLOCKDETECTION, 0, inst_.home().c_str());
    if (rc == 0) rc = side(c, false, to_parent[1], to_child[0], &attempts);
    int report[2] = {rc, attempts};
    if (write(result[1], report, sizeof report) != sizeof report) _exit(2);
    if (c != nullptr) ovk5_pvt_CloseDB(c);
    _exit(0);
  }
  OpenRecord r;
  ASSERT_EQ(0, r.Open(CALDB_BERKELEY_DEADLOCKDETECTION, inst_.home().c_str()));
  char ready = 1;
  ASSERT_EQ(1, write(to_child[1], &ready, 1));
  int parent_attempts = 0;
  int parent_rc = side(r.get(), true, to_child[1], to_parent[0], &parent_attempts);
  int report[2] = {-1, 0};
  ASSERT_EQ(static_cast<ssize_t>(sizeof report), read(result[0], report, sizeof report));
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1], result[0], result[1]}) close(fd);

  EXPECT_EQ(0, parent_rc);
  EXPECT_EQ(0, report[0]) << "the child's write ended";
  EXPECT_EQ(3, parent_attempts + report[1]) << "one side ran its write again";
  // The side that ran again wrote last: both records are its.
  const char* last = parent_attempts == 2 ? "parent" : "child";
  std::string value;
  ASSERT_EQ(0, Get(r->pCalPropsDB, cal_key, &value));
  EXPECT_EQ(last, value);
  ASSERT_EQ(0, Get(r->pGseDB, gse_key, &value));
  EXPECT_EQ(last, value);
}

}  // namespace
